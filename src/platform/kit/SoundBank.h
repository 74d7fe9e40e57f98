#pragma once
// The kit's sounds: one audio source and the clips the screens play.
#include "platform/engine/Audio.h"
#include "platform/engine/InstanceSlot.h"

namespace nectar::kit {

class SoundBank final : public engine::ComponentOf<SoundBank> {
 public:
  static SoundBank* Instance(engine::App& app) { return engine::InstanceOf<SoundBank>(app); }

  engine::Ref<engine::AudioSource> audioSource;  // the one on this object when unset
  engine::AudioClip alert{"alert"};              // few moves left
  engine::AudioClip timeOut{"timeOut"};          // little time left
  engine::AudioClip star{"star"};                // a star of the level-complete menu appears

  void PlayOneShot(const engine::AudioClip& clip) {
    if (auto* source = audioSource.get()) source->PlayOneShot(clip);
  }

 protected:
  void Awake() override {
    engine::SetInstance(*this);
    if (!audioSource) audioSource = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
  }
};

}  // namespace nectar::kit
