#include "TokenCommand.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "Runner.h"
#include "gameserver/endpoints/Ids.h"
#include "platform/facebook/TokenSigner.h"
#include "simfacebook/SimFacebookWorld.h"

namespace nectar::sim {

int TokenCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  if (args.size() != 1) {
    std::fputs("nectar-sim: token takes one player id: nectar-sim token FBID\n", err);
    return kBadScenario;
  }
  const std::string id(args.front());
  // The ids the game server accepts; a token for any other would only be refused there.
  if (!gameserver::IsValidId(id)) {
    std::fprintf(err, "nectar-sim: token: \"%s\" is not a player id (1 to %zu letters, digits, _ or -)\n", id.c_str(),
                 gameserver::kMaxIdLength);
    return kBadScenario;
  }
  const char* secret = std::getenv("NECTAR_TOKEN_SECRET");
  const fb::TokenSigner signer(secret && *secret ? std::string(secret) : std::string(kDefaultTokenSecret));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // As long-lived as the tokens the simulated Facebook hands its devices.
  std::fprintf(out, "%s\n", signer.Sign(id, now + fb::SimWorldOptions{}.tokenLifetimeSeconds).c_str());
  return 0;
}

}  // namespace nectar::sim
