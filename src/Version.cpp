#include "Version.h"

namespace nectar {
const char* Version() { return "0.1.0"; }
}  // namespace nectar
