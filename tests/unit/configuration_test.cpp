#include "config/configuration.h"

#include <gtest/gtest.h>

#include <array>

#include "config/build_settings.h"
#include "config/embedded_data.h"

namespace velmora {
namespace {

TEST(Configuration, HoldsTheProgramsIdentity) {
  const Configuration config = Configuration::create(0).value();
  EXPECT_EQ(config.product_name(), "VELMORA IA");
  EXPECT_EQ(config.version_text(), "5.5.4");
  EXPECT_EQ(config.version(), (SemanticVersion{5, 5, 4, {}, {}}));
  EXPECT_EQ(config.app_id(), build::kAppId);
  EXPECT_EQ(config.package_author(), "Solvaren");
  EXPECT_EQ(config.package_description(), "VELMORA IA \u2014 VELMORA Workspace desktop");
  EXPECT_EQ(config.package_name(), "velmora-ia");
}

TEST(Configuration, UpdaterSectionNamesTheEndpointKeyAndInstallMode) {
  const Configuration config = Configuration::create(0).value();
  const nlohmann::json* updater = config.facility_settings("updater");
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ((*updater)["endpoints"],
            nlohmann::json::array(
                {"https://" + std::string(build::kWorkspaceHost) + "/downloads/latest.json"}));
  EXPECT_EQ((*updater)["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ((*updater)["windows"], (nlohmann::json{{"installMode", "passive"}}));
  EXPECT_EQ(config.facility_settings("tray"), nullptr);
}

TEST(Configuration, WorkspaceAndStartPageAddresses) {
  EXPECT_EQ(workspace_url(), "https://" + std::string(build::kWorkspaceHost) + "/workspace");
  // The local origin's scheme is the platform's: the shell's own scheme where
  // the engine cannot answer http itself, http where it can.
  EXPECT_EQ(start_page_url(), std::string(build::kLocalOriginScheme) + "://" +
                                  std::string(build::kLocalHost) + "/index.html");
}

TEST(DefaultIcon, IsTheRgbaImageOfTheLargeIconSize) {
  // 0 means the system cannot tell; 32 is used then.
  for (int size : {0, 32, 48}) {
    const Configuration config = Configuration::create(size).value();
    ASSERT_TRUE(config.default_icon().has_value()) << size;
    const RgbaImage& icon = *config.default_icon();
    const uint32_t expected = size == 0 ? 32 : static_cast<uint32_t>(size);
    EXPECT_EQ(icon.width, expected);
    EXPECT_EQ(icon.height, expected);
    ASSERT_EQ(icon.pixels.size(), expected * expected * 4);
    // Corners are transparent (rounded square), the centre is opaque.
    EXPECT_EQ(icon.pixels[3], 0);
    const size_t centre = ((expected / 2) * expected + expected / 2) * 4;
    EXPECT_EQ(icon.pixels[centre + 3], 255);
  }
}

TEST(DefaultIcon, MissingSizeMeansNoIconAndStartUpGoesOn) {
  const Configuration config = Configuration::create(33).value();
  EXPECT_FALSE(config.default_icon().has_value());
}

// A hand-made 2 x 2 icon: one 32-bit BMP image with the given BGRA pixels
// (bottom row first) and AND mask rows.
std::vector<unsigned char> tiny_ico(const std::array<uint32_t, 4>& bgra_bottom_up,
                                    std::array<uint8_t, 2> mask_rows_bottom_up,
                                    uint16_t bits = 32) {
  std::vector<unsigned char> out;
  auto u16 = [&](uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
  };
  const uint32_t image_size = 40 + 16 + 8;
  u16(0), u16(1), u16(1);
  out.push_back(2), out.push_back(2), out.push_back(0), out.push_back(0);
  u16(1), u16(32), u32(image_size), u32(22);
  u32(40), u32(2), u32(4), u16(1), u16(bits), u32(0), u32(16), u32(0), u32(0), u32(0), u32(0);
  for (uint32_t pixel : bgra_bottom_up) u32(pixel);
  for (uint8_t row : mask_rows_bottom_up) u32(row);
  return out;
}

TEST(DecodeIcoImage, SwapsToRgbaAndFlipsRows) {
  // Bottom row: blue, green; top row: red, white; all with alpha.
  const auto ico = tiny_ico({0xFF0000FF, 0x8000FF00, 0xFFFF0000, 0x40FFFFFF}, {0, 0});
  Result<RgbaImage> image = decode_ico_image(ico, 2);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  const std::vector<uint8_t> expected{
      0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x40,  // top row: red, white
      0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x80,  // bottom row: blue, green
  };
  EXPECT_EQ(image->pixels, expected);
}

TEST(DecodeIcoImage, TakesTransparencyFromTheMaskWhenNoPixelHasAlpha) {
  // Mask bit set (transparent) for the left pixel of the bottom row only.
  const auto ico = tiny_ico({0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF}, {0x80, 0x00});
  Result<RgbaImage> image = decode_ico_image(ico, 2);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels[3], 255);
  EXPECT_EQ(image->pixels[7], 255);
  EXPECT_EQ(image->pixels[11], 0);
  EXPECT_EQ(image->pixels[15], 255);
}

TEST(DecodeIcoImage, RefusesBadInput) {
  EXPECT_EQ(decode_ico_image(tiny_ico({}, {}, 1), 2).error().message(),
            "monochrome icons are not supported");
  auto truncated = tiny_ico({}, {});
  truncated.resize(truncated.size() - 3);
  EXPECT_FALSE(decode_ico_image(truncated, 2).has_value());
  EXPECT_FALSE(decode_ico_image(std::vector<unsigned char>{1, 2, 3}, 2).has_value());
  EXPECT_FALSE(decode_ico_image(embedded::icon_ico().first(100), 32).has_value());
}

}  // namespace
}  // namespace velmora
