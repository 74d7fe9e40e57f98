#include "screens/Level.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/engine/Format.h"

namespace nectar {

namespace {

// The star a child's name stands for: "Star" followed by a plain positive number.
std::optional<std::int32_t> StarIndex(std::string_view name) {
  constexpr std::string_view prefix = "Star";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  std::int32_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

}  // namespace

bool Level::Invoke(std::string_view operation) {
  if (operation != "StartLevel") return false;
  StartLevel();
  return true;
}

void Level::RemapReferences(const engine::ReferenceMap& map) {
  map.Remap(label);
  map.Remap(lockimage);
}

void Level::Start() {
  auto& prefs = app().prefs();
  // 64-bit so that the level before the lowest number is still a number.
  const std::int64_t previous = std::int64_t{number} - 1;
  if (prefs.GetInt(engine::Str("Score", previous)) > 0) {
    if (auto* lock = lockimage.get()) lock->SetActive(false);
    if (auto* text = label.get()) text->text = engine::Str(number);
  }
  ShowStars(prefs.GetInt(engine::Str("Level", number)));
}

// Shows "Star1" up to "Star<count>": the first direct child of each such name, as a look-up by
// name would find it. Walking the children instead of counting up to `count` keeps a stored
// count far above the button's stars from costing anything; stars the button lacks are skipped.
void Level::ShowStars(std::int32_t count) const {
  if (count <= 0) return;
  std::vector<std::int32_t> shown;
  const auto children = gameObject().children();  // showing a star may run code that adds children
  for (const auto& child : children) {
    if (child->isDestroyed()) continue;
    const auto index = StarIndex(child->name());
    if (!index || *index > count || std::find(shown.begin(), shown.end(), *index) != shown.end()) continue;
    shown.push_back(*index);
    child->SetActive(true);
  }
}

}  // namespace nectar
