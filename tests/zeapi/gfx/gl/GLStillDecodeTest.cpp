// Still decoders on the OpenGL device: the scaled JPEG header, plane textures padded to whole MCUs,
// grey, CMYK and RGB pictures, warnings of a file cut short, damaged files that leave their planes
// as they were filled, HEIF and its file-type check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "support/Command.h"
#include "support/DamagedJpegs.h"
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
  // The decoder after its header and body, null where either fails; the decoded size in *ow, *oh.
  std::unique_ptr<zeJPG> Decode(const std::string& path, int maxW, int maxH, bool allowScale, int* ow,
                                int* oh, uploadProps* props) {
    zeFile file(path, std::ios::in | std::ios::binary);
    auto jpeg = std::make_unique<zeJPG>(device.get(), &file, maxW, maxH);
    int w = 0, h = 0;
    if (!jpeg->ReadHeader(&w, &h, ow, oh, allowScale) || !jpeg->DecodeBody(props)) return nullptr;
    return jpeg;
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

// A picture stored as red, green and blue (an Adobe marker saying "no transform") is its own
// components, not luma and chroma: one BGRA plane holding djpeg's pixels, at full size and at the
// player's reduced scale.
TEST_F(GLStillDecodeTest, RgbPicturesDecodeToTheirOwnColours) {
  struct Case {
    const char* name;
    const char* cjpeg;
    int maxW, maxH;
    const char* djpegScale;
  };
  const Case cases[] = {
      {"rgb.jpg", "-rgb", 16384, 16384, "1/1"},
      {"rgb420.jpg", "-rgb -sample 2x2", 16384, 16384, "1/1"},
      {"rgbscaled.jpg", "-rgb", 20, 40, "3/8"},  // factor min(40*8/40, 20*8/41) = 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    const std::string ppm = path + ".ppm";
    ASSERT_EQ(tavtest::RunCommand("convert -size 41x40 gradient:#2040E0-#E0A010 -depth 8 ppm:- | cjpeg " +
                                  std::string(c.cjpeg) + " -quality 95 > " + path + " && djpeg -scale " +
                                  c.djpegScale + " -ppm " + path + " > " + ppm)
                  .exit_code,
              0);
    int ow = 0, oh = 0;
    uploadProps props;
    const std::unique_ptr<zeJPG> decoded = Decode(path, c.maxW, c.maxH, true, &ow, &oh, &props);
    ASSERT_NE(decoded, nullptr);
    const zeJPG& jpeg = *decoded;
    EXPECT_EQ(props.formatKind, kUploadKindRGB);
    EXPECT_EQ(props.formatCode, kUploadRGBX);
    EXPECT_EQ(props.planeCount, 1);
    EXPECT_EQ(jpeg.planeCount, 1);
    ASSERT_NE(jpeg.planeTextures[0], nullptr);
    EXPECT_EQ(jpeg.planeTextures[0]->desc.format, texturePixelFormatBGRA);
    EXPECT_EQ(jpeg.planeTextures[1], nullptr);
    // djpeg's reading: "P6 W H 255" and the rows.
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, top = 0;
    in >> magic >> pw >> ph >> top;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(pw, ow);
    ASSERT_EQ(ph, oh);
    std::vector<uint8_t> theirs(static_cast<size_t>(pw) * ph * 3);
    in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
    const uint8_t* ours = jpeg.planeTextures[0]->desc.buffer;
    const int pitch = jpeg.planeTextures[0]->desc.pitch;
    int largest = 0;
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        const uint8_t* bgra = ours + static_cast<size_t>(y) * pitch + x * 4;
        const uint8_t* rgb = &theirs[(static_cast<size_t>(y) * ow + x) * 3];
        for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(bgra[2 - k] - rgb[k]));
      }
    }
    EXPECT_LE(largest, 2);
  }
}

// A 4:1:1 picture is never decoded below 2/8, where TurboJPEG reads past its own row buffer; other
// subsamplings still go down to 1/8.
TEST_F(GLStillDecodeTest, FourOneOnePicturesStopAtTwoEighths) {
  struct Case {
    const char* sample;
    int maxW, maxH;
    int outW, outH;
  };
  const Case cases[] = {
      {"4x1,1x1,1x1", 100, 128, 2, 256},  // 1/8 asked for: 2/8
      {"4x1,1x1,1x1", 100, 255, 2, 256},  // the last height that asks for 1/8
      {"4x1,1x1,1x1", 100, 256, 2, 256},  // 2/8 asked for
      {"4x1,1x1,1x1", 100, 384, 3, 384},  // 3/8
      {"2x2,1x1,1x1", 100, 128, 1, 128},  // 4:2:0 at 1/8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " within " + std::to_string(c.maxW) + "x" + std::to_string(c.maxH));
    const std::string path = (dir / "narrow.jpg").string();
    ASSERT_EQ(tavtest::RunCommand("convert -size 8x1024 xc:#808080 -depth 8 ppm:- | cjpeg -sample " +
                                  std::string(c.sample) + " > " + path)
                  .exit_code,
              0);
    int ow = 0, oh = 0;
    uploadProps props;
    const std::unique_ptr<zeJPG> jpeg = Decode(path, c.maxW, c.maxH, true, &ow, &oh, &props);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(ow, c.outW);
    EXPECT_EQ(oh, c.outH);
    EXPECT_NEAR(jpeg->planeTextures[0]->desc.buffer[0], 128, 3) << "the picture is decoded";
  }
}

// A file whose decode stops part way (cut in a later scan's header, where TurboJPEG's error follows
// its warning about the file's end, or half way) leaves its planes as they were filled: the same
// bytes whatever picture the texture cache's planes held before it. The next picture decodes into
// the same planes as usual.
TEST_F(GLStillDecodeTest, DamagedFilesLeaveNoOldMemoryInTheirPlanes) {
  device->SetTextureCacheSizeMB(64);
  for (const tavtest::JpegDamage& c : tavtest::kJpegDamages) {
    SCOPED_TRACE(c.name);
    auto make = [&](const std::string& name, const std::string& source) {
      const std::string bytes = tavtest::MakeJpeg(c, "21x37", source, (dir / name).string());
      EXPECT_FALSE(bytes.empty()) << name;
      return bytes;
    };
    const std::string whole = make("whole.jpg", "gradient:#3060C0-#C08020");
    const std::string cut = tavtest::CutJpeg(c, whole);
    ASSERT_FALSE(cut.empty()) << "no such scan";
    const std::filesystem::path damaged = dir.Write("damaged.jpg", cut);
    struct Decoded {
      std::vector<std::string> planes;
      std::vector<const uint8_t*> buffers;
      bool ok = false;
    };
    auto decode = [&](const std::filesystem::path& path) {
      Decoded out;
      int ow = 0, oh = 0;
      uploadProps props;
      const std::unique_ptr<zeJPG> jpeg = Decode(path.string(), 16384, 16384, false, &ow, &oh, &props);
      out.ok = jpeg != nullptr;
      for (int i = 0; out.ok && i < jpeg->planeCount; ++i) {
        const textureDesc& desc = jpeg->planeTextures[i]->desc;
        out.planes.emplace_back(reinterpret_cast<const char*>(desc.buffer), static_cast<size_t>(desc.size));
        out.buffers.push_back(desc.buffer);
      }
      return out;
    };
    make("white.jpg", "xc:white");
    make("black.jpg", "xc:black");
    const Decoded white = decode(dir / "white.jpg");
    const Decoded afterWhite = decode(damaged);
    const Decoded black = decode(dir / "black.jpg");
    const Decoded afterBlack = decode(damaged);
    ASSERT_TRUE(white.ok && black.ok);
    EXPECT_EQ(afterBlack.ok, c.shown);
    ASSERT_EQ(afterWhite.ok, c.shown);
    if (c.shown) {
      EXPECT_EQ(afterWhite.buffers, white.buffers)
          << "the damaged file is decoded into the white picture's planes";
      EXPECT_EQ(afterBlack.buffers, black.buffers);
    }
    ASSERT_EQ(afterWhite.planes.size(), afterBlack.planes.size());
    for (size_t i = 0; c.shown && i < afterWhite.planes.size(); ++i)
      EXPECT_TRUE(afterWhite.planes[i] == afterBlack.planes[i])
          << "plane " << i << " holds the last picture's bytes";
    // What follows: the whole picture into the same planes, as it decodes into new ones.
    const Decoded next = decode(dir / "whole.jpg");
    device->SetTextureCacheSizeMB(0);
    device->EmptyTextureCache();
    const Decoded fresh = decode(dir / "whole.jpg");
    device->SetTextureCacheSizeMB(64);
    ASSERT_TRUE(next.ok && fresh.ok);
    EXPECT_EQ(next.buffers, black.buffers);
    EXPECT_TRUE(next.planes == fresh.planes);
  }
  device->SetTextureCacheSizeMB(0);
  device->EmptyTextureCache();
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
