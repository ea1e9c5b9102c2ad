// The input renderer on OpenGL: a frame in each of the six pixel formats, and an interlaced one,
// converted on its upload thread equals ffmpeg's conversion of the same bytes; without signal the
// 64 x 64 transparent picture; one request number gives one picture; the ring drops a third frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/input/zeBaseAVInput.h"
#include "zeapi/input/zeInputRendererGL.h"

namespace {

constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 90;

zeGLContextObj* BaseContext() {
  static zeGLContextObj* base = CreateBaseContext();
  return base;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// PSNR over all four channels of two RGBA pictures, as ffmpeg's filter counts it.
double Psnr(const std::string& ours, const std::string& reference) {
  if (ours.size() != reference.size() || ours.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const double d = static_cast<unsigned char>(ours[i]) - static_cast<double>(static_cast<unsigned char>(reference[i]));
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(ours.size());
  return mse == 0.0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class InputRendererGL : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BaseContext(), nullptr) << "no OpenGL context on EGL";
    context_ = CloneContext(BaseContext());
    MakeContextCurrent(context_);
    device_.reset(static_cast<zeGfxDeviceGL*>(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, 64, 64, context_)));
    renderer_ = std::make_unique<zeInputRendererGL>(device_.get());
    input_.SetName("Test input");
  }
  void TearDown() override {
    renderer_->SetVideoInput(nullptr);
    renderer_->ReleaseGpuObjects();
    renderer_.reset();
    device_.reset();
    MakeContextCurrent(nullptr);
    DestroyContext(context_);
  }

  // The picture of the request as R,G,B,A bytes, read on the render thread's context.
  std::string Picture(int request, int* width = nullptr, int* height = nullptr) {
    int w = 0, h = 0;
    zeTexture* texture = renderer_->GetVideoTexture(request, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    if (texture == nullptr) return {};
    const uint8_t* bgra = texture->ReadLock();
    if (bgra == nullptr) return {};
    std::string rgba(static_cast<size_t>(w) * h * 4, '\0');
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = static_cast<char>(bgra[i + 2]), rgba[i + 1] = static_cast<char>(bgra[i + 1]);
      rgba[i + 2] = static_cast<char>(bgra[i]), rgba[i + 3] = static_cast<char>(bgra[i + 3]);
    }
    texture->ReadUnlock();
    return rgba;
  }
  void Submit(const std::string& bytes, int stride, zeIOPixelFormat format) {
    input_.SubmitVideoFrame(reinterpret_cast<const uint8_t*>(bytes.data()), kPictureWidth, kPictureHeight, stride, format, 0, false);
    // Work queued behind the frame runs once the frame is converted.
    ASSERT_TRUE(renderer_->RunOnUploadThread([](zeGfxDevice*) {}));
  }

  zeGLContextObj* context_ = nullptr;
  std::unique_ptr<zeGfxDeviceGL> device_;
  std::unique_ptr<zeInputRendererGL> renderer_;
  zeBaseAVInput input_{kInputAirPlay};
};

struct FormatCase {
  zeIOPixelFormat format;
  int bytesPerPixel;
  const char* raw;        // ffmpeg's name of the bytes
  const char* reference;  // the graph from the source to ffmpeg's premultiplied RGBA
  zeIOFieldDominance dominance;
  bool secondField = false;  // the next even request's picture
};

TEST_F(InputRendererGL, EveryPixelFormatMatchesFfmpeg) {
  const std::string convert = "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,"
                              "format=rgba,premultiply=inplace=1,format=rgba";
  const FormatCase cases[] = {
      {kPixelYUY2, 2, "yuyv422", "format=yuyv422,", kFieldProgressive},
      {kPixelUYVY, 2, "uyvy422", "format=uyvy422,", kFieldProgressive},
      {kPixelRGB24, 3, "rgb24", "format=rgb24,", kFieldProgressive},
      {kPixelRGBA32, 4, "bgra", "format=bgra,", kFieldProgressive},
      {kPixelBGRA32, 4, "rgba", "format=rgba,", kFieldProgressive},
      {kPixelYUVA, 2, "uyvy422", "", kFieldProgressive},
      {kPixelYUY2, 2, "yuyv422", "format=yuyv422,scale=w=iw:h=ih*2:flags=neighbor,", kFieldUpperFirst},
      {kPixelUYVY, 2, "uyvy422", "format=uyvy422,scale=w=iw:h=ih*2:flags=neighbor,", kFieldUpperFirst, true},
  };
  tavtest::ScratchDir dir;
  const int count = static_cast<int>(std::size(cases));
  // Gradients with a moving alpha (geq) so the alpha formats carry one.
  std::string graph = "[0]format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='64+X',split=" + std::to_string(count);
  for (int i = 0; i < count; ++i) graph += "[s" + std::to_string(i) + "]";
  std::string outputs;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i), raw = (dir / ("raw" + n)).string(), ref = (dir / ("ref" + n)).string();
    const FormatCase& c = cases[i];
    if (c.format == kPixelYUVA) {
      // A UYVY plane and then the alpha plane; the reference merges the same two.
      graph += ";[s" + n + "]split[a" + n + "][b" + n + "];[a" + n + "]format=uyvy422,split[raw" + n + "][y" + n +
               "];[b" + n + "]format=rgba,alphaextract,format=gray,split[alpha" + n + "][m" + n + "];[y" + n +
               "]format=yuva422p[ya" + n + "];[ya" + n + "][m" + n + "]alphamerge," + convert + "[ref" + n + "]";
      outputs += " -map [raw" + n + "] -f rawvideo " + raw + " -map [alpha" + n + "] -f rawvideo " + raw + "a";
    } else {
      const std::string field =
          c.dominance == kFieldProgressive ? "" : (c.secondField ? "field=type=bottom," : "field=type=top,");
      graph += ";[s" + n + "]format=" + c.raw + ",split[raw" + n + "][in" + n + "];[in" + n + "]" + field +
               c.reference + convert + "[ref" + n + "]";
      outputs += " -map [raw" + n + "] -f rawvideo " + raw;
    }
    outputs += " -map [ref" + n + "] -f rawvideo " + ref;
  }
  const tavtest::CommandResult ffmpeg =
      tavtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i gradients=s=" + std::to_string(kPictureWidth) + "x" +
                          std::to_string(kPictureHeight) + ":seed=7:r=1:d=1 -filter_complex \"" + graph + "\"" + outputs +
                          " 2>&1");
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.output;

  int request = 1;
  for (int i = 0; i < count; ++i) {
    const FormatCase& c = cases[i];
    SCOPED_TRACE(std::string(c.raw) + " as format " + std::to_string(c.format));
    const std::string n = std::to_string(i);
    std::string bytes = ReadFile((dir / ("raw" + n)).string());
    if (c.format == kPixelYUVA) bytes += ReadFile((dir / ("raw" + n + "a")).string());
    input_.UpdateActiveMode(kPictureWidth, kPictureHeight, 30.0f, c.dominance);
    renderer_->SetVideoInput(&input_);
    Submit(bytes, kPictureWidth * c.bytesPerPixel, c.format);
    int w = 0, h = 0;
    // An odd request shows the frame (its first field when interlaced).
    std::string picture = Picture(request, &w, &h);
    if (c.secondField) picture = Picture(request + 1, &w, &h);
    request += 2;
    EXPECT_EQ(w, kPictureWidth);
    EXPECT_EQ(h, kPictureHeight);
    EXPECT_GE(Psnr(picture, ReadFile((dir / ("ref" + n)).string())), 40.0);
    renderer_->SetVideoInput(nullptr);
  }
}

TEST_F(InputRendererGL, WithoutSignalTheTransparentPlaceholderShows) {
  int w = 0, h = 0;
  EXPECT_EQ(Picture(1, &w, &h), std::string(64 * 64 * 4, '\0')) << "no input";
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  renderer_->SetVideoInput(&input_);
  input_.SetHasSignal(false);
  EXPECT_EQ(Picture(3, &w, &h), std::string(64 * 64 * 4, '\0'));
  EXPECT_EQ(w, 64);
}

TEST_F(InputRendererGL, ARequestGivesOnePictureAndTheRingKeepsTwoFrames) {
  input_.UpdateActiveMode(kPictureWidth, kPictureHeight, 30.0f, kFieldProgressive);
  renderer_->SetVideoInput(&input_);
  const std::string bytes(static_cast<size_t>(kPictureWidth) * 4 * kPictureHeight, '\x40');
  for (int n = 0; n < 3; ++n) Submit(bytes, kPictureWidth * 4, kPixelBGRA32);
  EXPECT_EQ(renderer_->ConvertedFrames(), 2) << "a third frame while two wait is dropped";
  EXPECT_EQ(renderer_->ReadyCount(), 2);
  int w = 0, h = 0;
  zeTexture* first = renderer_->GetVideoTexture(1, &w, &h);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(renderer_->GetVideoTexture(1, &w, &h), first) << "the same request converts and takes nothing";
  EXPECT_EQ(renderer_->ReadyCount(), 1);
  zeTexture* second = renderer_->GetVideoTexture(2, &w, &h);
  EXPECT_NE(second, first);
  EXPECT_EQ(renderer_->ReadyCount(), 0);
  EXPECT_EQ(renderer_->GetVideoTexture(3, &w, &h), second) << "with no new frame the last one shows again";
}

// Opaque grey B,G,R,A pixels of one level.
std::string OpaqueGrey(int width, int height, unsigned char level) {
  std::string bytes(static_cast<size_t>(width) * 4 * height, static_cast<char>(level));
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = '\xFF';
  return bytes;
}

// A new shape replaces the conversion's target while the render thread shows a picture of the old
// one: that picture stays whole until a picture of the new shape is taken (it was freed at once).
TEST_F(InputRendererGL, ThePictureShownOutlivesAChangeOfShape) {
  input_.UpdateActiveMode(kPictureWidth, kPictureHeight, 30.0f, kFieldProgressive);
  renderer_->SetVideoInput(&input_);
  Submit(OpaqueGrey(kPictureWidth, kPictureHeight, 0x40), kPictureWidth * 4, kPixelBGRA32);
  int w = 0, h = 0;
  const std::string first = Picture(1, &w, &h);
  ASSERT_EQ(w, kPictureWidth);
  ASSERT_EQ(static_cast<unsigned char>(first[0]), 0x40);
  constexpr int kWide = kPictureWidth * 2;
  const std::string wideBytes = OpaqueGrey(kWide, kPictureHeight, 0x80);
  input_.SubmitVideoFrame(reinterpret_cast<const uint8_t*>(wideBytes.data()), kWide, kPictureHeight, kWide * 4,
                          kPixelBGRA32, 0, false);
  ASSERT_TRUE(renderer_->RunOnUploadThread([](zeGfxDevice*) {}));
  EXPECT_EQ(Picture(1, &w, &h), first) << "the same request shows the old picture, still whole";
  EXPECT_EQ(w, kPictureWidth);
  const std::string wide = Picture(2, &w, &h);
  EXPECT_EQ(w, kWide);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(static_cast<unsigned char>(wide[0]), 0x80);
  // The old target goes with the next conversion, once nothing shows it.
  input_.SubmitVideoFrame(reinterpret_cast<const uint8_t*>(OpaqueGrey(kWide, kPictureHeight, 0x20).data()), kWide,
                          kPictureHeight, kWide * 4, kPixelBGRA32, 0, false);
  ASSERT_TRUE(renderer_->RunOnUploadThread([](zeGfxDevice*) {}));
  EXPECT_EQ(static_cast<unsigned char>(Picture(3)[0]), 0x20);
}

// Frames that waited while the signal went are not shown when it returns: until a new frame comes the
// request gives no picture (the object's blank), not the old one.
TEST_F(InputRendererGL, PicturesFromBeforeALossOfSignalDoNotComeBack) {
  input_.UpdateActiveMode(kPictureWidth, kPictureHeight, 30.0f, kFieldProgressive);
  renderer_->SetVideoInput(&input_);
  Submit(OpaqueGrey(kPictureWidth, kPictureHeight, 0x40), kPictureWidth * 4, kPixelBGRA32);
  ASSERT_FALSE(Picture(1).empty());
  Submit(OpaqueGrey(kPictureWidth, kPictureHeight, 0x50), kPictureWidth * 4, kPixelBGRA32);  // waits in the ring
  input_.SetHasSignal(false);
  int w = 0, h = 0;
  EXPECT_NE(renderer_->GetVideoTexture(2, &w, &h), nullptr);
  EXPECT_EQ(w, zeInputRendererGL::kNoSignalSize) << "without signal, the transparent picture";
  input_.SetHasSignal(true);
  EXPECT_EQ(renderer_->GetVideoTexture(3, &w, &h), nullptr);
  EXPECT_EQ(renderer_->ReadyCount(), 0);
  Submit(OpaqueGrey(kPictureWidth, kPictureHeight, 0x60), kPictureWidth * 4, kPixelBGRA32);
  EXPECT_EQ(static_cast<unsigned char>(Picture(4)[0]), 0x60);
}

}  // namespace
