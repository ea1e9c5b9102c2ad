// A texture object drawn by an external renderer: each delivered frame shows in the object's target, a
// frame the renderer skips, or one carrying the serial of the copy, keeps the last one, one frame texture
// serves every frame, and the renderer's sound reaches the object.
#include <memory>

#include "TexObjFixture.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/texobj/zeExternalTexture.h"

namespace {

constexpr int kW = 32, kH = 16;

// Delivers frame k as a picture whose top half is colour k and bottom half black, or nothing for the
// frame numbers in `skip`.
class RendererDouble : public IExternalRenderer {
 public:
  explicit RendererDouble(int* released) : released_(released) {}
  ~RendererDouble() override { ++*released_; }
  void Init(int, int) override {}
  void* Render(double, long frame) override {
    if (frame == skip) return nullptr;
    pixels.assign(static_cast<size_t>(kW) * kH, 0xFF000000u);
    for (int i = 0; i < kW * kH / 2; ++i) pixels[static_cast<size_t>(i)] = Colour(frame);
    record.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    record.width = kW, record.height = kH, record.stride = kW * 4;
    record.serial = serial >= 0 ? static_cast<uint64_t>(serial) : static_cast<uint64_t>(frame);
    return &record;
  }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback next) override { callback = std::move(next); }
  static uint32_t Colour(long frame) { return 0xFF000000u | static_cast<uint32_t>(frame * 40 + 20); }

  long skip = -1;
  long serial = -1;  // the serial every frame carries; -1: the frame number
  zeExternalAudioCallback callback;
  std::vector<uint32_t> pixels;
  zeExternalFrame record;

 private:
  int* released_;
};

using ExternalTexture = TexObjTest;

TEST_F(ExternalTexture, FramesShowInTheTarget) {
  auto object = Object(kW, kH);
  int released = 0;
  auto* renderer = new RendererDouble(&released);
  object->SetExternalRenderer(renderer, 0);
  EXPECT_TRUE(object->IsExternallyRendered());
  EXPECT_EQ(object->blendMode, 2);
  EXPECT_EQ(object->bufferTexture, nullptr);
  int calls = 0;
  object->LockBuffer(0, 0, kW, kH, false, false, [&](int, int, void*) { ++calls; });
  EXPECT_EQ(calls, 0) << "an externally drawn object takes no pixel writes";

  PlaceInTarget(*object, kW, kH);
  object->TriggerIn(0.0);

  zeTexture* frameTexture = nullptr;
  // The target's first row and last row (BGRA) after the frame.
  auto frame = [&](long k) {
    const double t = 0.1 * static_cast<double>(k + 1);
    object->RenderSetup(t, k);
    object->PreRender(t, k);
    object->RenderForTargets(t, k, true, false, *owner);
    const auto pixels = Read(object->targetTextures[0].texture);
    uint32_t first, last;
    std::memcpy(&first, pixels.data(), 4);
    std::memcpy(&last, pixels.data() + (pixels.size() - 4), 4);
    return std::make_pair(first, last);
  };
  for (long k : {0L, 1L}) {
    const auto [first, last] = frame(k);
    EXPECT_EQ(last, RendererDouble::Colour(k)) << "the frame's top row ends the target's rows";
    EXPECT_EQ(first, 0xFF000000u);
    if (!frameTexture) frameTexture = object->externalTexture->frameTexture;
    EXPECT_EQ(object->externalTexture->frameTexture, frameTexture) << "one frame texture for every frame";
  }
  renderer->skip = 2;
  EXPECT_EQ(frame(2).second, RendererDouble::Colour(1)) << "a skipped frame keeps the last one";
  EXPECT_EQ(frame(3).second, RendererDouble::Colour(3));
  // A frame whose serial is the copy's holds the same pixels: not taken again; serial 0 always is.
  struct Row {
    long frame, serial;
    uint32_t shown;
  };
  for (const Row& row : {Row{4, 3, RendererDouble::Colour(3)}, Row{5, 0, RendererDouble::Colour(5)},
                         Row{6, 0, RendererDouble::Colour(6)}, Row{7, 8, RendererDouble::Colour(7)}}) {
    renderer->serial = row.serial;
    EXPECT_EQ(frame(row.frame).second, row.shown) << "frame " << row.frame << ", serial " << row.serial;
  }

  const float samples[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  ASSERT_TRUE(renderer->callback);
  renderer->callback(samples, 4, 2);
  EXPECT_EQ(object->audioBlocksReceived.load(), 1);
  EXPECT_EQ(object->audioSamplesReceived.load(), 4);

  object->SetIsInGarbageCollection();
  object->ReleaseGfxResources();
  EXPECT_EQ(released, 1) << "the renderer is released with the object's GPU resources";
  EXPECT_FALSE(object->IsExternallyRendered());
}

}  // namespace
