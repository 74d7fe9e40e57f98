/*
 * Finishes a built scene by attaching screen components to objects it finds by name. BuildHud runs
 * the steps in turn: counters across the HUD tree, the animation relay on the HUD, level buttons
 * below the root "Map", the loading spinner, and the privacy button. Each step looks for an
 * existing component or object before adding one. The level buttons made here do their score
 * look-ups later, in Level::Start.
 */
#include "screens/Hud.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/GameStateObject.h"
#include "screens/Counter_.h"
#include "screens/GameFieldAnim.h"
#include "screens/Level.h"
#include "screens/LoadingNotifications.h"
#include "screens/PrivacyPolicy.h"
#include "screens/SelectLevels.h"

namespace nectar {

namespace {

using engine::App;
using engine::GameObject;

constexpr int kStarsPerLevel = 3;
// A full turn takes 360 / 30 = 12 steps, so about 1.2 seconds.
constexpr float kSpinnerStep = 0.1f;     // seconds
constexpr float kSpinnerAngle = -30.0f;  // degrees: clockwise

template <typename T>
T& Ensure(GameObject& object) {
  if (auto* existing = object.GetComponent<T>()) return *existing;
  return object.AddComponent<T>();
}

// `active` applies only to a child created here. An existing child keeps its state, so a star that
// is already shown is not hidden again.
GameObject& EnsureChild(App& app, GameObject& parent, const std::string& name, bool active) {
  if (auto* existing = parent.FindChild(name)) return *existing;
  auto& child = app.CreateObject(name, &parent);
  child.SetActive(active);
  return child;
}

void AddCounters(GameObject& object) {
  if (std::find(Counter_::kNames.begin(), Counter_::kNames.end(), object.name()) != Counter_::kNames.end()) {
    Ensure<engine::Text>(object);
    Ensure<engine::Outline>(object);
    Ensure<Counter_>(object);
  }
  // The walk uses a copy of the child list, so it does not depend on that list staying unchanged
  // while components are attached.
  for (const auto& child : std::vector<std::shared_ptr<GameObject>>(object.children())) AddCounters(*child);
}

// The level a map button's name stands for: "Level" followed by a plain positive number.
std::optional<std::int32_t> LevelNumber(std::string_view name) {
  constexpr std::string_view prefix = "Level";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // The first digit must be 1 to 9, which rejects "Level", "Level0", "Level07" and "Level-1".
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must fit 32 bits and use up the whole rest of the name: "Level12" gives 12, while
  // "Level12b" stops before the "b" and gives nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

void AddLevelButtons(App& app) {
  GameObject* map = nullptr;
  for (const auto& root : app.roots())
    if (!root->isDestroyed() && root->name() == "Map") map = root.get();
  if (!map) return;
  Ensure<SelectLevels>(*map);
  for (const auto& child : std::vector<std::shared_ptr<GameObject>>(map->children())) {
    const auto number = LevelNumber(child->name());
    // A button that already has a Level is skipped whole, so its lock, label and stars stay as
    // they are.
    if (!number || child->GetComponent<Level>()) continue;
    auto& button = *child;
    // The first level is open from the start: the scene makes its button without a lock and
    // with its number, as no level before it can unlock it.
    const bool first = *number == 1;
    auto& lock = EnsureChild(app, button, "Lock", !first);
    auto& label = Ensure<engine::Text>(EnsureChild(app, button, "Label", true));
    // Other labels get no text here; Level::Start fills them in. Button 4, for example, shows its
    // number once "Score3" is above zero.
    if (first) label.text = std::to_string(*number);
    for (int star = 1; star <= kStarsPerLevel; ++star) EnsureChild(app, button, engine::Str("Star", star), false);
    auto& level = button.AddComponent<Level>();
    // Level::Start reads these fields, so they must be set before it runs: the number selects the
    // preference keys, the references the objects to change.
    level.number = *number;
    level.label = engine::Ref<engine::Text>(&label);
    level.lockimage = engine::ObjectRef(&lock);
  }
}

// The game state object's loading indicator turns in place.
void AddSpinner(App& app) {
  const auto* gameState = kit::GameStateObject::Instance(app);
  auto* indicator = gameState ? gameState->loadingIndicator.get() : nullptr;
  if (!indicator || indicator->GetComponent<LoadingNotifications>()) return;
  auto& spinner = indicator->AddComponent<LoadingNotifications>();
  spinner.loader = engine::ObjectRef(indicator);
  spinner.timeStep = kSpinnerStep;
  spinner.oneAngleStep = kSpinnerAngle;
}

// The privacy-policy button, beside the HUD (a root when the HUD is one).
void AddPrivacyPolicyButton(App& app, GameObject& hud) {
  GameObject* beside = hud.parent();
  constexpr std::string_view name = "PrivacyPolicyButton";
  if (beside ? beside->FindChild(name) != nullptr
             : std::any_of(app.roots().begin(), app.roots().end(),
                           [&](const auto& root) { return !root->isDestroyed() && root->name() == name; }))
    return;
  auto& button = app.CreateObject(std::string(name), beside);
  auto& policy = button.AddComponent<PrivacyPolicy>();
  // The handler holds a Ref instead of a plain pointer, so a press after the component is gone
  // does nothing.
  button.AddComponent<engine::Button>().onClick.push_back([ref = engine::Ref<PrivacyPolicy>(&policy)] {
    if (auto* p = ref.get()) p->PolicyButton();
  });
}

}  // namespace

void BuildHud(App& app, GameObject& hud) {
  AddCounters(hud);
  Ensure<GameFieldAnim>(hud);
  AddLevelButtons(app);
  AddSpinner(app);
  AddPrivacyPolicyButton(app, hud);
}

}  // namespace nectar
