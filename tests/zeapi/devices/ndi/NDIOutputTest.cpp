// The NDI output on the loopback NDI runtime: its sender and video description, the hand-off of
// read-back frames to its sender thread (paced on a manual clock), and its render pacing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "compositor/LogCapture.h"
#include "GLFixture.h"
#include "platform/clock/Clock.h"
#include "platform/ndi/NdiRuntime.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"

namespace {

using tavplatform::clock::ScopedManualClock;

zeIOMode Mode(int width, int height, float rate, zeIOFieldDominance dominance = kFieldProgressive) {
  zeIOMode mode;
  mode.width = width;
  mode.height = height;
  mode.frameRate = rate;
  mode.fieldDominance = dominance;
  return mode;
}

class NdiProbe : public zeNDIOutput {
 public:
  NdiProbe() : zeNDIOutput(nullptr) {}
  void SetPending(int count) { count_.store(count); }
  zeRenderTexture* ReadbackTarget() const { return readbackTarget_; }
};

TEST(NDIOutput, ASenderDescribesItsModeAsTheRuntimeWantsIt) {
  struct Case {
    const char* name;
    const char* uuid;
    zeIOMode mode;
    std::string expectedUuid;
    int32_t width, height, stride, rateN, formatType;
  };
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"odd.size", nullptr, Mode(1279, 719, 30.0f), "ndi:odd.size", 1280, 720, 2560, 300000, 1},
      {"ntsc.rate", "given-uuid", Mode(1920, 1080, 59.94f), "given-uuid", 1920, 1080, 3840, 599400, 1},
      {"fielded", nullptr, Mode(1920, 1080, 29.97f, kFieldUpperFirst), "ndi:fielded", 1920, 1080, 3840, 299700, 0},
      {longName.c_str(), nullptr, Mode(64, 36, 25.0f), "ndi:" + longName.substr(0, 251), 64, 36, 128, 250000, 1},
  };
  for (const Case& c : cases) {
    zeNDIOutput output(nullptr);
    ASSERT_EQ(output.CreateSender(c.name, c.uuid, c.mode), 0) << c.name;
    EXPECT_EQ(output.GetUUID(), c.expectedUuid);
    EXPECT_EQ(output.GetName(), c.name);
    EXPECT_NE(tavplatform::ndi::FindSender(c.name), nullptr);
    const NDIlib_video_frame_v2_t frame = output.VideoFrame();
    EXPECT_EQ(frame.xres, c.width) << c.name;
    EXPECT_EQ(frame.yres, c.height) << c.name;
    EXPECT_EQ(frame.stride, c.stride) << c.name;
    EXPECT_EQ(frame.rateN, c.rateN) << c.name;
    EXPECT_EQ(frame.rateD, 10000);
    EXPECT_EQ(frame.formatType, c.formatType) << c.name;
    EXPECT_EQ(frame.fourCC, kNdiFourCCUYVY);
    EXPECT_FLOAT_EQ(frame.aspect, static_cast<float>(c.width) / c.height);
    EXPECT_EQ(output.Width(), c.width);
    EXPECT_EQ(output.GetMode(5)->height, c.height);
  }
  EXPECT_EQ(tavplatform::ndi::FindSender("odd.size"), nullptr);
}

TEST(NDIOutput, IsOneSoftwareModeThatTakesNoOtherAndFailsWithoutASender) {
  LogCapture log;
  zeNDIOutput output(nullptr);
  EXPECT_EQ(output.GetOutputType(), kOutputTypeNDI);
  EXPECT_EQ(output.GetNumModes(), 1);
  EXPECT_TRUE(output.IsAvailable());
  EXPECT_EQ(output.supportedKeyModes, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderNotStarted);
  EXPECT_EQ(output.AddMode(640, 360, 30.0f, kFieldProgressive), 0);
  EXPECT_EQ(output.GetNumModes(), 1);
  EXPECT_EQ(log.Count("called, use SetVideoFrame instead"), 1);
  tavplatform::ndi::SetSenderCreationFails(true);
  EXPECT_EQ(output.CreateSender("refused", nullptr, Mode(64, 36, 30.0f)), 1);
  tavplatform::ndi::SetSenderCreationFails(false);
  // Never started: a stop only records it.
  output.Stop();
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderStopped);
}

TEST(NDIOutput, InterlacedModesReadBackOnlyOddFramesOfAFullPair) {
  struct Case {
    zeIOFieldDominance dominance;
    long frame;
    int pending;
    bool readback;
  };
  const Case cases[] = {
      {kFieldProgressive, 2, 0, false}, {kFieldProgressive, 2, 1, true},  {kFieldProgressive, 3, 2, true},
      {kFieldUpperFirst, 3, 1, false},  {kFieldUpperFirst, 3, 2, true},   {kFieldUpperFirst, 4, 2, false},
      {kFieldUpperFirst, 4, 3, false},  {kFieldUpperFirst, 5, 3, true},
  };
  for (const Case& c : cases) {
    NdiProbe output;
    output.SetPendingMode(Mode(64, 36, 30.0f, c.dominance), true);
    output.SetPending(c.pending);
    EXPECT_EQ(output.NeedsReadback(c.frame), c.readback) << c.dominance << " " << c.frame << " " << c.pending;
  }
}

// Collects the buffers an output gives back.
class Returns : public zeReadbackOwner {
 public:
  void GiveBack(zeTexture* buffer) override {
    std::lock_guard lock(mutex_);
    given_.push_back(buffer);
    changed_.notify_all();
  }
  std::vector<zeTexture*> Given() {
    std::lock_guard lock(mutex_);
    return given_;
  }
  bool AwaitCount(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return given_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<zeTexture*> given_;
};

// A buffer as the readback hands it over: pixels and the texture they were mapped from.
struct Readback {
  explicit Readback(int pitch, int height, uint8_t fill) : texture(nullptr), pixels(static_cast<size_t>(pitch) * height, fill) {
    texture.desc.pitch = pitch;
    texture.desc.height = height;
    texture.desc.size = pitch * height;
  }
  zeTexture texture;
  std::vector<uint8_t> pixels;
};

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The send reads the readback memory in place, so the buffer goes back only once the send returned;
// a frame for which no slot frees within 4 ms is dropped and its buffer goes back at once.
TEST(NDIOutput, AReadBackBufferIsKeptUntilItsSendReturnedAndADroppedOneGoesBackAtOnce) {
  ScopedManualClock clock;
  LogCapture log;
  zeNDIOutput output(nullptr);
  ASSERT_EQ(output.CreateSender("handoff", nullptr, Mode(8, 2, 60.0f)), 0);
  NDIlib_recv_create_v3_t settings;
  settings.source.name = "handoff";
  NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
  output.Start();
  Returns owner;
  Readback a(8, 2, 0x11), b(8, 2, 0x22), c(8, 2, 0x33);
  const int64_t period = static_cast<int64_t>(1e9 * 10000 / 600000);

  EXPECT_TRUE(output.PublishFrame(a.pixels.data(), &a.texture, &owner));
  ASSERT_TRUE(owner.AwaitCount(1));
  const int64_t firstSent = clock->NowNs();
  EXPECT_TRUE(output.PublishFrame(b.pixels.data(), &b.texture, &owner));
  ASSERT_TRUE(Eventually([] { return tavplatform::ndi::WaitingSends() == 1; }));
  // The sender holds b while it waits for its frame time; c finds no slot.
  auto dropped = std::async(std::launch::async, [&] { return output.PublishFrame(c.pixels.data(), &c.texture, &owner); });
  ASSERT_TRUE(clock->AwaitWaitersAt(1, firstSent + 4'000'000));
  clock->AdvanceMs(4);
  EXPECT_FALSE(dropped.get());
  EXPECT_EQ(log.Count("Just dropped a frame on the floor"), 1);
  EXPECT_EQ(owner.Given(), std::vector<zeTexture*>{&a.texture});
  clock->AdvanceTo(firstSent + period);
  ASSERT_TRUE(owner.AwaitCount(2));
  EXPECT_EQ(owner.Given(), (std::vector<zeTexture*>{&a.texture, &b.texture}));

  NDIlib_video_frame_v2_t video;
  NDIlib_audio_frame_v3_t audio;
  for (uint8_t fill : {0x11, 0x22}) {
    ASSERT_EQ(NDIlib_recv_capture_v3(receiver, &video, &audio, nullptr, 0), NDIlib_frame_type_video);
    EXPECT_EQ(video.xres, 8);
    EXPECT_EQ(video.stride, 8);
    EXPECT_EQ(video.fourCC, kNdiFourCCUYVY);
    EXPECT_EQ(video.data[0], fill);
    EXPECT_EQ(video.data[15], fill);
    NDIlib_recv_free_video_v2(receiver, &video);
  }
  EXPECT_EQ(NDIlib_recv_capture_v3(receiver, &video, &audio, nullptr, 0), NDIlib_frame_type_none);
  void* sent = &video;
  output.GetBytes(&sent);
  EXPECT_EQ(sent, nullptr);
  output.Stop();
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderStopped);
  NDIlib_recv_destroy(receiver);
}

// Frames still queued when the output stops go back with the stop.
TEST(NDIOutput, AStopGivesBackTheBuffersStillQueued) {
  zeNDIOutput output(nullptr);
  ASSERT_EQ(output.CreateSender("queued", nullptr, Mode(8, 2, 60.0f)), 0);
  Returns owner;
  Readback a(8, 2, 0x44);
  EXPECT_TRUE(output.PublishFrame(a.pixels.data(), &a.texture, &owner));
  EXPECT_EQ(output.QueuedFrames(), 1);
  EXPECT_TRUE(owner.Given().empty());
  output.Stop();
  EXPECT_EQ(owner.Given(), std::vector<zeTexture*>{&a.texture});
  EXPECT_EQ(output.QueuedFrames(), 0);
}

TEST(NDIOutput, StartingTwiceEndsTheFirstSenderThread) {
  zeNDIOutput output(nullptr);
  ASSERT_EQ(output.CreateSender("twice", nullptr, Mode(8, 2, 60.0f)), 0);
  output.Start();
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderRunning);
  output.Start();
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderRunning);
  output.Stop();
  EXPECT_EQ(output.GetSenderState(), zeNDIOutput::kSenderStopped);
}

class NDIOutputGLTest : public GLTest {};

// Without a key the picture goes as 4:2:2 words (half as many four-byte pixels); with one as BGRA.
TEST_F(NDIOutputGLTest, TheReadbackTargetAndTheFourCCFollowTheKeyMode) {
  struct Case {
    ScreenAlphaKeyMode key;
    int targetWidth;
    int32_t readFormat;
    uint32_t fourCC;
  };
  const Case cases[] = {{kAlphaKeyNone, 32, texturePixelFormatBGRA, kNdiFourCCUYVY},
                        {kAlphaKeyPremultiplied, 64, texturePixelFormatBGRA, kNdiFourCCBGRA}};
  for (const Case& c : cases) {
    NdiProbe output;
    ASSERT_EQ(output.CreateSender("keyed", nullptr, Mode(64, 36, 60.0f)), 0);
    output.SetAlphaKeyMode(c.key);
    output.Bind(device.get(), nullptr, 0);
    NDIlib_recv_create_v3_t settings;
    settings.source.name = "keyed";
    NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
    output.Start();
    ASSERT_NE(output.ReadbackTarget(), nullptr);
    EXPECT_EQ(output.ReadbackTarget()->textures.empty() ? 0 : output.ReadbackTarget()->textures[0]->desc.width,
              c.targetWidth);
    EXPECT_EQ(output.ReadbackPixelFormat(), c.readFormat);
    Returns owner;
    Readback frame(c.targetWidth * 4, 36, 0x55);
    EXPECT_TRUE(output.PublishFrame(frame.pixels.data(), &frame.texture, &owner));
    ASSERT_TRUE(owner.AwaitCount(1));
    NDIlib_video_frame_v2_t video;
    ASSERT_EQ(NDIlib_recv_capture_v3(receiver, &video, nullptr, nullptr, 0), NDIlib_frame_type_video);
    EXPECT_EQ(video.fourCC, c.fourCC);
    EXPECT_EQ(video.stride, c.targetWidth * 4);
    NDIlib_recv_free_video_v2(receiver, &video);
    output.Stop();
    NDIlib_recv_destroy(receiver);
    for (zeRenderTexture* ring : output.Detach().rings) delete ring;
  }
}

}  // namespace
