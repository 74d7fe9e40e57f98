#pragma once
// UI widgets. Nothing is rendered: widgets hold what a screen would show, and the sim prints it.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Component.h"
#include "platform/engine/Texture.h"

namespace nectar::engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
};

class Text final : public ComponentOf<Text> {
 public:
  std::string text;
  Color color = Color::White();
};

class Image final : public ComponentOf<Image> {
 public:
  SpriteRef sprite;
  Color color = Color::White();
};

// An outline effect drawn around a text or image on the same object.
class Outline final : public ComponentOf<Outline> {
 public:
  Color effectColor{0, 0, 0, 0.5f};
};

class Button final : public ComponentOf<Button> {
 public:
  bool interactable = true;
  std::vector<std::function<void()>> onClick;
  // What a tap does: every listener, in order, when interactable and active.
  void Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    auto listeners = onClick;
    for (auto& listener : listeners) app().Guard(*this, "onClick", [&] { listener(); });
  }
  // The player's tap: queued as input and clicked in the next frame, if the button is still
  // there, shown and interactable then.
  void Tap() {
    app().QueueInput([button = Ref<Button>(this)] {
      if (auto* b = button.get()) b->Click();
    });
  }
};

// Sends an operation by name (SendMessage) to a target object when the Button on the same object
// is clicked. The target is a field, so the copy of a template that holds both points at the copy:
// a row's button acts on its own row. The listener is added when the component wakes, never
// copied from a template.
class ClickSends final : public ComponentOf<ClickSends> {
 public:
  ObjectRef target;
  std::string operation;

  void RemapReferences(const ReferenceMap& map) override { map.Remap(target); }

 protected:
  void Awake() override {
    auto* button = GetComponent<Button>();
    if (!button) return;
    button->onClick.push_back([self = Ref<ClickSends>(this)] {
      if (auto* s = self.get())
        if (auto* t = s->target.get()) t->SendMessage(s->operation);
    });
  }
};

class Toggle final : public ComponentOf<Toggle> {
 public:
  bool isOn = false;
  std::vector<std::function<void(bool)>> onValueChanged;
  void Set(bool on) {
    if (isOn == on) return;
    isOn = on;
    auto listeners = onValueChanged;
    for (auto& listener : listeners) app().Guard(*this, "onValueChanged", [&] { listener(on); });
  }
};

class Scrollbar final : public ComponentOf<Scrollbar> {
 public:
  float value = 1;  // 0..1
};

}  // namespace nectar::engine
