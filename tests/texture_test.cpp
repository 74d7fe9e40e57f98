// Decoding downloaded bytes into textures, and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/Texture.h"
#include "support/Pictures.h"

namespace nectar::engine {
namespace {

// Round-trips small pictures through Texture2D::Decode and feeds it bytes it has to refuse.
// Gradient builds RGBA pixels row by row, the test helpers encode them, and the decoded size and
// pixels are compared with the source. A refusal has to give no texture and also fill the error
// text.
std::vector<std::uint8_t> Gradient(int width, int height) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 128, 255});
  return rgba;
}

TEST(TextureTest, DecodesPngExactlyAndJpegClosely) {
  const auto pixels = Gradient(8, 4);
  auto png = Texture2D::Decode(test::MakePng(8, 4, pixels));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 8);
  EXPECT_EQ(png->height, 4);
  EXPECT_EQ(png->rgba, pixels);

  auto jpeg = Texture2D::Decode(test::MakeJpeg(8, 4, pixels));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 8);
  EXPECT_EQ(jpeg->height, 4);
  ASSERT_EQ(jpeg->rgba.size(), pixels.size());
  // JPEG is lossy, so each channel may be off by up to 24, where the PNG above has to match byte
  // for byte.
  for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(jpeg->rgba[i], pixels[i], 24) << i;
}

TEST(TextureTest, RefusesWhatIsNoPictureOrTooBig) {
  std::string huge = test::MakePng(1, 1, {1, 2, 3, 4});
  // Claim 60000 x 60000 pixels in the header (big-endian width and height after "IHDR").
  const std::string side = {'\0', '\0', '\xea', '\x60'};
  // A PNG has 8 signature bytes, a 4-byte chunk length and "IHDR" before the width, hence offsets
  // 16 and 20; 0xea60 is 60000.
  huge.replace(16, 4, side).replace(20, 4, side);
  const std::vector<std::string> refused = {"", "<html>not a picture</html>", "\x89PNG\r\n\x1a\n", huge};
  for (const auto& bytes : refused) {
    std::string error;
    EXPECT_FALSE(Texture2D::Decode(bytes, &error)) << testing::PrintToString(bytes.substr(0, 16));
    EXPECT_FALSE(error.empty()) << testing::PrintToString(bytes.substr(0, 16));
  }
}

}  // namespace
}  // namespace nectar::engine
