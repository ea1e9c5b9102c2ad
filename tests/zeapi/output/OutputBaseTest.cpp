// The output base on the OpenGL device: the publish ring with its delay line, pacing, sizes and
// the public record.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GLFixture.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

class TestOutput : public zeBaseOutput {
 public:
  explicit TestOutput(int32_t type = kOutputTypeDisplay) { outputType_ = type; }
  int shown = 0, hidden = 0;
  void ShowSystemWindow() override { ++shown; }
  void HideSystemWindow() override { ++hidden; }
};

class OutputBaseTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    output.AddMode(64, 36, 60.0f, kFieldProgressive);
    output.SetMode(0);
    output.Bind(device.get(), nullptr, 0);
    output.SetOutputSize(64, 36);
  }
  void TearDown() override {
    // The ring's owner releases its GPU objects while the device lives.
    output.ReleaseResources();
    output.ResetTmpBuffer();
    output.FlushDiscardRenderTextureList();
    GLTest::TearDown();
  }
  // Renders and publishes one frame; the texture it went into, or null when refused.
  zeTexture* Produce(int frame = 0) {
    if (!output.StartRender(0, zeCOLOR{0, 0, 0, 1}, true, frame, "test")) return nullptr;
    output.FinishRender(0, 0.0);
    return output.GetLastFinishedTexture();
  }
  TestOutput output;
};

TEST_F(OutputBaseTest, DelayLineHandsOutTheFramePublishedDelaySignalsEarlier) {
  for (int delay : {0, 3}) {
    output.SetNumFramesOfDelay(delay);
    std::vector<zeTexture*> produced;
    for (int i = 0; i < 12; ++i) {
      produced.push_back(Produce(i));
      ASSERT_NE(produced.back(), nullptr);
      zeTexture* taken = output.GetTexture(nullptr, 0);
      if (i < delay) {
        EXPECT_EQ(taken, nullptr) << delay << " " << i;
      } else {
        EXPECT_EQ(taken, produced[i - delay]) << delay << " " << i;
      }
    }
    EXPECT_EQ(output.GetRingSize(), delay + 6);
  }
}

TEST_F(OutputBaseTest, AConsumerFarBehindDropsFramesDownToDelayPlusTwo) {
  std::vector<zeTexture*> produced;
  for (int i = 0; i < 5; ++i) produced.push_back(Produce(i));
  EXPECT_EQ(output.GetPendingCount(), 5);
  EXPECT_EQ(Produce(5), nullptr) << "a ring of 6 with 5 pending is full";
  EXPECT_EQ(output.GetTexture(nullptr, 0), produced[3]);
  EXPECT_EQ(output.GetPendingCount(), 1);
  EXPECT_NE(Produce(5), nullptr) << "room again after the take";
}

// A render view takes the newest frame at once; another consumer leaves one behind the one it takes.
TEST_F(OutputBaseTest, AConsumerOfTheNewestFrameLeavesNoneBehind) {
  struct Case {
    bool newest;
    int pending;
    int taken;
    int left;
  };
  const Case cases[] = {{true, 1, 0, 0},  {true, 2, 1, 0},  {true, 5, 4, 0},
                        {false, 1, 0, 0}, {false, 2, 0, 1}, {false, 5, 3, 1}};
  for (const Case& c : cases) {
    output.SetTakesNewestFrame(c.newest);
    std::vector<zeTexture*> produced;
    for (int i = 0; i < c.pending; ++i) produced.push_back(Produce(i));
    EXPECT_EQ(output.GetTexture(nullptr, 0), produced[static_cast<size_t>(c.taken)])
        << c.newest << " " << c.pending;
    EXPECT_EQ(output.GetPendingCount(), c.left) << c.newest << " " << c.pending;
    output.ResetQueue();
  }
}

TEST_F(OutputBaseTest, TimedOutTakeRepeatsTheLastFrameOnlyForTheOwnDevice) {
  zeTexture* first = Produce();
  EXPECT_EQ(output.GetTexture(device.get(), 0), first);
  EXPECT_EQ(output.GetTexture(device.get(), 0), first) << "a display keeps its last frame";
  EXPECT_EQ(output.GetTexture(nullptr, 0), nullptr);
}

TEST_F(OutputBaseTest, DelaySettingsApplyAtTheNextFrame) {
  struct Case {
    int set;
    int ring;
  };
  const Case cases[] = {{60, 66}, {61, 66}, {-1, 66}, {60, 66}, {0, 6}, {59, 65}};
  for (const Case& c : cases) {
    output.SetNumFramesOfDelay(c.set);
    Produce();
    EXPECT_EQ(output.GetRingSize(), c.ring) << c.set;
    output.ResetQueue();
  }
  EXPECT_GT(output.DiscardCount(), 0u) << "old rings wait on the discard list";
  output.FlushDiscardRenderTextureList();
  EXPECT_EQ(output.DiscardCount(), 0u);
}

// A host's output sizes far past a row's or a picture's bytes: the ring is made at the device's limit,
// its aspect kept, and the next size's frame is drawn at that size.
TEST_F(OutputBaseTest, SizesPastTheBytesOfARowMakeARingAtTheDevicesLimit) {
  struct Case {
    int width, height, madeWidth, madeHeight;
  };
  const int side = device->GetMaxTextureSize();
  testing::internal::CaptureStderr();
  for (const Case& c : {Case{536870911, 1, side, 1}, Case{536870912, 1, side, 1}, Case{2147483647, 1, side, 1},
                        Case{1, 536870912, 1, side}, Case{1, 2147483647, 1, side}}) {
    output.Resize(c.width, c.height);
    zeTexture* texture = Produce();
    ASSERT_NE(texture, nullptr) << c.width << " x " << c.height;
    EXPECT_EQ(std::vector<int>({texture->desc.width, texture->desc.height, texture->desc.pitch}),
              std::vector<int>({c.madeWidth, c.madeHeight, c.madeWidth * 4}))
        << c.width << " x " << c.height;
    output.Resize(64, 36);
    texture = Produce(1);
    ASSERT_NE(texture, nullptr) << "after " << c.width << " x " << c.height;
    EXPECT_EQ(std::vector<int>({texture->desc.width, texture->desc.height, texture->desc.pitch}),
              std::vector<int>({64, 36, 256}))
        << "after " << c.width << " x " << c.height;
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
}

TEST_F(OutputBaseTest, ResizeSetsTheAspectAtOnceAndTheBuffersAtTheNextFrame) {
  output.Resize(32, 18);
  output.Resize(0, 10);
  EXPECT_DOUBLE_EQ(output.GetRenderAspect(), 32.0 / 18.0);
  EXPECT_EQ(output.Width(), 64);
  zeTexture* texture = Produce();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->desc.width, 32);
  EXPECT_EQ(texture->desc.height, 18);
  EXPECT_EQ(output.Width(), 32);
  EXPECT_EQ(output.GetMode(0)->height, 18);
  EXPECT_TRUE(output.IsStripDirty());
}

// A window's draw that times out while the producer has started the first frame of a resized ring
// draws the last picture it showed again, whole (its ring is deleted only once the new ring's first
// frame is drawn), never the background; the next frame is drawn whole, not a corner of it through a
// strip of the old size.
TEST_F(OutputBaseTest, AfterAResizeTheWindowKeepsItsLastPictureThenDrawsTheNewFrameWhole) {
  renderTextureDesc record;
  record.desc = Describe(64, 36, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  std::unique_ptr<zeRenderTexture> window(zeRenderTexture::Alloc(device.get(), &record, "window", 0));
  ASSERT_NE(window, nullptr);
  const float black[4] = {0, 0, 0, 1};
  // The window's draw of the output's next frame, 64x36; the RGBA pixels or empty if nothing drawn.
  auto draw = [&]() -> std::vector<uint8_t> {
    if (!window->BeginTargetIndex(0, black, true, 0, "window")) return {};
    std::vector<uint8_t> rgba;
    if (output.Draw(device.get(), 0, 0, 64, 36, std::nullopt)) {
      window->BeginTargetIndex(0, black, false, 0, "read");  // a ring deleted in the draw unbinds ours
      rgba.resize(64 * 36 * 4);
      glReadPixels(0, 0, 64, 36, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    window->EndTarget(false);
    return rgba;
  };
  const zeCOLOR green{0, 1, 0, 1};
  ASSERT_TRUE(output.StartRender(0, green, true, 0, "first"));
  output.FinishRender(0, 0.0);
  ASSERT_FALSE(draw().empty()) << "the strip is made for 64x36";
  auto greenAt = [](const std::vector<uint8_t>& rgba, int x) {
    return rgba.size() == 64u * 36u * 4u && rgba[(18 * 64 + x) * 4 + 1] > 200 && rgba[(18 * 64 + x) * 4] < 50;
  };

  output.Resize(32, 18);
  const zeCOLOR blue{0, 0, 1, 1};
  ASSERT_TRUE(output.StartRender(0, blue, true, 1, "resized"));
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 16, 18);  // the left half red
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const std::vector<uint8_t> held = draw();
  for (int x : {0, 24, 40, 63}) EXPECT_TRUE(greenAt(held, x)) << "the last picture, not the background, at " << x;
  EXPECT_EQ(output.DiscardCount(), 1u) << "the old ring lives while its frame is shown";
  output.FinishRender(0, 0.0);

  const std::vector<uint8_t> drawn = draw();
  ASSERT_EQ(drawn.size(), 64u * 36u * 4u);
  auto red = [&](int x) { return drawn[(18 * 64 + x) * 4] > 200 && drawn[(18 * 64 + x) * 4 + 2] < 50; };
  EXPECT_TRUE(red(4));
  EXPECT_TRUE(red(24)) << "the frame's left half covers the window's";
  EXPECT_FALSE(red(40));
  EXPECT_FALSE(red(60));
  EXPECT_EQ(output.DiscardCount(), 0u) << "the new frame's draw lets the old ring go";
  delete output.GetStrip();
}

TEST_F(OutputBaseTest, TemporaryTargetsDoNotPublish) {
  ASSERT_TRUE(output.StartRender(2, zeCOLOR{}, true, 0, "tmp"));
  output.FinishRender(2, 0.0);
  ASSERT_NE(output.GetLastFinishedTexture(), nullptr);
  EXPECT_EQ(output.GetPendingCount(), 0);
}

TEST_F(OutputBaseTest, RingProducerAndConsumerOnTwoThreads) {
  MakeContextCurrent(nullptr);
  constexpr int kFrames = 300;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    MakeContextCurrent(context->get());
    for (int i = 0; i < kFrames;) {
      if (Produce(i) != nullptr) ++i;
    }
    MakeContextCurrent(nullptr);
    done = true;
  });
  int taken = 0;
  while (!done || output.GetPendingCount() > 0) {
    if (output.GetTexture(nullptr, 0) != nullptr) ++taken;
  }
  producer.join();
  MakeContextCurrent(context->get());
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, kFrames);
  EXPECT_EQ(output.GetPendingCount(), 0);
}

TEST(OutputBase, PacingAtSixtyFramesASecond) {
  TestOutput output;
  output.AddMode(1920, 1080, 60.0f, kFieldProgressive);
  output.SetMode(0);
  EXPECT_EQ(output.GetWaitTimeout(), 17);
  output.Start();
  double time = 100.0;
  for (int frame = 0; frame < 120; ++frame, time += 1.0 / 60) EXPECT_TRUE(output.ShouldRender(frame, time)) << frame;
  int refused = 0;
  for (int frame = 0; frame < 120; ++frame, time += 1.0 / 120) refused += output.ShouldRender(frame, time) ? 0 : 1;
  EXPECT_NEAR(refused, 60, 2) << "called twice as often, every other call renders";
  EXPECT_TRUE(output.ShouldRender(0, time + 1.0)) << "a pause of a second resynchronises";
  EXPECT_TRUE(output.ShouldRender(1, time + 1.0 + 1.0 / 60));
  // The resynchronising frame is the run's first: at that instant one more renders, then none.
  const double resync = time + 3.0;
  std::vector<bool> rendered;
  for (int frame = 0; frame < 4; ++frame) rendered.push_back(output.ShouldRender(frame, resync));
  EXPECT_EQ(rendered, (std::vector<bool>{true, true, false, false}));
}

TEST(OutputBase, WithoutModesAndPublicRecord) {
  TestOutput output;
  zeIODevice record;
  output.ToPublic(&record);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
  EXPECT_EQ(record.name, "DVI");
  EXPECT_EQ(output.CurFPS(), 60.0f);
  EXPECT_DOUBLE_EQ(output.GetRenderAspect(), 1.777);
  EXPECT_EQ(output.GetSourceKind(), zeRenderClockSource::kKindOutput);
  EXPECT_TRUE(output.ShouldRender(5, 1.0));
  EXPECT_EQ(output.SetMode(0), -1);
  EXPECT_EQ(output.GetMode(0), nullptr);

  output.SetUUID("ABC");
  output.AddMode(1280, 720, 50.0f, kFieldProgressive);
  output.AddMode(1920, 1080, 29.97f, kFieldUpperFirst);
  output.SetMode(1);
  output.SetPrimary(true);
  output.supportedKeyModes = {{1, 2}};
  zeIODevice full;
  output.ToPublic(&full);
  EXPECT_EQ(full.type, kOutputTypeDisplay);
  EXPECT_EQ(full.uuid, "ABC");
  EXPECT_EQ(full.modeCount, 2);
  EXPECT_EQ(full.width, 1280) << "mode 0's size";
  EXPECT_EQ(full.modes[1].name, "1080i29.97");
  EXPECT_TRUE(full.primary);
  EXPECT_EQ(full.keyModes.size(), 1u);
  EXPECT_TRUE(output.IsInterlaced());
  EXPECT_EQ(output.InterlaceStyle(), 0);

  output.SetDisplayScale(1.5f);
  const zeRect<int> in{1, 1, 3, 3};
  zeRect<int> out;
  output.ScaleToDisplay(&out, &in, 1);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.right, 4);
  EXPECT_EQ(out.bottom, 4);
}

TEST(OutputBase, WindowFollowsAvailableActiveVisible) {
  TestOutput display;
  display.SetVisible(true);
  display.SetAvailable(true);
  EXPECT_EQ(display.shown, 0);
  display.Start();
  EXPECT_EQ(display.shown, 1);
  display.SetVisible(false);
  EXPECT_EQ(display.hidden, 3);
  display.SetVisible(false);
  EXPECT_EQ(display.hidden, 3) << "no change, no call";
  TestOutput record(kOutputTypeRecord);
  record.SetVisible(true);
  record.Start();
  EXPECT_EQ(record.shown + record.hidden, 0);
  EXPECT_FALSE(record.SetAlphaKeyMode(kAlphaKeyNone));
  EXPECT_TRUE(record.IsYUV2());
  EXPECT_TRUE(record.SetAlphaKeyMode(kAlphaKeyStraight));
  EXPECT_FALSE(record.IsYUV2());
  EXPECT_THROW(record.Lock(nullptr), std::bad_function_call);
  EXPECT_EQ(record.GetLock().HoldCount(), 0);
}

}  // namespace
