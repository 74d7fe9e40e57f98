#pragma once
// A property a fuzz target checks on what the code under test returned: when it does not hold,
// the input is reported as a crash (abort) with the reason, so libFuzzer saves it.
#include <cstdio>
#include <cstdlib>

#define NECTAR_FUZZ_CHECK(condition, what)                                                  \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, (what)); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
