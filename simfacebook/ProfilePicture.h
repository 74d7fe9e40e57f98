#pragma once
// Profile pictures of the simulated Facebook: a small PNG per user, the same for the same id.
#include <string>
#include <string_view>

namespace nectar::fb {

// PNG bytes of `width` x `height` pixels (each clamped to 1..kMaxPictureSide): a disc in a
// colour derived from the user id on a light background.
std::string MakeProfilePng(std::string_view userId, int width, int height);

inline constexpr int kMaxPictureSide = 512;

}  // namespace nectar::fb
