// The frame cycle on a deterministic driver: an object handed to a layer is placed at the start of
// a frame, drawn into its target and composed into the bound output's picture.
#include <array>
#include <atomic>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

class FrameCycleTest : public CompositorTest {
 protected:
  // One frame as the drivers run it, then the manual clock moves on by one 60 Hz period.
  void DriverFrame() {
    if (!driver) driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
  }
  std::unique_ptr<zeSteppedFrameDriver> driver;
  // A 640 x 360 display with one screen covering it, shown by `output`; two layers, layer 0 with one
  // target.
  void Scene(zeBaseOutput* output, zeRect<float> target, int numLayers = 2, int layer = 0) {
    renderer->SetOutputsBegin(1);
    renderer->SetOutput(0, 0, output, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    renderer->SetOutputsEnd();
    renderer->Restart();
    const _displayProps display = geomtest::Display("D0", 640, 360);
    renderer->SetDisplays(1, &display);
    _screenProps screen;
    std::strcpy(screen.name, "D0");
    screen.rect = screen.workspaceRect = {0, 0, 640, 360};
    screen.pivot[0] = 320, screen.pivot[1] = 180;
    renderer->SetScreens(1, &screen, 1);
    renderer->SetNumLayers(numLayers);
    _targetProps props;
    props.rect = target;
    props.pivot[0] = target.left + target.right / 2, props.pivot[1] = target.top + target.bottom / 2;
    props.srcRect = {0, 0, 100, 100};
    props.srcSize[0] = props.srcSize[1] = 100;
    renderer->SetLayerTargets(layer, {props});
    DriverFrame();
  }
  // A still picture of one colour (BGRA word).
  zeTexObj* Still(uint32_t bgra, int w = 16, int h = 16) {
    return Still(std::vector<uint32_t>(static_cast<size_t>(w) * h, bgra), w, h);
  }
  zeTexObj* Still(const std::vector<uint32_t>& pixels, int w, int h) {
    auto* object = new zeTexObj(renderer->GfxDevice());
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, w, h, 0.0f, w, h, 0);
    return object;
  }
  // The output's latest picture as BGRA bytes, rows top down.
  std::vector<uint8_t> Picture(zeBaseOutput& output, int& w, int& h) {
    zeTexture* texture = output.GetTexture(renderer->GfxDevice(), 0);
    if (!texture) return {};
    w = texture->desc.width, h = texture->desc.height;
    const uint8_t* bytes = texture->ReadLock();
    std::vector<uint8_t> out(bytes, bytes + texture->desc.size);
    texture->ReadUnlock();
    return out;
  }
};

// With two layers (and the spare top layer 2), an object for layer 0 is shown; one for a layer
// outside the range never is (the collector takes it).
TEST_F(FrameCycleTest, ATriggeredStillOnALayerAppearsInTheOutputsPicture) {
  const std::vector<int> colour{0x80, 0x40, 0x20, 0xFF}, clear{0, 0, 0, 0};  // BGRA bytes in and out
  for (int layer : {0, -1, 3}) {
    SCOPED_TRACE(layer);
    Make();
    TestOutput output(kOutputTypeDisplay, "A", 1);
    // Not symmetric in either direction, so a flipped picture shows.
    Scene(&output, {100, 40, 320, 180});
    zeTexObj* object = Still(0xFF204080u);
    object->TriggerIn(renderer->GetTime());
    ASSERT_EQ(renderer->AddToLayer(layer, 0, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
    std::vector<uint8_t> picture;
    int w = 0, h = 0;
    for (int i = 0; i < 120; ++i) {
      DriverFrame();
      picture = Picture(output, w, h);
    }
    EXPECT_EQ(renderer->Stage().ReadyObjectCount(), 0u);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    ASSERT_EQ(picture.size(), 640u * 360u * 4u);
    auto at = [&](int x, int y) {
      const uint8_t* p = &picture[(static_cast<size_t>(y) * 640 + x) * 4];
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const bool shown = layer == 0;
    // Inside the target near each corner and in the middle; outside beside every edge.
    for (auto [x, y] : {std::pair{102, 42}, {417, 42}, {102, 217}, {417, 217}, {260, 130}})
      EXPECT_EQ(at(x, y), shown ? colour : clear) << x << "," << y;
    for (auto [x, y] : {std::pair{97, 130}, {423, 130}, {260, 37}, {260, 223}, {0, 0}, {639, 359}})
      EXPECT_EQ(at(x, y), clear) << x << "," << y;
    StopWithFrames(true);
    driver.reset();
    renderer.reset();
  }
}

// The highest layer has no target texture and is drawn straight from its picture, the others
// through their targets: either way an opaque picture comes out opaque to its outermost pixels,
// the right way up, and nothing outside it is touched.
TEST_F(FrameCycleTest, AnOpaquePictureComesOutOpaqueOnEveryLayer) {
  // Quadrants of four colours (BGRA words), rows top down; the 16:9 picture fills its target.
  constexpr uint32_t kQuadrant[4] = {0xFF204080u, 0xFF802040u, 0xFF2040C0u, 0xFF8020C0u};
  std::vector<uint32_t> pixels(32 * 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) pixels[y * 32 + x] = kQuadrant[(y < 9 ? 0 : 2) + (x < 16 ? 0 : 1)];
  auto bytes = [](uint32_t bgra) {
    return std::vector<int>{int(bgra & 0xFF), int(bgra >> 8 & 0xFF), int(bgra >> 16 & 0xFF), int(bgra >> 24)};
  };
  for (auto [numLayers, layer] : {std::pair{1, 0}, {2, 1}, {2, 0}, {3, 2}}) {
    SCOPED_TRACE(testing::Message() << numLayers << " layers, layer " << layer);
    Make();
    TestOutput output(kOutputTypeDisplay, "A", 1);
    Scene(&output, {100, 40, 320, 180}, numLayers, layer);
    zeTexObj* object = Still(pixels, 32, 18);
    object->TriggerIn(renderer->GetTime());
    ASSERT_EQ(renderer->AddToLayer(layer, 0, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
    for (int i = 0; i < 120; ++i) DriverFrame();
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = Picture(output, w, h);
    ASSERT_EQ(picture.size(), 640u * 360u * 4u);
    auto at = [&](int x, int y) {
      const uint8_t* p = &picture[(static_cast<size_t>(y) * 640 + x) * 4];
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    int translucent = 0, touched = 0;
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= 100 && x < 420 && y >= 40 && y < 220;
        const int a = at(x, y)[3];
        translucent += inside && a != 255;
        touched += !inside && a != 0;
      }
    }
    EXPECT_EQ(translucent, 0);
    EXPECT_EQ(touched, 0);
    // The outermost corner pixels and the middle of each quadrant carry that quadrant's colour.
    for (auto [x, y, q] : {std::tuple{100, 40, 0}, {419, 40, 1}, {100, 219, 2}, {419, 219, 3}, {180, 85, 0},
                           {340, 85, 1}, {180, 175, 2}, {340, 175, 3}})
      EXPECT_EQ(at(x, y), bytes(kQuadrant[q])) << x << "," << y;
    StopWithFrames(true);
    driver.reset();
    renderer.reset();
  }
}

// Screens are applied on the render thread at the start of a frame: of two lists handed over
// between frames the second wins.
TEST_F(FrameCycleTest, OfTwoScreenListsInOneFrameTheSecondWins) {
  Make();
  const _displayProps display = geomtest::Display("D0", 640, 360);
  renderer->SetDisplays(1, &display);
  const _screenProps first[2] = {geomtest::Screen("D0", {0, 0, 320, 360}, {0, 0, 320, 360}),
                                 geomtest::Screen("D0", {320, 0, 320, 360}, {320, 0, 320, 360})};
  const _screenProps second = geomtest::Screen("D0", {0, 0, 640, 360}, {0, 0, 640, 360});
  renderer->SetScreens(2, first, 2);
  renderer->SetScreens(1, &second, 1);
  DriverFrame();
  EXPECT_EQ(renderer->Workspace().m_ScreenCount, 1);
  EXPECT_EQ(renderer->Workspace().m_Screens[0].rect, (zeRect<float>{0, 0, 640, 360}));
  StopWithFrames(true);
}

// A new target list with a 1 s fade: from the frame that applies it on, every frame shows the mix its
// render time gives (within one code value); the old target is gone after the fade.
TEST_F(FrameCycleTest, ATargetCrossFadeMixesByRenderTime) {
  Make();
  zeOffscreenOutput output(640, 360);
  Scene(&output, {40, 40, 200, 120});
  zeTexObj* object = Still(0xFFFFFFFFu);
  ASSERT_EQ(renderer->AddToLayer(0, 0, object), 0);
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  int w = 0, h = 0;
  for (int i = 0; i < 5; ++i) DriverFrame();
  _targetProps moved;
  moved.rect = {400, 200, 200, 120};
  moved.pivot[0] = 500, moved.pivot[1] = 260;
  moved.srcRect = {0, 0, 100, 100};
  moved.srcSize[0] = moved.srcSize[1] = 100;
  const double t0 = renderer->GetRenderTime();
  renderer->SetLayerTargets(0, {moved}, 1.0);
  for (int i = 0; i <= 61; ++i) {
    DriverFrame();
    if (i != 0 && i != 29 && i != 59 && i != 61) continue;
    const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
    SCOPED_TRACE(i);
    const double mix = std::min(renderer->GetRenderTime() - t0, 1.0);
    ASSERT_EQ(picture.size(), 640u * 360u * 4u);
    auto alpha = [&](int x, int y) { return int(picture[(static_cast<size_t>(y) * 640 + x) * 4 + 3]); };
    EXPECT_NEAR(alpha(140, 100), 255.0 * (1.0 - mix), 1.0);
    EXPECT_NEAR(alpha(500, 260), 255.0 * mix, 1.0);
  }
  EXPECT_EQ(renderer->Workspace().Layer(0).targets.size(), 1u);
  StopWithFrames(true);
}

// A screen's background fades by render time from the colour it shows to the one it is given; a
// screen with the same workspace rectangle on another display fades with it, though never given
// the colour; the colour outlives a new screen list naming the screen; a fade of no length cuts.
TEST_F(FrameCycleTest, ScreenBackgroundsFadeByRenderTimeAlikeOnEveryDisplay) {
  Make();
  zeOffscreenOutput covered(64, 36), halved(64, 36);
  renderer->SetOutputsBegin(2);
  renderer->SetOutput(0, 0, &covered, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(1, 1, &halved, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutputsEnd();
  renderer->Restart();
  const _displayProps displays[2] = {geomtest::Display("D0", 64, 36), geomtest::Display("D1", 64, 36)};
  renderer->SetDisplays(2, displays);
  // D0: one screen covering it (cleared with the colour); D1: the same workspace on its left half.
  _screenProps screens[2] = {geomtest::Screen("D0", {0, 0, 64, 36}, {0, 0, 64, 36}),
                             geomtest::Screen("D1", {0, 0, 32, 36}, {0, 0, 64, 36})};
  std::strcpy(screens[0].identifier, "A");
  std::strcpy(screens[1].identifier, "B");
  for (_screenProps& s : screens) s.backgroundColor = s.currentColor = {1, 0, 0, 1};
  renderer->SetScreens(2, screens, 2);
  for (int i = 0; i < 3; ++i) DriverFrame();

  int w = 0, h = 0;
  auto pixel = [&](zeOffscreenOutput& output, int x, int y) {
    const std::vector<uint8_t> rgba = output.PictureRGBA(&w, &h);
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  auto expectColour = [&](zeOffscreenOutput& output, int x, int y, double red, double blue) {
    const std::array<int, 4> p = pixel(output, x, y);
    EXPECT_NEAR(p[0], 255.0 * red, 1.0);
    EXPECT_EQ(p[1], 0);
    EXPECT_NEAR(p[2], 255.0 * blue, 1.0);
    EXPECT_EQ(p[3], 255);
  };
  const double start = renderer->GetRenderTime();
  renderer->SetScreenBackgroundColor("A", {0, 0, 1, 1}, start, 1.0);
  for (int i = 0; i <= 61; ++i) {
    DriverFrame();
    if (i != 0 && i != 29 && i != 59 && i != 61) continue;
    SCOPED_TRACE(i);
    const double mix = std::min(renderer->GetRenderTime() - start, 1.0);
    expectColour(covered, 32, 18, 1.0 - mix, mix);
    expectColour(halved, 16, 18, 1.0 - mix, mix);
    EXPECT_EQ(pixel(halved, 48, 18), (std::array<int, 4>{0, 0, 0, 0}));
  }
  EXPECT_EQ(renderer->Workspace().m_Screens[0].fadeStart, zecomp::kNoFade);

  // Listed again in the other order, with their first colour: A keeps blue.
  std::swap(screens[0], screens[1]);
  renderer->SetScreens(2, screens, 2);
  DriverFrame();
  expectColour(covered, 32, 18, 0.0, 1.0);

  renderer->SetScreenBackgroundColor("A", {1, 0, 0, 1}, renderer->GetRenderTime(), 0.0);
  renderer->SetScreenBackgroundColor(nullptr, {0, 1, 0, 1}, 0.0, 0.0);
  DriverFrame();
  expectColour(covered, 32, 18, 1.0, 0.0);
  StopWithFrames(true);
}

// Masks and identified targets are drawn over the layers from the frame after they are given; an
// empty list stops drawing from the next frame.
TEST_F(FrameCycleTest, MasksAndIdentifiedTargetsDrawOverTheLayersUntilCleared) {
  Make();
  zeOffscreenOutput output(640, 360);
  Scene(&output, {0, 0, 640, 360});
  ASSERT_EQ(renderer->AddToLayer(0, 0, Still(0xFFFFFFFFu)), 0);
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  DriverFrame();
  auto mark = [](zeRect<float> rect, uint8_t red) {
    zeTexObjRenderer::MarkTarget target;
    target.props.rect = rect;
    target.props.pivot[0] = rect.left + rect.right / 2, target.props.pivot[1] = rect.top + rect.bottom / 2;
    target.props.srcRect = {0, 0, 100, 100};
    target.props.srcSize[0] = target.props.srcSize[1] = 100;
    target.imageWidth = target.imageHeight = 4;
    for (int i = 0; i < 16; ++i) target.image.insert(target.image.end(), {red, 0, 0, 255});
    return target;
  };
  int w = 0, h = 0;
  auto red = [&](int x, int y) {
    const std::vector<uint8_t> rgba = output.PictureRGBA(&w, &h);
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> white{255, 255, 255}, black{0, 0, 0}, scarlet{255, 0, 0};
  renderer->SetMasks({mark({0, 0, 320, 360}, 0)});
  renderer->IdentifyTargets({mark({320, 0, 320, 180}, 255)});
  DriverFrame();
  EXPECT_EQ(renderer->Mixer().GetMasksState(), 1);
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 1);
  EXPECT_EQ(red(160, 180), black);
  EXPECT_EQ(red(480, 90), scarlet);
  EXPECT_EQ(red(480, 270), white);
  renderer->SetMasks({});
  DriverFrame();
  EXPECT_EQ(red(160, 180), white);
  EXPECT_EQ(red(480, 90), scarlet);
  StopWithFrames(true);
}

// An output that sends its frames on: every frame it draws is read back on the readback thread and
// handed to it, and the buffers all come back.
class SendingOutput : public zeOffscreenOutput {
 public:
  SendingOutput() : zeOffscreenOutput(64, 36, kOutputTypeNDI, "sender") {}
  ~SendingOutput() override { ReleaseTarget(); }
  // A texture of the compositor's device: it goes before the device does.
  void ReleaseTarget() {
    SetReadbackTarget(nullptr);
    delete std::exchange(target_, nullptr);
  }
  void Start() override {
    zeOffscreenOutput::Start();
    if (target_ || !GetDevice()) return;
    renderTextureDesc record = RGBATargetDesc(Width(), Height());
    target_ = zeRenderTexture::Alloc(GetDevice(), &record, "test", 0);
    SetReadbackTarget(target_);
  }
  bool NeedsReadback(long) override { return true; }
  // Sent with its alpha, so the frame is read back as it is (not converted to 4:2:2).
  bool SetAlphaKeyMode(ScreenAlphaKeyMode) override { return zeOffscreenOutput::SetAlphaKeyMode(kAlphaKeyPremultiplied); }
  bool PublishFrame(void* data, zeTexture* texture, zeReadbackOwner*) override {
    std::lock_guard lock(mutex_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    last_.assign(bytes, bytes + texture->desc.size);
    ++published_;
    return false;
  }
  std::vector<uint8_t> Last(int* count) {
    std::lock_guard lock(mutex_);
    *count = published_;
    return last_;
  }

 private:
  zeRenderTexture* target_ = nullptr;
  std::mutex mutex_;
  std::vector<uint8_t> last_;
  int published_ = 0;
};

TEST_F(FrameCycleTest, ASendingOutputGetsEveryFrameItDrewReadBack) {
  Make();
  SendingOutput output;
  // The picture fills the display: one not symmetric in either direction, so a flip shows.
  Scene(&output, {0, 0, 640, 360});
  std::vector<uint32_t> pixels(32 * 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) pixels[y * 32 + x] = y < 9 ? (x < 16 ? 0xFF204080u : 0xFF802040u) : 0xFF2040C0u;
  ASSERT_EQ(renderer->AddToLayer(0, 0, Still(pixels, 32, 18)), 0);
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  // Every frame the output drew, and no other, comes back before the next frame starts.
  int count = 0, w = 0, h = 0;
  for (int i = 0; i < 10; ++i) {
    DriverFrame();
    EXPECT_TRUE(Eventually([&] {
      output.Last(&count);
      return count == output.FramesFinished();
    })) << count << " frames read back of " << output.FramesFinished();
  }
  EXPECT_GT(output.FramesFinished(), 8);
  // The frame read back is the picture, pixel for pixel (the scene is still, so any frame will do).
  const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
  const std::vector<uint8_t> sent = output.Last(&count);
  ASSERT_EQ(sent.size(), picture.size());
  std::vector<std::string> differing;
  for (size_t i = 0; i < picture.size(); i += 4) {
    if (std::equal(&picture[i], &picture[i] + 4, &sent[i])) continue;
    const size_t pixel = i / 4;
    if (differing.size() < 8)
      differing.push_back(std::to_string(pixel % w) + "," + std::to_string(pixel / w) + ": " +
                          std::to_string(sent[i]) + " " + std::to_string(sent[i + 1]) + " " + std::to_string(sent[i + 2]) + " " +
                          std::to_string(sent[i + 3]) + " for " + std::to_string(picture[i]) + " " +
                          std::to_string(picture[i + 1]) + " " + std::to_string(picture[i + 2]) + " " +
                          std::to_string(picture[i + 3]));
  }
  EXPECT_TRUE(differing.empty()) << testing::PrintToString(differing);
  EXPECT_EQ(renderer->ReadbacksInFlight(0), 0);
  StopWithFrames(true);
  // The render thread made the readback strip with the compositor's device: it goes with it.
  ASSERT_NE(output.GetStrip(), nullptr);
  output.ReleaseTarget();
  driver.reset();
  renderer.reset();
  EXPECT_EQ(output.GetStrip(), nullptr);
}

}  // namespace

namespace {

// Records the source-channel steps the target pass calls, in order.
class RecordingChannels : public zeSourceChannelDriver {
 public:
  void RenderSetupAll(double, long) override { calls.push_back("setup"); }
  void PreRenderAll(double, long) override { calls.push_back("prerender"); }
  void FlattenAll(double, float, long) override { calls.push_back("flatten"); }
  void RenderForTargetsAll(double, long, bool first) override { calls.push_back(first ? "targets" : "targets?"); }
  std::vector<std::string> calls;
};

// A set controller is driven around the layers' steps (flatten and targets once per layer); a cleared
// one no longer is; a placed object draws the compositor's blank texture for an empty source.
TEST_F(FrameCycleTest, TheSourceChannelControllerIsDrivenEveryFrame) {
  Make();
  zeOffscreenOutput output(64, 36);
  Scene(&output, {0, 0, 64, 36}, 3);
  zeTexObj* object = Still(0xFF204080u);
  ASSERT_EQ(renderer->AddToLayer(1, 0, object), 0);
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  DriverFrame();
  EXPECT_EQ(object->blankTexture, renderer->GetClearTexture());
  EXPECT_NE(renderer->GetClearTexture(), nullptr);
  RecordingChannels channels;
  renderer->SetSourceChannelController(&channels);
  DriverFrame();
  const std::vector<std::string> perLayer{"flatten", "targets"};
  std::vector<std::string> expected{"setup", "prerender"};
  // Three layers and the spare top layer.
  for (int layer = 0; layer < 4; ++layer) expected.insert(expected.end(), perLayer.begin(), perLayer.end());
  EXPECT_EQ(channels.calls, expected);
  renderer->SetSourceChannelController(nullptr);
  channels.calls.clear();
  DriverFrame();
  EXPECT_TRUE(channels.calls.empty());
  StopWithFrames(true);
}

// An output's rings are textures of the compositor's device. Whichever of the two goes first,
// they go back to that device while it lives: an output outliving the compositor is left unbound
// with nothing of the dead device, and one let go first has its rings deleted at the next frame.
TEST_F(FrameCycleTest, AnOutputsRingsGoBackToTheDeviceThatMadeThem) {
  Make();
  TestOutput survivor(kOutputTypeDisplay, "A", 1);
  Scene(&survivor, {0, 0, 640, 360});
  for (int i = 0; i < 3; ++i) DriverFrame();
  ASSERT_TRUE(survivor.IsBound());
  ASSERT_NE(survivor.GetLastFinishedTexture(), nullptr);
  StopWithFrames(true);
  driver.reset();
  renderer.reset();
  EXPECT_FALSE(survivor.IsBound());
  EXPECT_EQ(survivor.GetDevice(), nullptr);
  EXPECT_EQ(survivor.GetLastFinishedTexture(), nullptr);
  EXPECT_TRUE(survivor.Detach().empty());

  Make();
  zeGfxDevice* device = renderer->GfxDevice();
  auto gone = std::make_unique<TestOutput>(kOutputTypeDisplay, "B", 1);
  Scene(gone.get(), {0, 0, 640, 360});
  for (int i = 0; i < 3; ++i) DriverFrame();
  const int ring = gone->GetRingSize();
  renderer->SetOutputsBegin(0);
  renderer->SetOutputsEnd();
  DriverFrame();
  const int withRing = device->GetTrackedTextureCount();
  gone.reset();
  EXPECT_EQ(device->GetTrackedTextureCount(), withRing) << "deleted on the render thread, not here";
  DriverFrame();
  EXPECT_EQ(device->GetTrackedTextureCount(), withRing - (ring + 1)) << "the ring's textures and the ring";
  DriverFrame();
  EXPECT_EQ(device->GetTrackedTextureCount(), withRing - (ring + 1));
  StopWithFrames(true);
}

}  // namespace

namespace {

class LayerObjectsTest : public FrameCycleTest {
 protected:
  void SetUp() override {
    FrameCycleTest::SetUp();
    Make();
    output = std::make_unique<zeOffscreenOutput>(640, 360);
    Scene(output.get(), {0, 0, 640, 360});
  }
  void TearDown() override {
    if (renderer && renderer->HasBackgroundThread()) StopWithFrames(true);
    driver.reset();
    FrameCycleTest::TearDown();
  }
  zeTexObj* Dissolving(uint32_t bgra) {
    zeTexObj* object = Still(bgra);
    object->m_TransIn = renderer->GetTX("dissolve");
    if (object->m_TransIn) object->m_TransIn->SetTransitionDuration(1.0f);
    return object;
  }
  // Hands the object to slot 0 of layer 0 and runs frames until it is there (bounded).
  void Place(zeTexObj* object) {
    object->TriggerIn(renderer->GetTime());
    const size_t before = renderer->Stage().ReadyObjectCount();
    ASSERT_EQ(renderer->AddToLayer(0, 0, object), 0);
    ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == before + 1; }));
    for (int i = 0; i < 10 && renderer->Stage().GetLayerObject(0, 0) != object; ++i) DriverFrame();
    ASSERT_EQ(renderer->Stage().GetLayerObject(0, 0), object);
  }
  std::vector<int> Middle() {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = output->PictureRGBA(&w, &h);
    if (picture.size() != 640u * 360u * 4u) return {};
    const uint8_t* p = &picture[(static_cast<size_t>(180) * 640 + 320) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<zeOffscreenOutput> output;
};

// A newer object on an occupied slot replaces a shown picture on unchanged targets, reading it as
// the second image of its own transition; an old object still entering, or a layer whose targets
// changed in this frame, cross-fades instead, each object running its own transition. Either way
// the old one is drawn beneath until the new one is in, then collected.
TEST_F(LayerObjectsTest, ANewerObjectReplacesAShownPictureAndCrossFadesOtherwise) {
  enum Case { kShown, kEntering, kTargetsChanged };
  // The middle pixel (RGBA) half way through the incoming dissolve.
  const struct {
    Case when;
    bool replaced;
    std::vector<int> half;
  } cases[] = {
      // One pass mixes both pictures: opaque, the two adding up.
      {kShown, true, {123, 132, 0, 255}},
      // Both fade at once: the old one leaves from the tenth it had come in.
      {kEntering, false, {13, 132, 0, 133}},
      // The old one's way out under the new one's way in, after the targets' own fade.
      {kTargetsChanged, false, {123, 132, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    zeTexObj* old = Dissolving(0xFFFF0000u);  // red
    Place(old);
    driver->Frames(c.when == kEntering ? 5 : 90);
    ASSERT_EQ(old->GetTransitionState() == zeTexObj::kTransitionShown, c.when != kEntering);
    if (c.when == kTargetsChanged) {
      _targetProps props;
      props.rect = {0, 0, 640, 360};
      props.pivot[0] = 320, props.pivot[1] = 180;
      props.srcRect = {0, 0, 100, 100};
      props.srcSize[0] = props.srcSize[1] = 100;
      props.opacity = 0.999f;
      renderer->SetLayerTargets(0, {props}, 0.5);
    }
    zeTexObj* incoming = Dissolving(0xFF00FF00u);  // green
    Place(incoming);
    EXPECT_EQ(incoming->abTransition, c.replaced) << "the second image of the incoming transition";
    EXPECT_EQ(old->abOutTransition, c.replaced);
    EXPECT_TRUE(old->IsTransitioningOut());
    driver->Frames(30);
    EXPECT_EQ(incoming->partner, old) << "drawn beneath the incoming object";
    const std::vector<int> half = Middle();
    ASSERT_EQ(half.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(half[i], c.half[i], 3) << i;
    driver->Frames(90);
    EXPECT_EQ(incoming->partner, nullptr);
    EXPECT_EQ(Middle(), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_TRUE(Eventually([&] { return renderer->GarbageCount() == 0; }));
    renderer->AddClearObjects({{0, -1, 0.0, std::nullopt, -1}});
    driver->Frames(90);
    ASSERT_EQ(renderer->Stage().GetLayerObject(0, 0), nullptr);
  }
}

// A still whose deletion is counted.
class CountedStill : public zeTexObj {
 public:
  CountedStill(zeGfxDevice* device, std::atomic<int>* deleted) : zeTexObj(device), deleted_(deleted) {}
  ~CountedStill() override { ++*deleted_; }

 private:
  std::atomic<int>* deleted_;
};

// A compositor destroyed without a shutdown stop (an engine torn down at once) collects what still
// leaves its layers with what is on them: the object drawn beneath an incoming one is not left behind
// (a player's decoders would go on using the device after it went).
TEST_F(LayerObjectsTest, DestroyedWithoutAShutdownItCollectsTheObjectsLeavingItsLayers) {
  std::atomic<int> deleted{0};
  auto counted = [&](uint32_t bgra) {
    const std::vector<uint32_t> pixels(16 * 16, bgra);
    auto* object = new CountedStill(renderer->GfxDevice(), &deleted);
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, 16, 16, 0.0f, 16, 16, 0);
    object->m_TransIn = renderer->GetTX("dissolve");
    if (object->m_TransIn) object->m_TransIn->SetTransitionDuration(1.0f);
    return object;
  };
  zeTexObj* old = counted(0xFFFF0000u);
  Place(old);
  driver->Frames(90);
  zeTexObj* incoming = counted(0xFF00FF00u);
  Place(incoming);
  driver->Frames(30);
  ASSERT_EQ(incoming->partner, old) << "still drawn beneath the incoming object";
  StopWithFrames(false);
  driver.reset();
  renderer.reset();
  EXPECT_EQ(deleted.load(), 2);
}

// Snapshots: nothing to show gives zeros, an object gives its picture; the cue inspector's object
// answers layer -2.
TEST_F(LayerObjectsTest, SnapshotsOfNothingAreZeroAndOfAnObjectItsPicture) {
  constexpr int kW = 8, kH = 8;
  auto snapshot = [&](int layer) {
    std::vector<uint8_t> pixels(kW * kH * 4, 0xAB);
    std::atomic<bool> done{false};
    std::thread caller([&] {
      renderer->GetSnapshot(layer, pixels.data(), kW, kH);
      done = true;
    });
    EXPECT_TRUE(Eventually([&] {
      DriverFrame();
      return done.load();
    }));
    caller.join();
    return pixels;
  };
  const std::vector<uint8_t> zeros(kW * kH * 4, 0);
  // Layer 2 is the spare top layer: callers asked for two.
  for (int layer : {-1, -2, 0, 1, 2, 7}) EXPECT_EQ(snapshot(layer), zeros) << layer;
  Place(Still(0xFF0000FFu));  // blue
  renderer->AddSpecialObject(Still(0xFF00FF00u), kSpecialCueInspector, 16, 16);
  for (auto [layer, bgra] : {std::pair{0, std::vector<int>{255, 0, 0, 255}}, {-2, {0, 255, 0, 255}}}) {
    const std::vector<uint8_t> pixels = snapshot(layer);
    EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), bgra) << layer;
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
              std::vector<uint8_t>(pixels.end() - 4, pixels.end()));
  }
  EXPECT_EQ(snapshot(1), zeros);
}

// Each special object kind keeps one object; a new one sends the previous one to the collector, the
// media file's only goes when released, and what the compositor refuses stays the caller's.
TEST_F(LayerObjectsTest, SpecialObjectsKeepOneEachAndRefuseWhatTheyCannotTake) {
  for (zeSpecialObjectType type : {kSpecialCueInspector, kSpecialVideoInputPreview, kSpecialMediaFile}) {
    SCOPED_TRACE(type);
    zeTexObj* first = Still(0xFF0000FFu);
    zeTexObj* second = Still(0xFF00FF00u);
    renderer->AddSpecialObject(first, type, 1920, 1080);
    EXPECT_EQ(renderer->GetSpecialObject(type), first);
    EXPECT_EQ(renderer->Stage().SpecialNeedsDrawing(type), type != kSpecialMediaFile);
    renderer->AddSpecialObject(second, type, 1920, 1080);
    EXPECT_EQ(renderer->GetSpecialObject(type), second);
    EXPECT_TRUE(Eventually([&] {
      DriverFrame();
      return renderer->GarbageCount() == 0;
    }));
    renderer->RemoveSpecialObject(type, false);
    EXPECT_EQ(renderer->GetSpecialObject(type) == second, type == kSpecialMediaFile) << "kept unless released";
    renderer->RemoveSpecialObject(type, true);
    EXPECT_EQ(renderer->GetSpecialObject(type), nullptr);
  }
  const int limit = renderer->GetMaxTextureSize();
  zeTexObj* owned = Still(0xFF0000FFu);
  owned->SetOwner(renderer.get());
  zeTexObj* wide = Still(0xFF0000FFu);
  zeTexObj* tall = Still(0xFF0000FFu);
  zeTexObj* largest = Still(0xFF0000FFu);
  renderer->AddSpecialObject(owned, kSpecialCueInspector, 16, 16);
  renderer->AddSpecialObject(wide, kSpecialCueInspector, limit + 1, 16);
  renderer->AddSpecialObject(tall, kSpecialCueInspector, 16, limit + 1);
  EXPECT_EQ(renderer->GetSpecialObject(kSpecialCueInspector), nullptr);
  renderer->AddSpecialObject(largest, kSpecialCueInspector, limit, limit);
  EXPECT_EQ(renderer->GetSpecialObject(kSpecialCueInspector), largest);
  for (zeTexObj* refused : {owned, wide, tall}) delete refused;
}

}  // namespace
