#pragma once
// Marks the level-selection screen; it has no fields and no behaviour.
#include "platform/engine/App.h"

namespace nectar {

class SelectLevels final : public engine::ComponentOf<SelectLevels> {};

}  // namespace nectar
