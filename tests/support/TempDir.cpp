/*
 * Makes a uniquely named folder and removes it with its contents on destruction.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace nectar::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nectar-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failure there instead of throwing out of a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace nectar::test
