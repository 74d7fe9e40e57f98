/*
 * Turns a device's object tree into text lines and compares two such texts. RenderScreen walks the
 * app's roots depth first, with one line from Describe for each visible object, and ScreenChanges
 * later compares two of those line lists. FindObject walks the same tree but also looks into
 * inactive objects, matching the paths that PathOf builds.
 */
#include "Screen.h"

#include <boost/json.hpp>
#include <cstdio>

#include "platform/engine/Widgets.h"

namespace nectar::sim {

namespace {

// Asked for childless roots only: one without any of these five widgets draws nothing and gets no
// line.
bool HasWidget(const engine::GameObject& object) {
  return object.GetComponent<engine::Text>() || object.GetComponent<engine::Image>() ||
         object.GetComponent<engine::Button>() || object.GetComponent<engine::Toggle>() ||
         object.GetComponent<engine::Scrollbar>();
}

std::string Describe(const engine::GameObject& object) {
  std::string line = PathOf(object);
  // Serializing as a JSON string escapes quotes and line breaks, so a text of several lines still
  // fills one screen line.
  if (const auto* text = object.GetComponent<engine::Text>())
    line += ": " + boost::json::serialize(boost::json::string(text->text));
  std::vector<std::string> marks;
  if (const auto* button = object.GetComponent<engine::Button>())
    marks.push_back(button->interactable ? "button" : "button, disabled");
  if (const auto* toggle = object.GetComponent<engine::Toggle>()) marks.push_back(toggle->isOn ? "on" : "off");
  // An image without a sprite gets no mark.
  if (const auto* image = object.GetComponent<engine::Image>(); image && image->sprite) marks.push_back("picture");
  if (const auto* bar = object.GetComponent<engine::Scrollbar>()) {
    char value[32];
    std::snprintf(value, sizeof value, "scrolled %.2f", static_cast<double>(bar->value));
    marks.push_back(value);
  }
  // A disabled button with a sprite ends in " [button, disabled, picture]".
  for (std::size_t i = 0; i < marks.size(); ++i) line += (i == 0 ? " [" : ", ") + marks[i];
  if (!marks.empty()) line += "]";
  return line;
}

void Render(const engine::GameObject& object, std::vector<std::string>& lines) {
  // Returning before the loop drops the whole subtree along with the object.
  if (!object.activeInHierarchy() || object.isDestroyed()) return;
  lines.push_back(Describe(object));
  for (const auto& child : object.children()) Render(*child, lines);
}

bool EndsWithPath(std::string_view full, std::string_view path) {
  if (full.size() < path.size() || full.substr(full.size() - path.size()) != path) return false;
  // The character before the match must be a slash, so whole names match: for "HUD/Gems" in
  // "Canvas/HUD/Gems" it is index 15 - 8 - 1 = 6, a '/'. "Gems" does not match "Canvas/BigGems".
  return full.size() == path.size() || full[full.size() - path.size() - 1] == '/';
}

engine::GameObject* Search(engine::GameObject& object, std::string_view path) {
  if (object.isDestroyed()) return nullptr;
  if (EndsWithPath(PathOf(object), path)) return &object;
  for (const auto& child : object.children())
    if (auto* found = Search(*child, path)) return found;
  return nullptr;
}

}  // namespace

std::string PathOf(const engine::GameObject& object) {
  std::string path = object.name();
  for (const auto* parent = object.parent(); parent; parent = parent->parent()) path = parent->name() + "/" + path;
  return path;
}

const std::string* TextOf(const engine::GameObject& object) {
  const auto* text = object.GetComponent<engine::Text>();
  return text ? &text->text : nullptr;
}

std::vector<std::string> RenderScreen(const engine::App& app) {
  std::vector<std::string> lines;
  for (const auto& root : app.roots()) {
    if (root->children().empty() && !HasWidget(*root)) continue;
    Render(*root, lines);
  }
  return lines;
}

engine::GameObject* FindObject(const engine::App& app, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return nullptr;
  for (const auto& root : app.roots())
    if (auto* found = Search(*root, path)) return found;
  return nullptr;
}

std::vector<std::string> ScreenChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // Longest common subsequence; screens are a few hundred lines at most.
  const std::size_t n = before.size(), m = after.size();
  // common[i][j] is the length of the longest common subsequence of before from i and after from
  // j. The extra row and column stay 0 as the base, and filling from the end lets the walk below
  // run forwards.
  std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] = before[i] == after[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<std::string> changes;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    // On a tie the removal goes first: {A, B} to {A, C} gives "- B", then "+ C". The j == m test
    // must come before the table lookup, since column j + 1 does not exist there.
    if (i < n && j < m && before[i] == after[j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      changes.push_back("- " + before[i++]);
    } else {
      changes.push_back("+ " + after[j++]);
    }
  }
  return changes;
}

}  // namespace nectar::sim
