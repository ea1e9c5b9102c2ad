// Still decoders on the OpenGL device: the scaled JPEG header, plane textures padded to whole MCUs,
// grey and CMYK pictures, warnings of a file cut short, HEIF and its file-type check.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeTextureGL.h"
#include "zeapi/gfx/image/zeHEIC.h"
#include "zeapi/gfx/image/zeJPG.h"

namespace {

class GLStillDecodeTest : public GLTest {
 protected:
  std::string Make(const std::string& name, const std::string& convertArgs) {
    const std::string path = (dir / name).string();
    const tavtest::CommandResult made = tavtest::RunCommand("convert " + convertArgs + " " + path + " 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return path;
  }
  tavtest::ScratchDir dir;
};

TEST_F(GLStillDecodeTest, ScaledHeaderAndPlanesPaddedToWholeMcus) {
  const std::string path = Make("big.jpg", "-size 4000x3000 xc:#808080 -type TrueColor -sampling-factor 2x2 -quality 50");
  struct Case {
    int maxW, maxH;
    bool allowScale;
    int outW, outH;
  };
  const Case cases[] = {
      {1920, 1080, true, 1000, 750},   // factor min(1080*8/3000, 1920*8/4000) = 2
      {1920, 1080, false, 4000, 3000},
      {3999, 3000, true, 3500, 2625},  // just above the maximum: 7/8
      {500, 375, true, 500, 375},      // eight times too large: 1/8
      {100, 100, true, 500, 375},      // factor held at 1
      {4000, 3000, true, 4000, 3000},
  };
  for (const Case& c : cases) {
    zeFile file(path, std::ios::in | std::ios::binary);
    zeJPG jpeg(device.get(), &file, c.maxW, c.maxH);
    int w = 0, h = 0, ow = 0, oh = 0;
    ASSERT_TRUE(jpeg.ReadHeader(&w, &h, &ow, &oh, c.allowScale));
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);
    EXPECT_EQ(ow, c.outW) << c.maxW << "x" << c.maxH;
    EXPECT_EQ(oh, c.outH) << c.maxW << "x" << c.maxH;
  }
  zeFile file(path, std::ios::in | std::ios::binary);
  zeJPG jpeg(device.get(), &file, 1920, 1080);
  int w = 0, h = 0, ow = 0, oh = 0;
  ASSERT_TRUE(jpeg.ReadHeader(&w, &h, &ow, &oh, true));
  EXPECT_EQ(jpeg.paddedWidth, 1008);
  EXPECT_EQ(jpeg.paddedHeight, 752);
  uploadProps props;
  ASSERT_TRUE(jpeg.DecodeBody(&props));
  EXPECT_EQ(props.planeCount, 3);
  EXPECT_EQ(props.formatKind, kUploadKindPlanar);
  EXPECT_EQ(props.formatCode, kUploadPlain8);
  EXPECT_EQ(props.chromaWidthScale, 0.5f);
  EXPECT_EQ(props.chromaHeightScale, 0.5f);
  EXPECT_TRUE(props.fullRange);
  EXPECT_EQ(props.colorProfile, 0);
  const int sizes[3][2] = {{1008, 752}, {512, 384}, {512, 384}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(jpeg.planeTextures[i], nullptr);
    EXPECT_EQ(jpeg.planeTextures[i]->desc.width, sizes[i][0]) << i;
    EXPECT_EQ(jpeg.planeTextures[i]->desc.height, sizes[i][1]) << i;
    EXPECT_EQ(jpeg.planeTextures[i]->desc.format, texturePixelFormatR8);
    EXPECT_EQ(jpeg.planeTextures[i]->GetWriteState(), kWriteReady) << "unlocked for upload";
  }
  // The grey picture decoded as grey samples (full range 128 or so) in the luma plane.
  EXPECT_NEAR(jpeg.planeTextures[0]->desc.buffer[500 * 1008 + 500], 128, 3);
  jpeg.BindPlanes();
  EXPECT_EQ(jpeg.planeTextures[0]->GetWriteState(), kWriteIdle) << "binding uploads";
  jpeg.UnbindPlanes();
}

// With the device's cache on, the next picture of one size is decoded into the last one's plane
// textures (their GL storage and CPU copy), and it is the new picture that reaches the GPU.
TEST_F(GLStillDecodeTest, APictureOfTheSameSizeReusesThePlaneTextures) {
  device->SetTextureCacheSizeMB(64);
  struct Planes {
    uint32_t names[3];
    const uint8_t* buffers[3];
    int luma;  // read back from the GPU
  };
  auto decode = [&](const std::string& path) {
    Planes planes{};
    zeFile file(path, std::ios::in | std::ios::binary);
    zeJPG jpeg(device.get(), &file, 16384, 16384);
    int w = 0, h = 0, ow = 0, oh = 0;
    uploadProps props;
    EXPECT_TRUE(jpeg.ReadHeader(&w, &h, &ow, &oh, false));
    EXPECT_TRUE(jpeg.DecodeBody(&props));
    for (int i = 0; i < 3; ++i) {
      planes.names[i] = static_cast<zeTextureGL*>(jpeg.planeTextures[i])->GetName();
      planes.buffers[i] = jpeg.planeTextures[i]->desc.buffer;
    }
    planes.luma = jpeg.planeTextures[0]->ReadLock()[10 * 64 + 10];
    jpeg.planeTextures[0]->ReadUnlock();
    return planes;
  };
  const Planes dark = decode(Make("dark.jpg", "-size 64x48 xc:#404040 -type TrueColor -sampling-factor 2x2"));
  const Planes light = decode(Make("light.jpg", "-size 64x48 xc:#C0C0C0 -type TrueColor -sampling-factor 2x2"));
  EXPECT_NEAR(dark.luma, 0x40, 3);
  EXPECT_NEAR(light.luma, 0xC0, 3) << "the new picture is uploaded into the reused storage";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(light.names[i], dark.names[i]) << i;
    EXPECT_EQ(light.buffers[i], dark.buffers[i]) << i;
  }
  EXPECT_EQ(device->textureCache.GetHits(), 3);
  device->SetTextureCacheSizeMB(0);
  device->EmptyTextureCache();
}

TEST_F(GLStillDecodeTest, GreyCmykAndCutFiles) {
  struct Case {
    const char* name;
    const char* args;
    int kind, planes, textureFormat;
  };
  const Case cases[] = {
      {"grey.jpg", "-size 40x24 gradient: -colorspace Gray", kUploadKindLuma, 1, texturePixelFormatR8},
      {"cmyk.jpg", "-size 41x23 xc:red -colorspace CMYK", kUploadKindRGB, 1, texturePixelFormatBGRA},
  };
  for (const Case& c : cases) {
    const std::string path = Make(c.name, c.args);
    zeFile file(path, std::ios::in | std::ios::binary);
    zeJPG jpeg(device.get(), &file, 16384, 16384);
    int w = 0, h = 0, ow = 0, oh = 0;
    ASSERT_TRUE(jpeg.ReadHeader(&w, &h, &ow, &oh, true));
    uploadProps props;
    ASSERT_TRUE(jpeg.DecodeBody(&props)) << c.name;
    EXPECT_EQ(props.formatKind, c.kind) << c.name;
    EXPECT_EQ(props.planeCount, c.planes);
    EXPECT_EQ(jpeg.planeTextures[0]->desc.format, c.textureFormat);
    EXPECT_EQ(jpeg.planeTextures[1], nullptr);
    if (c.textureFormat == texturePixelFormatBGRA) {
      // Rows as wide as the padded picture; the inks turned into red, in BGRA order.
      EXPECT_EQ(jpeg.planeTextures[0]->desc.pitch, jpeg.paddedWidth * 4);
      const uint8_t* pixel = jpeg.planeTextures[0]->desc.buffer;
      EXPECT_LE(pixel[0], 8);
      EXPECT_LE(pixel[1], 8);
      EXPECT_GE(pixel[2], 247);
      EXPECT_EQ(pixel[3], 255);
    }
  }
  // A file cut short still decodes, with a warning.
  const std::string whole = Make("whole.jpg", "-size 64x64 plasma:fractal -quality 80");
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path cut = dir.Write("cut.jpg", bytes.substr(0, bytes.size() * 2 / 3));
  LogCapture log;
  zeFile file(cut, std::ios::in | std::ios::binary);
  zeJPG jpeg(device.get(), &file, 16384, 16384);
  int w = 0, h = 0, ow = 0, oh = 0;
  ASSERT_TRUE(jpeg.ReadHeader(&w, &h, &ow, &oh, false));
  uploadProps props;
  EXPECT_TRUE(jpeg.DecodeBody(&props));
  EXPECT_EQ(log.Count(kMessageTypeError, "Non-fatal error in JPG decode: "), 1u);
  // Not a JPEG at all: the header read fails.
  const std::filesystem::path junk = dir.Write("junk.jpg", std::string(100, 'j'));
  zeFile junkFile(junk, std::ios::in | std::ios::binary);
  zeJPG none(device.get(), &junkFile, 16384, 16384);
  EXPECT_FALSE(none.ReadHeader(&w, &h, &ow, &oh, false));
}

TEST_F(GLStillDecodeTest, HeifFileTypeAndDecode) {
  const std::string png = Make("source.png", "-size 64x40 gradient:red-blue");
  const std::string heic = (dir / "picture.heic").string();
  ASSERT_EQ(tavtest::RunCommand("heif-enc -q 90 " + png + " -o " + heic + " 2>&1").exit_code, 0);
  std::ifstream in(heic, std::ios::binary);
  uint8_t head[12] = {};
  in.read(reinterpret_cast<char*>(head), 12);
  EXPECT_TRUE(zeHEIC::CheckFileType(head));
  const uint8_t png8[12] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
  EXPECT_FALSE(zeHEIC::CheckFileType(png8));
  zeFile file(heic, std::ios::in | std::ios::binary);
  zeHEIC heif(device.get(), &file, 0, 0);
  uploadProps props;
  int w = 0, h = 0, ow = 0, oh = 0;
  ASSERT_TRUE(heif.DecodeBody(&props, &w, &h, &ow, &oh));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(oh, 40);
  EXPECT_EQ(props.formatKind, kUploadKindRGB);
  EXPECT_EQ(props.formatCode, kUploadRGBA);
  EXPECT_EQ(heif.planeTextures[0]->desc.format, texturePixelFormatRGBA);
  LogCapture log;
  const std::filesystem::path junk = dir.Write("junk.heic", std::string(200, 'h'));
  zeFile junkFile(junk, std::ios::in | std::ios::binary);
  zeHEIC broken(device.get(), &junkFile, 0, 0);
  EXPECT_FALSE(broken.DecodeBody(&props, &w, &h, &ow, &oh));
  EXPECT_EQ(log.Count(kMessageTypeError, "Failed to read HEIF data from memory: "), 1u);
}

}  // namespace
