/*
 * Rewrites one text widget each frame with the value its object's name selects. Start finds the
 * widget, and Update does nothing without it; names that need the level controller or the game
 * state object leave the text as it was while that object is absent. The limit display goes
 * through ShowLimit, which also keeps the two pieces of sound state that OnEnable resets, so a
 * counter enabled again can warn again.
 */
#include "screens/Counter_.h"

#include <algorithm>
#include <optional>

#include "platform/engine/Format.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/KitKeys.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/SoundBank.h"

namespace nectar {

namespace {

std::string TwoDigits(std::int64_t value) { return value < 10 ? engine::Str("0", value) : engine::Str(value); }

// Every occurrence of `pattern` in `text` replaced by `replacement`, left to right.
std::string ReplaceAll(std::string text, std::string_view pattern, std::string_view replacement) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, or the loop would not end.
  for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
    text.replace(at, pattern.size(), replacement);
  return text;
}

// The element of the target descriptions for a target kind: they are kept in the order score,
// blocks, ingredient, collect, which is not the order of the kinds' numbers.
std::optional<std::size_t> DescriptionElement(kit::TargetKind kind) {
  switch (kind) {
    case kit::TargetKind::SCORE:
      return 0;
    case kit::TargetKind::BLOCKS:
      return 1;
    case kit::TargetKind::INGREDIENT:
      return 2;
    case kit::TargetKind::COLLECT:
      return 3;
  }
  return std::nullopt;
}

}  // namespace

// 125 gives "02:05" and 6000 gives "100:00": minutes grow past two digits, as there is no hours
// part.
std::string Counter_::MinutesSeconds(std::int32_t seconds) {
  const std::int64_t left = std::max<std::int32_t>(seconds, 0);
  return TwoDigits(left / 60) + ":" + TwoDigits(left % 60);
}

void Counter_::Start() { txt = engine::Ref<engine::Text>(GetComponent<engine::Text>()); }

void Counter_::OnEnable() {
  lastTime = 0;
  alert = false;
}

void Counter_::Update() {
  auto* text = txt.get();
  if (!text) return;
  engine::App& app = this->app();
  auto& prefs = app.prefs();
  const auto* controller = kit::LevelController::Instance(app);
  const std::string& shown = name();

  if (shown == "Score") text->text = engine::Str(kit::LevelController::score(app));
  // The inner look-up gives the open level's number and the outer one its score: with level 12
  // open the key is "Score12".
  if (shown == "BestScore")
    text->text = engine::Str("Best score:", prefs.GetInt(engine::Str("Score", prefs.GetInt(kit::keys::OpenLevel))));
  if (shown == "Limit" && controller) ShowLimit(*text, *controller);
  if (shown == "TargetBlocks" && controller) text->text = engine::Str(controller->targetBlocks);
  if (shown == "TargetIngr1" && controller && !controller->ingrTarget.empty())
    text->text = engine::Str(controller->ingrTarget[0]);
  if (shown == "TargetIngr2" && controller && controller->ingrTarget.size() > 1)
    text->text = engine::Str(controller->ingrTarget[1]);
  if (shown == "Lifes")
    if (const auto* gameState = kit::GameStateObject::Instance(app)) text->text = engine::Str(gameState->lives);
  if (shown == "Gems") text->text = engine::Str(kit::GameStateObject::gems(app));
  if (shown == "TargetScore" && controller) text->text = engine::Str(controller->star1);
  if (shown == "Level") text->text = engine::Str(prefs.GetInt(kit::keys::OpenLevel));
  if (shown == "TargetDescription1" && controller) ShowTargetDescription(*text, *controller);
}

void Counter_::ShowLimit(engine::Text& text, const kit::LevelController& controller) {
  engine::App& app = this->app();
  auto& scale = gameObject().transform.localScale;
  const std::int32_t limit = controller.limit;
  if (controller.limitType != kit::LimitType::MOVES) {
    text.text = MinutesSeconds(limit);
    scale = {kTimeScale, kTimeScale, kTimeScale};
    // Outside play the time keeps its normal look and stays silent, even with few seconds left.
    if (limit > kLittleTime || controller.gameStatus() != kit::GameState::Playing) {
      SetLook(text, false);
      return;
    }
    SetLook(text, true);
    const float now = static_cast<float>(app.time());
    // Update runs every frame, so the clock spaces the sounds: after one at 100 the next waits
    // until the clock is past 130.
    if (now > lastTime + kTimeOutRepeat) {
      lastTime = now;
      if (auto* sounds = kit::SoundBank::Instance(app)) sounds->PlayOneShot(sounds->timeOut);
    }
    return;
  }
  text.text = engine::Str(limit);
  scale = {1, 1, 1};
  // Going from 6 moves to 5 plays the sound once, and 4 stays silent because alert is set.
  // Climbing back above five clears it, so a later drop sounds again.
  if (limit > kFewMoves) {
    alert = false;
    SetLook(text, false);
    return;
  }
  SetLook(text, true);
  if (!alert) {
    alert = true;
    if (auto* sounds = kit::SoundBank::Instance(app)) sounds->PlayOneShot(sounds->alert);
  }
}

void Counter_::SetLook(engine::Text& text, bool warning) const {
  text.color = warning ? kWarningText : kNormalText;
  if (auto* outline = GetComponent<engine::Outline>())
    outline->effectColor = warning ? kWarningOutline : kNormalOutline;
}

void Counter_::ShowTargetDescription(engine::Text& text, const kit::LevelController& controller) const {
  const auto element = DescriptionElement(controller.target);
  // An unknown kind, or a description list too short to hold the element, leaves the text
  // unchanged.
  if (!element || *element >= controller.targetDescriptions.size()) return;
  const std::string& description = controller.targetDescriptions[*element];
  text.text = controller.target == kit::TargetKind::SCORE ? ReplaceAll(description, "%n", engine::Str(controller.star1))
                                                          : description;
}

}  // namespace nectar
