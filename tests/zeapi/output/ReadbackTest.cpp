// The readback conversion on the OpenGL device against FFmpeg's own RGB to BT.709 4:2:2, and the
// interlaced weave of two ring frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ReadbackOutput : public zeBaseOutput {
 public:
  explicit ReadbackOutput(int32_t type) {
    outputType_ = type;
    SetBufferFormat(1);
  }
};

constexpr int kWidth = 96, kHeight = 54;

class ReadbackTest : public GLTest {
 protected:

  void Prepare(ReadbackOutput& output, zeIOFieldDominance dominance) {
    output.AddMode(kWidth, kHeight, 25.0f, dominance);
    output.SetMode(0);
    output.Bind(device.get(), nullptr, 0);
    output.SetOutputSize(kWidth, kHeight);
    renderTextureDesc record;
    record.desc = Describe(kWidth / 2, kHeight, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    target = zeRenderTexture::Alloc(device.get(), &record, "test", 0);
    textureDesc desc = Describe(kWidth / 2, kHeight, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    readback = device->CreateTexture(&desc, 0, "test", 0);
    output.SetReadbackTarget(target);
  }
  void Release(ReadbackOutput& output) {
    output.ReleaseResources();
    output.FlushDiscardRenderTextureList();
    delete output.GetStrip();
    delete readback;
    delete target;
  }
  // Renders one frame of the picture (RGBA rows from the top) into the ring and publishes it.
  void Publish(ReadbackOutput& output, const Bytes& rgba, int frame) {
    textureDesc desc = Describe(kWidth, kHeight, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "test", 1));
    ASSERT_TRUE(output.StartRender(0, zeCOLOR{}, true, frame, "test"));
    uint32_t program = 0;
    ASSERT_EQ(device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false), 0);
    device->BindTexture(picture.get(), 0, textureShaderPath3);
    picture->DrawFullScreen();
    output.FinishRender(0, 0.0);
  }
  // The 4:2:2 bytes, rows from the top as the ring holds them.
  Bytes ReadUYVY() {
    const uint8_t* pixels = readback->ReadLock();
    Bytes copy(pixels, pixels + kWidth * 2 * kHeight);
    readback->ReadUnlock();
    return copy;
  }

  zeRenderTexture* target = nullptr;
  zeTexture* readback = nullptr;
};

Bytes Smooth() {
  Bytes rgba(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(20 + x * 2);
      p[1] = static_cast<uint8_t>(230 - y * 3);
      p[2] = static_cast<uint8_t>(60 + (x + y));
      p[3] = 255;
    }
  }
  return rgba;
}

TEST_F(ReadbackTest, ProgressiveConversionMatchesFfmpegBt709LimitedRange) {
  ReadbackOutput output(kOutputTypeSDI);
  Prepare(output, kFieldProgressive);
  ASSERT_TRUE(output.IsYUV2());
  const Bytes picture = Smooth();
  Publish(output, picture, 0);
  output.ReadbackRender(readback);
  EXPECT_EQ(output.GetPendingCount(), 0);
  EXPECT_EQ(readback->desc.isYUV2, 1);
  const Bytes ours = ReadUYVY();

  tavtest::ScratchDir dir;
  const std::string in = dir.path().string() + "/in.rgba", out = dir.path().string() + "/out.uyvy";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), picture.size());
  const auto run = tavtest::RunCommand(
      "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
      " -i " + in + " -vf scale=out_color_matrix=bt709:out_range=tv,format=uyvy422 -f rawvideo " + out);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::ifstream file(out, std::ios::binary);
  const Bytes theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(theirs.size(), ours.size());
  int worstLuma = 0, worstChroma = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int difference = std::abs(ours[i] - theirs[i]);
    (i % 2 == 1 ? worstLuma : worstChroma) = std::max(i % 2 == 1 ? worstLuma : worstChroma, difference);
  }
  EXPECT_LE(worstLuma, 1);
  EXPECT_LE(worstChroma, 2);
  Release(output);
}

TEST_F(ReadbackTest, NothingDueClearsToVideoBlackAndTakesNoFrame) {
  ReadbackOutput output(kOutputTypeSDI);
  Prepare(output, kFieldProgressive);
  output.SetNumFramesOfDelay(1);
  Publish(output, Smooth(), 0);
  output.ReadbackRender(readback);
  EXPECT_EQ(output.GetPendingCount(), 1);
  const Bytes black = ReadUYVY();
  for (size_t i = 0; i < black.size(); ++i) ASSERT_EQ(black[i], i % 2 == 1 ? 16 : 128) << i;
  Release(output);
}

// Two frames of flat grey levels woven row by row; the SDI mode with lower field first puts the
// second frame on the even rows.
TEST_F(ReadbackTest, InterlacedReadbackTakesTwoFramesInFieldOrder) {
  struct Case {
    zeIOFieldDominance dominance;
    uint8_t evenRows, oddRows;
  };
  const Case cases[] = {{kFieldUpperFirst, 50, 200}, {kFieldLowerFirst, 200, 50}};
  for (const Case& c : cases) {
    ReadbackOutput output(kOutputTypeSDI);
    Prepare(output, c.dominance);
    Bytes first(kWidth * kHeight * 4, 50), second(kWidth * kHeight * 4, 200);
    Publish(output, first, 1);
    Publish(output, second, 2);
    output.ReadbackRender(readback);
    EXPECT_EQ(output.GetPendingCount(), 0);
    const Bytes woven = ReadUYVY();
    auto luma = [&](uint8_t grey) { return static_cast<int>(16 + 219 * grey / 255.0 + 0.5); };
    for (int row = 0; row < kHeight; ++row) {
      const int expected = luma(row % 2 == 0 ? c.evenRows : c.oddRows);
      EXPECT_NEAR(woven[row * kWidth * 2 + 1], expected, 1) << row << " " << c.dominance;
    }
    Release(output);
  }
}

}  // namespace
