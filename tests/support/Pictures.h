#pragma once
// Picture files made in memory, for download and decoding tests.
#include <cstdint>
#include <string>
#include <vector>

namespace nectar::test {

// A PNG of `width` x `height` RGBA pixels (top row first).
std::string MakePng(int width, int height, const std::vector<std::uint8_t>& rgba);
// A JPEG of the same pixels (alpha dropped, lossy).
std::string MakeJpeg(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace nectar::test
