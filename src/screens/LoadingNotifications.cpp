#include "screens/LoadingNotifications.h"

#include <cmath>

namespace nectar {

void LoadingNotifications::Start() { startTime = static_cast<float>(app().time()); }

void LoadingNotifications::Update() {
  const float now = static_cast<float>(app().time());
  if (now - startTime < timeStep) return;
  startTime = now;
  auto* spinner = loader.get();
  if (!spinner) return;
  // Kept within [0, 360) as the engine reports Euler angles, so that the angle never grows
  // beyond what a float holds exactly.
  float& angle = spinner->transform.localEulerAngles.z;
  angle = std::fmod(angle + oneAngleStep, 360.0f);
  if (angle < 0) angle += 360.0f;
}

}  // namespace nectar
