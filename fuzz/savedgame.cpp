// The saved-game decoder on any bytes: it either returns a snapshot or throws FormatError; a
// snapshot it returns encodes to a stream that decodes to the same snapshot, and the load's check
// of its counts either passes or throws.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "FuzzCheck.h"
#include "player/Nrbf.h"
#include "player/NrbfSnapshot.h"
#include "player/ProgressSnapshot.h"
#include "player/StorageHandler.h"

namespace {

bool Same(const nectar::ProgressSnapshot& a, const nectar::ProgressSnapshot& b) {
  return a.boostersKeyList == b.boostersKeyList && a.boosts == b.boosts && a.level_stars == b.level_stars &&
         a.scores == b.scores && a.LevelsPlayed == b.LevelsPlayed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nectar::ProgressSnapshot decoded;
  try {
    decoded = nectar::nrbf::DecodeProgressSnapshot(bytes);
  } catch (const nectar::nrbf::FormatError&) {
    return 0;
  }
  const auto again = nectar::nrbf::DecodeProgressSnapshot(nectar::nrbf::EncodeProgressSnapshot(decoded));
  NECTAR_FUZZ_CHECK(Same(again, decoded), "a decoded snapshot, encoded, decodes to another snapshot");
  try {
    nectar::StorageHandler::CheckLoadable(decoded);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
