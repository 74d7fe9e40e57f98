/*
 * Turns a saved-game path or its bytes into a SavedGameRead: the file is read whole, decoded and
 * checked for loadability. Standard exceptions on the way become a failure result carrying their
 * text, while a missing file gives a default-constructed result.
 */
#include "player/SavedGameFile.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/engine/Format.h"
#include "player/NrbfSnapshot.h"
#include "player/StorageHandler.h"

namespace nectar {

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Tested before ec, which can also be set for a missing file; the other order would report
  // absence as an error.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) throw std::filesystem::filesystem_error("cannot read the saved game", path, ec);
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  const auto size = std::filesystem::file_size(path);  // throws for folders and unreadable entries
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > StorageHandler::kMaxFileSize)
    throw std::runtime_error(engine::Str(path, " is ", size, " bytes, more than a saved game can be"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(engine::Str("cannot open ", path, ": ", std::strerror(errno)));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // With size 100, a count of 80 means the file shrank and a 101st byte means it grew.
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
    throw std::runtime_error(engine::Str(path, " changed while it was read"));
  return bytes;
}

SavedGameRead Failure(const char* reason) {
  SavedGameRead read;
  read.found = SavedGameRead::Found::failure;
  read.failure = reason;
  return read;
}

}  // namespace

SavedGameRead ReadSavedGameBytes(std::string_view bytes) {
  try {
    SavedGameRead read;
    read.snapshot = nrbf::DecodeProgressSnapshot(bytes);
    StorageHandler::CheckLoadable(read.snapshot);
    // Set last, once decoding and the check have both passed.
    read.found = SavedGameRead::Found::snapshot;
    return read;
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

SavedGameRead ReadSavedGameFile(const std::string& path) {
  std::string bytes;
  try {
    if (!Exists(path)) return {};
    bytes = ReadWholeFile(path);
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
  return ReadSavedGameBytes(bytes);
}

}  // namespace nectar
