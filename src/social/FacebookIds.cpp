/*
 * Decides byte by byte, with no state kept between calls, what a piece of text may be used for.
 * The invite-mark test joins the shape test with a lookup among the game's preference keys, since
 * a name can pass the first and still be a key. The path encoding relies on neither: it takes text
 * of any shape and length.
 */
#include "social/FacebookIds.h"

#include <array>

#include "platform/kit/KitKeys.h"
#include "player/PreferenceKeys.h"

namespace nectar {

namespace {

constexpr std::size_t kMaxIdLength = 64;

// Plain range checks, so the locale plays no part and a byte above 0x7F is never alphanumeric.
bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool IsDigits(std::string_view text) {
  // Without this the loop would accept empty text, and a bare "Score" would count as a per-level
  // key.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool IsIdShaped(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id)
    if (!IsAlnum(c) && c != '_' && c != '-') return false;
  return true;
}

bool NamesGameSetting(std::string_view name) {
  // Keep the size equal to the number of names: a larger one leaves empty entries, which would
  // match an empty name.
  static constexpr std::array<std::string_view, 17> kFixed = {keys::fbID.name,
                                                              keys::Facebook_Logged.name,
                                                              keys::playerName.name,
                                                              keys::playerEmail.name,
                                                              keys::friends.name,
                                                              keys::LevelsPlayed.name,
                                                              keys::pendingAppRequests.name,
                                                              keys::heldCollections.name,
                                                              keys::unconfirmedScores.name,
                                                              keys::unconfirmedStars.name,
                                                              keys::heldProgress.name,
                                                              keys::OpenLevel.name,
                                                              keys::firstLaunch.name,
                                                              keys::Music.name,
                                                              keys::Sound.name,
                                                              keys::Lauched.name,
                                                              kit::keys::Lauched};
  for (std::string_view key : kFixed)
    if (name == key) return true;
  for (std::string_view key : keys::boostersKeyList)
    if (name == key) return true;
  // Per-level keys ("Score<n>", "Level<n>") and the per-player level counts ("<id>_level_count").
  for (std::string_view prefix : {std::string_view("Score"), std::string_view("Level")})
    if (name.starts_with(prefix) && IsDigits(name.substr(prefix.size()))) return true;
  // Whatever stands before the suffix is accepted, even nothing.
  return name.ends_with("_level_count");
}

// "Score3" is id-shaped but refused as a key; "1013" passes both tests.
bool IsInviteMarkId(std::string_view id) { return IsIdShaped(id) && !NamesGameSetting(id); }

std::string PathSegment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (IsAlnum(c) || c == '-' || c == '_') {
      out.push_back(c);
    } else {
      // Unsigned first, as a negative char would index outside kHex. '/' is 0x2F: the high half
      // gives '2', the low half 'F', so "%2F". A '%' is encoded too, so encoding twice changes the
      // text again.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace nectar
