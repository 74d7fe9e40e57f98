#pragma once
// A loading spinner: every `timeStep` seconds of the engine clock its picture turns by
// `oneAngleStep` degrees about the Z axis, at most one step per frame.
#include "platform/engine/App.h"

namespace nectar {

class LoadingNotifications final : public engine::ComponentOf<LoadingNotifications> {
 public:
  engine::ObjectRef loader;  // the spinner picture that turns
  float timeStep = 0;        // seconds between two steps
  float oneAngleStep = 0;    // degrees added at each step

  void RemapReferences(const engine::ReferenceMap& map) override { map.Remap(loader); }

 protected:
  void Start() override;
  void Update() override;

 private:
  float startTime = 0;  // engine clock at the last step
};

}  // namespace nectar
