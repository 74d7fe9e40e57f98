#pragma once
// Short messages to the player, shown for a few seconds by the toast component of the object
// named "Main Camera". Every shown message is recorded app-wide, across scene loads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/App.h"

namespace nectar::kit {

struct ShownToast {
  std::string text;
  std::uint64_t frame = 0;
  double time = 0;
};

class Toast final : public engine::ComponentOf<Toast> {
 public:
  double duration = 2.5;  // seconds a message stays

  void ShowMessage(std::string text);
  const std::string& message() const { return message_; }
  bool visible() const;

  static const std::vector<ShownToast>& Shown(engine::App& app);

 private:
  std::string message_;
  double hideAt_ = 0;
};

// Shows `text` through the toast of "Main Camera"; false when there is none.
bool ShowToast(engine::App& app, std::string text);

}  // namespace nectar::kit
