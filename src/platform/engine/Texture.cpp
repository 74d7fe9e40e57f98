/*
 * Turns compressed image bytes into RGBA pixels and builds sprites that share a texture. Decoding
 * checks the input length, then the dimensions in the header, and only then decodes the pixels, so
 * a bad or oversized picture is turned away before the large allocation. Each failure returns
 * nullopt and sets `error` if the caller passed one.
 */
#include "platform/engine/Texture.h"

#include <stb/stb_image.h>

#include <climits>

namespace nectar::engine {

namespace {
// stb's reason for the last failure; some of its loaders leave it empty.
std::string FailureReason() {
  const char* reason = stbi_failure_reason();
  return reason && *reason ? reason : "not a picture";
}
}  // namespace

std::optional<Texture2D> Texture2D::Decode(std::string_view bytes, std::string* error) {
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    if (error) *error = "no image data";
    return std::nullopt;
  }
  int width = 0, height = 0, channels = 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    if (error) *error = FailureReason();
    return std::nullopt;
  }
  // Refuse absurd sizes before decoding allocates for them.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 64LL * 1024 * 1024) {
    if (error) *error = "picture too large";
    return std::nullopt;
  }
  // The final 4 forces four channels whatever the file holds, which the size of the copy below
  // relies on; `channels` still reports the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
  if (!pixels) {
    if (error) *error = FailureReason();
    return std::nullopt;
  }
  Texture2D texture;
  texture.width = width;
  texture.height = height;
  texture.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return texture;
}

Texture2D Texture2D::Placeholder() {
  Texture2D texture;
  texture.width = 8;
  texture.height = 8;
  texture.rgba.assign(8 * 8 * 4, 255);
  return texture;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<const Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
  auto sprite = std::make_shared<Sprite>();
  sprite->texture = std::move(texture);
  sprite->rect = rect;
  sprite->pivot = pivot;
  sprite->pixelsPerUnit = pixelsPerUnit;
  return sprite;
}

}  // namespace nectar::engine
