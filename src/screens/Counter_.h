#pragma once
// Counter_: one HUD counter on a text widget. The name of its scene object selects what it shows
// (score, best score, moves or time left, targets, lives, gems, level number, target
// description); every frame it rewrites the text from the level controller, the game state
// object and the preferences store, and writes none of them. The limit counter also warns: red
// text and a sound when five moves or fewer are left, or thirty seconds or fewer while playing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/App.h"
#include "platform/engine/Widgets.h"

namespace nectar {

namespace kit {
class LevelController;
}

class Counter_ final : public engine::ComponentOf<Counter_> {
 public:
  // The object names a counter answers to, in the order they are tested; compared exactly.
  static constexpr std::array<std::string_view, 11> kNames = {
      "Score", "BestScore", "Limit",       "TargetBlocks", "TargetIngr1",       "TargetIngr2",
      "Lifes", "Gems",      "TargetScore", "Level",        "TargetDescription1"};

  // The limit counter's looks: text colour and the colour of the text's outline.
  static constexpr engine::Color kNormalText{1, 1, 1, 1};
  static constexpr engine::Color kNormalOutline{0.5803922f, 0.23921569f, 0.37254903f, 1};
  static constexpr engine::Color kWarningText{0.84705883f, 0, 0, 1};
  static constexpr engine::Color kWarningOutline{1, 1, 1, 1};
  static constexpr float kTimeScale = 0.68f;      // the time form is wider than a move count
  static constexpr float kTimeOutRepeat = 30.0f;  // seconds between two time-out sounds
  static constexpr std::int32_t kFewMoves = 5;
  static constexpr std::int32_t kLittleTime = 30;

  // Whole seconds as minutes:seconds, each at least two digits; no time left reads 00:00.
  static std::string MinutesSeconds(std::int32_t seconds);

 protected:
  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  void ShowLimit(engine::Text& text, const kit::LevelController& controller);
  void SetLook(engine::Text& text, bool warning) const;
  void ShowTargetDescription(engine::Text& text, const kit::LevelController& controller) const;

  engine::Ref<engine::Text> txt;
  float lastTime = 0;  // engine clock when the time-out sound last played; 0 = never
  bool alert = false;  // the low-moves sound has played since the moves were last above five
};

}  // namespace nectar
