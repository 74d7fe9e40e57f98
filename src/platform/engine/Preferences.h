#pragma once
// The key-value preferences store: integer and text values, absent integer -> 0, absent text -> "".
// Writes stay in memory until Save().
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nectar::engine {

using PrefValue = std::variant<std::int32_t, std::string>;
using PrefMap = std::map<std::string, PrefValue, std::less<>>;

class Preferences {
 public:
  Preferences() = default;
  // Copies take the values, never the remembered entry of another map.
  Preferences(const Preferences& other) : values_(other.values_) {}
  Preferences& operator=(const Preferences& other) {
    values_ = other.values_;
    lastFound_.reset();
    return *this;
  }
  virtual ~Preferences() = default;

  std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;
  bool HasKey(std::string_view key) const { return Find(key) != values_.end(); }
  void SetInt(std::string_view key, std::int32_t value);
  void SetString(std::string_view key, std::string value);
  void DeleteKey(std::string_view key);
  void DeleteAll() {
    values_.clear();
    lastFound_.reset();
  }
  const PrefMap& values() const { return values_; }
  // Set when a stored copy existed but could not be read, so the store started empty: what went
  // wrong and where the unreadable copy was kept.
  const std::optional<std::string>& loadError() const { return loadError_; }

  // Makes the in-memory values durable; false when the write failed (the previous copy stays).
  virtual bool Save() = 0;

 protected:
  // The entry of `key`, remembering the last one found: loops that read one key again at every
  // step (a bound such as "LevelsPlayed") then skip the search. Entries stay put in the map until
  // erased, so the value read is always the current one.
  PrefMap::const_iterator Find(std::string_view key) const;

  PrefMap values_;  // replacing the whole map must also reset lastFound_
  std::optional<std::string> loadError_;

 private:
  mutable std::optional<PrefMap::const_iterator> lastFound_;
};

// Kept in memory only; Save() does nothing.
class MemoryPreferences final : public Preferences {
 public:
  bool Save() override { return true; }
};

// Backed by a JSON file. Save() writes a temporary file beside it, syncs it and renames it over
// the old one, so a crash mid-save leaves the previous file whole. A file that exists but cannot
// be read is never overwritten: it is renamed aside ("prefs.json.unreadable", then
// ".unreadable-2", ...) and the store starts empty with loadError() saying so; when even the
// rename fails, Save() refuses to write over it.
class FilePreferences final : public Preferences {
 public:
  explicit FilePreferences(std::filesystem::path file);
  bool Save() override;
  const std::filesystem::path& file() const { return file_; }
  // Where the unreadable file was kept; empty when there was none.
  const std::filesystem::path& keptAside() const { return keptAside_; }

 private:
  void SetAside(const std::string& why);

  std::filesystem::path file_;
  std::filesystem::path keptAside_;
  bool blocked_ = false;  // the unreadable file is still in place
};

// The store as a JSON object text: key -> number or text.
std::string PrefsToJson(const PrefMap& values);
// Parses what PrefsToJson wrote; nullopt for anything else.
std::optional<PrefMap> PrefsFromJson(std::string_view text);

// Writes `bytes` to `file` atomically: temporary file, fsync, rename, fsync of the folder.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr);

}  // namespace nectar::engine
