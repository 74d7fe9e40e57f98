/*
 * Draws a flat disc on a light square in memory and encodes it as PNG. The hash of the user id
 * alone picks the colour, one channel per low byte, so equal ids and sizes give equal pixels with
 * nothing stored. Append gathers the encoder's output in the returned string.
 */
#include "simfacebook/ProfilePicture.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nectar::fb {
namespace {

std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string MakeProfilePng(std::string_view userId, int width, int height) {
  width = std::clamp(width, 1, kMaxPictureSide);
  height = std::clamp(height, 1, kMaxPictureSide);
  std::uint32_t hash = Fnv1a(userId);
  const std::uint8_t colour[3] = {static_cast<std::uint8_t>(hash), static_cast<std::uint8_t>(hash >> 8),
                                  static_cast<std::uint8_t>(hash >> 16)};
  const std::uint8_t background[3] = {235, 235, 235};

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // Pixel centres lie on whole numbers, hence the -1. At 4x4 the centre is 1.5 and r is 1.6: pixel
  // (0,1) has squared distance 2.5, within 2.56, while corner (0,0) has 4.5 and stays background.
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, r = std::min(width, height) * 0.4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      const std::uint8_t* rgb = inside ? colour : background;
      std::copy(rgb, rgb + 3, pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
    }

  std::string png;
  stbi_write_png_to_func(Append, &png, width, height, 3, pixels.data(), width * 3);
  return png;
}

}  // namespace nectar::fb
