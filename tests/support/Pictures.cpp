/*
 * Encodes RGBA pixels through stb_image_write, whose callback Append may run several times per
 * picture and adds each piece to the string.
 */
#include "support/Pictures.h"

#include <stb/stb_image_write.h>

namespace nectar::test {

namespace {
void Append(void* out, void* data, int size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

std::string MakePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::string png;
  // Rows are tightly packed, so `rgba` must hold width * height * 4 bytes.
  stbi_write_png_to_func(&Append, &png, width, height, 4, rgba.data(), width * 4);
  return png;
}

std::string MakeJpeg(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::string jpeg;
  stbi_write_jpg_to_func(&Append, &jpeg, width, height, 4, rgba.data(), 95);
  return jpeg;
}

}  // namespace nectar::test
