#pragma once
// Sound playback: clips are names; one-shots are recorded by the App so tests can see them.
#include <string>

#include "platform/engine/App.h"
#include "platform/engine/Component.h"

namespace nectar::engine {

struct AudioClip {
  std::string name;
};

class AudioSource final : public ComponentOf<AudioSource> {
 public:
  void PlayOneShot(const AudioClip& clip) {
    app().RecordSound(SoundPlay{clip.name, name(), app().frameCount(), app().time()});
  }
};

}  // namespace nectar::engine
