#pragma once
// The project's version, shown by every program built on it.
namespace nectar {
inline const char* Version() { return "0.1.0"; }
}  // namespace nectar
