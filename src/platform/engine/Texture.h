#pragma once
// Textures decoded from downloaded bytes, and pictures (sprites) cut from them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nectar::engine {

struct Texture2D {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first

  // Decodes PNG or JPEG bytes (or another format stb_image reads); nullopt, with the reason in
  // `error`, for anything else.
  static std::optional<Texture2D> Decode(std::string_view bytes, std::string* error = nullptr);
  // The engine's stand-in texture for a download that yielded no image: 8 x 8, opaque white.
  static Texture2D Placeholder();
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Vector2 {
  float x = 0, y = 0;
  friend bool operator==(const Vector2&, const Vector2&) = default;
};

// A picture: an area of a texture with a pivot and a scale.
struct Sprite {
  std::shared_ptr<const Texture2D> texture;
  Rect rect;
  Vector2 pivot;  // in pixels from the rect's bottom-left corner
  float pixelsPerUnit = 100;
  std::string name;

  static std::shared_ptr<Sprite> Create(std::shared_ptr<const Texture2D> texture, Rect rect, Vector2 pivot,
                                        float pixelsPerUnit);
};

using SpriteRef = std::shared_ptr<Sprite>;

// The area of a picture drawn from `texture` into a side x side square: the square from the
// corner, or the texture's own size where it is smaller, so the area never reaches outside it.
inline Rect AreaWithin(const Texture2D& texture, int side) {
  return Rect{0, 0, static_cast<float>(texture.width < side ? texture.width : side),
              static_cast<float>(texture.height < side ? texture.height : side)};
}

}  // namespace nectar::engine
