#pragma once
// A device's screen as text: one line per shown object of the scene with what its widgets hold,
// in scene order ("Canvas/HUD/Gems: \"40\"", "Canvas/LoginButton [button]"). Hidden objects and
// everything below them are left out, and so are the roots that only hold logic (no children,
// no widget).
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/App.h"

namespace nectar::sim {

std::vector<std::string> RenderScreen(const engine::App& app);

// The first object, in scene order and shown or not, whose path ends with `path`: whole names
// separated by '/', so "HUD/Gems" finds "Canvas/HUD/Gems" and "Gems" any object named "Gems".
engine::GameObject* FindObject(const engine::App& app, std::string_view path);
std::string PathOf(const engine::GameObject& object);
// The text of the object's Text widget; nullptr when it has none.
const std::string* TextOf(const engine::GameObject& object);

// The lines of `before` missing from `after` ("- ...") and the lines new in `after` ("+ ..."),
// in screen order.
std::vector<std::string> ScreenChanges(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace nectar::sim
