/*
 * Keeps preferences in a sorted map and, for FilePreferences, moves them to and from disk as one
 * JSON object. Loading happens once, in the constructor: a missing file gives an empty store, a
 * parsed one fills the map, and an unreadable one goes to SetAside, which settles whether Save may
 * write later. Save turns the whole map into text for WriteFileAtomically, so the setters alone
 * touch no disk.
 */
#include "platform/engine/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace nectar::engine {

namespace json = boost::json;

PrefMap::const_iterator Preferences::Find(std::string_view key) const {
  // A repeated key costs one string comparison instead of a tree search. Even const reads update
  // lastFound_, so threads sharing a store need a lock around them.
  if (lastFound_ && (*lastFound_)->first == key) return *lastFound_;
  auto it = values_.find(key);
  if (it != values_.end()) lastFound_ = it;
  return it;
}

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t fallback) const {
  auto it = Find(key);
  if (it == values_.end()) return fallback;
  // A key that holds text also yields the fallback; nothing is converted.
  if (const auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
  return fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
  auto it = Find(key);
  if (it == values_.end()) return std::string(fallback);
  if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(fallback);
}

void Preferences::SetInt(std::string_view key, std::int32_t value) {
  // Assigning through the iterator keeps the map node, so a remembered entry stays valid and shows
  // the new value, even when the type changes.
  auto it = values_.find(key);
  if (it == values_.end())
    values_.emplace(std::string(key), value);
  else
    it->second = value;
}

void Preferences::SetString(std::string_view key, std::string value) {
  auto it = values_.find(key);
  if (it == values_.end())
    values_.emplace(std::string(key), std::move(value));
  else
    it->second = std::move(value);
}

void Preferences::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;
  // Erasing invalidates this iterator, so it must be forgotten first or the next Find would
  // dereference it.
  if (lastFound_ && *lastFound_ == it) lastFound_.reset();
  values_.erase(it);
}

std::string PrefsToJson(const PrefMap& values) {
  json::object out;
  for (const auto& [key, value] : values) {
    if (const auto* i = std::get_if<std::int32_t>(&value))
      out[key] = *i;
    else
      out[key] = std::get<std::string>(value);
  }
  return json::serialize(out);
}

std::optional<PrefMap> PrefsFromJson(std::string_view text) {
  boost::system::error_code ec;
  // Text values are kept as given, valid UTF-8 or not; the writer copies such bytes as they
  // are, so the reader must take them back rather than lose the whole store.
  json::parse_options options;
  options.allow_invalid_utf8 = true;
  json::value parsed = json::parse(text, ec, {}, options);
  if (ec || !parsed.is_object()) return std::nullopt;
  PrefMap out;
  for (const auto& member : parsed.as_object()) {
    const auto& v = member.value();
    std::string key(member.key());
    if (v.is_string()) {
      out.emplace(std::move(key), std::string(v.as_string()));
    } else if (v.is_int64() && v.as_int64() >= std::numeric_limits<std::int32_t>::min() &&
               v.as_int64() <= std::numeric_limits<std::int32_t>::max()) {
      out.emplace(std::move(key), static_cast<std::int32_t>(v.as_int64()));
    } else if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      out.emplace(std::move(key), static_cast<std::int32_t>(v.as_uint64()));
    } else {
      // One unsupported value, such as true, 1.5 or 2147483648 (one past the int32 maximum),
      // rejects the whole text, so no key is silently dropped and then lost at the next Save.
      return std::nullopt;
    }
  }
  return out;
}

namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes: if 4 of 10 went out, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::filesystem::path temp = file;
  // Lying in the target's folder keeps the rename within one directory; O_TRUNC below clears any
  // leftover from an interrupted save.
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(ErrnoText(temp.c_str()));
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // The reason is taken before close, which may overwrite errno.
  std::string why = ok ? std::string() : ErrnoText(temp.c_str());
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = ErrnoText(temp.c_str());
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(why);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    why = ErrnoText(file.c_str());
    ::unlink(temp.c_str());
    return fail(why);
  }
  // Syncing the folder makes the rename itself durable. A bare file name has no parent path, so
  // the current folder is used.
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

FilePreferences::FilePreferences(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  const auto status = std::filesystem::status(file_, ec);
  // Checked before ec, which may also be set for a missing file.
  if (status.type() == std::filesystem::file_type::not_found) return;  // no store yet
  std::ifstream in(file_, std::ios::binary);
  if (ec || !in) {
    SetAside(ec ? ec.message() : std::strerror(errno));
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An empty file is not valid JSON, so it is set aside too.
  if (auto parsed = PrefsFromJson(buffer.str()))
    values_ = std::move(*parsed);
  else
    SetAside("it does not hold a preferences object");
}

void FilePreferences::SetAside(const std::string& why) {
  std::string text = "The preferences file " + file_.string() + " could not be read (" + why + ")";
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path aside = file_;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    std::error_code ec;
    // A rename would replace an existing file, so taken names are skipped; symlink_status counts a
    // dangling link as taken.
    if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) continue;
    std::filesystem::rename(file_, aside, ec);
    if (!ec) {
      keptAside_ = std::move(aside);
      loadError_ = text + "; it was kept as " + keptAside_.string() + " and the game starts from an empty store";
      return;
    }
    text += "; it could not be moved aside (" + ec.message() + ")";
    break;
  }
  // Reached when the rename failed or all 999 names were taken; from here on Save returns false
  // without touching the disk.
  blocked_ = true;
  loadError_ = text + "; it is left in place and nothing will be saved over it";
}

bool FilePreferences::Save() { return !blocked_ && WriteFileAtomically(file_, PrefsToJson(values_)); }

}  // namespace nectar::engine
