#pragma once
// Reading one saved-game file into what a load needs: nothing (no file), a snapshot checked to be
// one a save writes, or the reason the file cannot be loaded. The same answer whether it is read
// from the disk or from the bytes a save has just written, so the saved-game writer can keep what
// its files hold in memory and answer a load without the disk.
#include <string>
#include <string_view>

#include "player/ProgressSnapshot.h"

namespace nectar {

struct SavedGameRead {
  enum class Found { nothing, snapshot, failure };
  Found found = Found::nothing;
  ProgressSnapshot snapshot;  // when found is snapshot
  std::string failure;        // the reason, when found is failure
};

// Reads, decodes and checks the whole file at `path`. Never throws.
SavedGameRead ReadSavedGameFile(const std::string& path);
// Decodes and checks a file's bytes. Never throws.
SavedGameRead ReadSavedGameBytes(std::string_view bytes);

}  // namespace nectar
