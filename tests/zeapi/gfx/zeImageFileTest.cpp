// Still-image files without a GPU: TGA, PNG and JPEG loading into a texture's descriptor, EXIF
// orientation, colour profile identification (against ImageMagick's reading of the same profiles),
// PNG encoding (pngcheck) and TGA saving (read back by PIL). Fixtures come from image_fixtures.py.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/image/zePNGDecompress.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ImageFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new tavtest::ScratchDir;
    const std::string script = std::string(ZE_TEST_DATA_DIR) + "/image_fixtures.py";
    const tavtest::CommandResult made = tavtest::RunCommand("/usr/bin/python3 " + script + " " + dir->path().string() + " 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::filesystem::path Fixture(const std::string& name) { return *dir / name; }

  // Loads a fixture into a texture of no device.
  int32_t Load(const std::string& name, zeTexture* texture, int* rotation = nullptr, uint16_t layout = 255,
               zeICCProfileInfo* profile = nullptr) {
    zeFile file(Fixture(name), std::ios::in | std::ios::binary);
    return texture->LoadImage(&file, rotation, layout, profile);
  }

  static tavtest::ScratchDir* dir;
};
tavtest::ScratchDir* ImageFileTest::dir = nullptr;

// The texture's pixels as RGBA rows.
Bytes AsRGBA(const zeTexture& texture) {
  const int n = texture.desc.pitch / texture.desc.width;
  Bytes rgba;
  for (int y = 0; y < texture.desc.height; ++y) {
    const uint8_t* row = texture.desc.buffer + static_cast<size_t>(y) * texture.desc.pitch;
    for (int x = 0; x < texture.desc.width; ++x) {
      rgba.insert(rgba.end(), row + x * n, row + x * n + 3);
      rgba.push_back(n == 4 ? row[x * n + 3] : 255);
    }
  }
  return rgba;
}

TEST_F(ImageFileTest, TgaFilesLoadAsPilReadsThem) {
  for (const char* kind : {"plain", "rle", "id", "top"}) {
    for (int depth : {16, 24, 32}) {
      const std::string name = kind + std::to_string(depth);
      SCOPED_TRACE(name);
      zeTexture texture(nullptr);
      ASSERT_EQ(Load(name + ".tga", &texture), 0);
      EXPECT_EQ(texture.desc.width, 5);
      EXPECT_EQ(texture.desc.height, 3);
      EXPECT_EQ(texture.desc.format, depth == 24 ? texturePixelFormatRGB : texturePixelFormatRGBA);
      // The 32-bit files' descriptors give 8 alpha bits.
      EXPECT_EQ(texture.desc.hasAlpha, depth == 32 ? 1 : 0);
      EXPECT_EQ(texture.desc.size, texture.desc.pitch * 3);
      EXPECT_EQ(texture.desc.access, textureAccessStream);
      EXPECT_EQ(texture.pixels, texture.desc.buffer);
      EXPECT_EQ(AsRGBA(texture), ReadAll(Fixture(name + ".rgba")));
    }
  }
}

TEST_F(ImageFileTest, TgaDepthsAndCutFilesAreRefused) {
  const int32_t undecodable = static_cast<int32_t>(0x80000002u);
  zeTexture texture(nullptr);
  EXPECT_EQ(Load("grey8.tga", &texture), undecodable);
  EXPECT_EQ(Load("cut24.tga", &texture), undecodable);
  EXPECT_EQ(texture.desc.buffer, nullptr);
  const std::filesystem::path empty = dir->Write("empty.tga", "");
  zeFile file(empty, std::ios::in | std::ios::binary);
  EXPECT_EQ(texture.LoadImage(&file, 255), static_cast<int32_t>(0x80000000u));
  // One 16-bit pixel of hi 0xFC, lo 0x00: pure red, opaque; a run of four copies.
  const std::string rle("\0\0\x0a\0\0\0\0\0\0\0\0\0\x04\0\x01\0\x10\0\x83\x00\xfc", 21);
  const std::filesystem::path red = dir->Write("red16.tga", rle);
  zeFile redFile(red, std::ios::in | std::ios::binary);
  ASSERT_EQ(texture.LoadImage(&redFile, 255), 0);
  EXPECT_EQ(AsRGBA(texture), (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
}

TEST_F(ImageFileTest, PngDecodesEightBitRgbAndRgbaOnly) {
  struct Case {
    const char* name;
    int kind;
  };
  for (const Case& c : {Case{"rgb.png", 5}, Case{"rgba.png", 6}}) {
    const Bytes file = ReadAll(Fixture(c.name));
    int w = 0, h = 0, rowBytes = 0, kind = 0;
    uint8_t* pixels =
        zePNGDecompress::Decompress(file.data(), static_cast<int>(file.size()), &w, &h, &rowBytes, &kind, nullptr);
    ASSERT_NE(pixels, nullptr) << c.name;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(rowBytes, w * (c.kind == 6 ? 4 : 3));
    // The fixture's picture: red x * 16, green y * 32, blue 128.
    const uint8_t* p = pixels + 3 * rowBytes + 5 * (rowBytes / w);
    EXPECT_EQ(p[0], 80);
    EXPECT_EQ(p[1], 96);
    EXPECT_EQ(p[2], 128);
    if (c.kind == 6) {
      EXPECT_EQ(p[3], 77);
    }
    std::free(pixels);
  }
  LogCapture log;
  for (const char* name : {"palette.png", "grey.png", "deep.png", "cut.png"}) {
    const Bytes file = ReadAll(Fixture(name));
    int w = 0, h = 0, rowBytes = 0, kind = 0;
    EXPECT_EQ(zePNGDecompress::Decompress(file.data(), static_cast<int>(file.size()), &w, &h, &rowBytes, &kind,
                                          nullptr),
              nullptr)
        << name;
  }
  EXPECT_EQ(log.Count(kMessageTypeError, "zePNGDecompress::Error during read_image"), 1u) << "the cut file only";
  // With libpng's reason: the reader ran out of bytes.
  EXPECT_EQ(log.Count(kMessageTypeError, "zePNGDecompress::Error during read_image: illegal data read"), 1u);
  zeTexture texture(nullptr);
  EXPECT_EQ(Load("grey.png", &texture), static_cast<int32_t>(0x80000002u));
  ASSERT_EQ(Load("rgba.png", &texture), 0);
  EXPECT_EQ(texture.desc.hasAlpha, 1);
  EXPECT_EQ(texture.desc.format, texturePixelFormatRGBA);
}

TEST_F(ImageFileTest, EncodedPngPassesPngcheckAndReadsBackIdentical) {
  Bytes rgba(7 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37);
  std::string png;
  ASSERT_TRUE(zePNGDecompress::EncodeRGBA(rgba.data(), 7, 3, [&](const std::string& bytes) { png = bytes; }));
  const std::filesystem::path path = dir->Write("encoded.png", png);
  const tavtest::CommandResult check = tavtest::RunCommand("pngcheck -v " + path.string() + " 2>&1");
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_NE(check.output.find("7 x 3 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check.output;
  int w = 0, h = 0, rowBytes = 0, kind = 0;
  uint8_t* back = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(png.data()), static_cast<int>(png.size()),
                                              &w, &h, &rowBytes, &kind, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Bytes(back, back + rgba.size()), rgba);
  std::free(back);
}

TEST_F(ImageFileTest, FailedEncodesGiveBackTheirMemory) {
  // A tall picture whose write fails at once: each encode holds height row pointers (32 KiB here)
  // when libpng bails out.
  const int height = 4096;
  Bytes rgba(static_cast<size_t>(height) * 4, 0x7F);
  int writes = 0;
  const auto failing = [&](const uint8_t*, size_t) { return ++writes < 0; };
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(zePNGDecompress::EncodeRGBAStream(rgba.data(), 1, height, failing));
  const size_t after = mallinfo2().uordblks;
  EXPECT_EQ(writes, 1000);
  EXPECT_LT(after, before + (4u << 20)) << "1000 failed encodes kept " << (after - before) << " bytes";
  std::string png;
  EXPECT_TRUE(zePNGDecompress::EncodeRGBA(rgba.data(), 1, height, [&](const std::string& bytes) { png = bytes; }));
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(ImageFileTest, ProfilesAreRecognisedByTheirDescription) {
  struct Case {
    const char* name;
    int expected;
  };
  const Case cases[] = {{"p3", 2}, {"adobe", 3}, {"ziv", 5}, {"p3blank", 4}, {"p3lower", 4}, {"srgb", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string magick =
        tavtest::RunCommand("identify -format '%[icc:description]' " + Fixture(std::string(c.name) + ".png").string())
            .output;
    // The PNG's iCCP chunk through the decoder; a value set before stays unless recognised.
    const Bytes png = ReadAll(Fixture(std::string(c.name) + ".png"));
    zeICCProfileInfo profile;
    profile.colorProfile = 4;
    int w = 0, h = 0, rowBytes = 0, kind = 0;
    uint8_t* pixels =
        zePNGDecompress::Decompress(png.data(), static_cast<int>(png.size()), &w, &h, &rowBytes, &kind, &profile);
    std::free(pixels);
    EXPECT_EQ(profile.colorProfile, c.expected);
    EXPECT_EQ(profile.Description(), magick);
    EXPECT_NE(profile.profile, nullptr);
    profile.Release();
    EXPECT_EQ(profile.profile, nullptr);
    EXPECT_EQ(profile.colorProfile, c.expected);
  }
  zeICCProfileInfo none;
  const uint8_t junk[200] = {1, 2, 3};
  EXPECT_FALSE(none.Identify(junk, sizeof(junk)));
  EXPECT_FALSE(none.Identify(nullptr, 0));
  EXPECT_EQ(none.colorProfile, 0);
}

TEST_F(ImageFileTest, JpegExifOrientationAndLayouts) {
  // A PNG's eXIf chunk turns it as the same EXIF data turns a JPEG.
  for (auto [value, degrees] : {std::pair{1, 0}, {3, 180}, {6, 90}, {8, 270}})
    for (const char* extension : {".jpg", ".png"}) {
      SCOPED_TRACE(std::to_string(value) + extension);
      zeTexture texture(nullptr);
      int rotation = -1;
      ASSERT_EQ(Load("orient" + std::to_string(value) + extension, &texture, &rotation), 0);
      EXPECT_EQ(rotation, degrees);
      EXPECT_EQ(texture.desc.format, texturePixelFormatRGB);
      EXPECT_EQ(texture.desc.pitch, 16 * 3);
    }
  // Any other layout describes RGBA, and the pixels are RGBA.
  zeTexture texture(nullptr);
  ASSERT_EQ(Load("orient1.jpg", &texture, nullptr, 10), 0);
  EXPECT_EQ(texture.desc.format, texturePixelFormatRGBA);
  EXPECT_EQ(texture.desc.hasAlpha, 1);
  EXPECT_EQ(texture.desc.pitch, 16 * 4);
  EXPECT_EQ(texture.desc.buffer[3], 255);
  // A grey JPEG with the natural layout is one channel.
  const std::filesystem::path grey = *dir / "grey.jpg";
  ASSERT_EQ(tavtest::RunCommand("convert -size 8x8 gradient: -colorspace Gray " + grey.string()).exit_code, 0);
  zeFile file(grey, std::ios::in | std::ios::binary);
  zeTexture greyTexture(nullptr);
  ASSERT_EQ(greyTexture.LoadImage(&file, 255), 0);
  EXPECT_EQ(greyTexture.desc.format, texturePixelFormatR8);
  EXPECT_EQ(greyTexture.desc.hasAlpha, 0);
}

// An animated WebP loads as its first frame, straight RGBA with its alpha, as PIL reads the picture
// the frame was made of (lossless).
TEST_F(ImageFileTest, AnimatedWebPLoadsItsFirstFrame) {
  zeTexture texture(nullptr);
  ASSERT_EQ(Load("animated.webp", &texture), 0);
  EXPECT_EQ(texture.desc.format, texturePixelFormatRGBA);
  EXPECT_EQ(texture.desc.hasAlpha, 1);
  EXPECT_EQ(texture.desc.pitch, texture.desc.width * 4);
  const std::string reference =
      tavtest::RunCommand(
          "/usr/bin/python3 -c \"import sys; from PIL import Image; "
          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
          Fixture("rgba.png").string() + "'")
          .output;
  const Bytes ours = AsRGBA(texture);
  EXPECT_EQ(std::string(ours.begin(), ours.end()), reference);
  const Bytes file = ReadAll(Fixture("animated.webp"));
  const std::filesystem::path cut = dir->Write("cut.webp", std::string(file.begin(), file.begin() + 40));
  zeFile cutFile(cut, std::ios::in | std::ios::binary);
  zeTexture none(nullptr);
  EXPECT_EQ(none.LoadImage(&cutFile, 255), static_cast<int32_t>(0x80000002u));
}

TEST_F(ImageFileTest, SavedTgaReadsBackInPilAlsoOverAnOldFile) {
  zeTexture texture(nullptr);
  Bytes bgra(4 * 2 * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 9 + 1);
  texture.desc.width = 4;
  texture.desc.height = 2;
  texture.desc.pitch = 16;
  texture.desc.size = 32;
  texture.desc.buffer = bgra.data();
  const std::filesystem::path path = dir->Write("saved.tga", std::string(4096, 'x'));
  ASSERT_EQ(texture.SaveTGA(path.string()), 0);
  texture.desc.buffer = nullptr;
  EXPECT_EQ(texture.SaveTGA(path.string()), -1) << "no pixels";
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 18u + 32u);
  EXPECT_EQ(file[16], 32);
  const tavtest::CommandResult pil = tavtest::RunCommand(
      "/usr/bin/python3 -c \"from PIL import Image; import sys; sys.stdout.write(Image.open('" + path.string() +
      "').convert('RGBA').tobytes().hex())\"");
  ASSERT_EQ(pil.exit_code, 0) << pil.output;
  // Rows are stored from the bottom, pixels as B, G, R, A.
  std::string expected;
  char hex[3];
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &bgra[static_cast<size_t>(y) * 16 + x * 4];
      for (int c : {2, 1, 0, 3}) {
        std::snprintf(hex, sizeof(hex), "%02x", p[c]);
        expected += hex;
      }
    }
  }
  EXPECT_EQ(pil.output, expected);
}

}  // namespace
