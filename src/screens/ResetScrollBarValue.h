#pragma once
// Returns the scroll bar on its object to its start (value 0) one frame after each enabling,
// once the content shown with it has been laid out.
#include "platform/engine/App.h"

namespace nectar {

class ResetScrollBarValue final : public engine::ComponentOf<ResetScrollBarValue> {
 protected:
  void OnEnable() override;

 private:
  engine::Routine ResetAfterAFrame();
};

}  // namespace nectar
