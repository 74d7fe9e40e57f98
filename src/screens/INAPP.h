#pragma once
// Marks the in-app purchase screen; it has no fields and no behaviour.
#include "platform/engine/App.h"

namespace nectar {

class INAPP final : public engine::ComponentOf<INAPP> {};

}  // namespace nectar
