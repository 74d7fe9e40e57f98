#pragma once
// The library's version, shown by the programs built on it.
namespace nectar {
const char* Version();
}
