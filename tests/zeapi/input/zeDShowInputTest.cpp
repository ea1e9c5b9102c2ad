// The capture input on a lavfi test device: set up from its generic input, started and stopped, its
// frames released at their time stamps on the manual engine clock and equal, byte for byte, to what
// ffmpeg makes of the same graph; a device that cannot be opened is the in-use start failure; only
// whole frames are handed on.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/LogCapture.h"
#include "platform/clock/Clock.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeCaptureSource.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr const char* kGraph = "testsrc2=size=160x120:rate=30";
// A frame's time at 30 frames a second, rounded to the nearest nanosecond.
int64_t FrameTimeNs(int64_t n) { return (n * 1'000'000'000 + 15) / 30; }

struct Frame {
  std::string bytes;
  int width, height, stride, format, number;
};

// Keeps every frame its input hands it.
class FrameRecorder : public zeInputRenderer {
 public:
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj*) override { return 0; }
  bool RemoveAudioObj(zeAudioObj*) override { return false; }
  void SetAudioInput(zeBaseInput*) override {}
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return nullptr; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return std::string(); }
  void ReleaseGpuObjects() override {}
  void QueueVideoFrame(zeBaseInput*, const uint8_t* data, int width, int height, int stride, zeIOPixelFormat format,
                       int number, bool) override {
    std::lock_guard lock(mutex_);
    frames_.push_back({std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(stride * height)), width,
                       height, stride, format, number});
    changed_.notify_all();
  }
  std::vector<Frame> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Real time bounds the wait only so that a missing frame fails instead of hanging.
  bool AwaitCount(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
};

class TestDeviceInput : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", dir_.path().c_str(), 1);
    setenv(DirectShow::kTestDevicesVariable, (std::string("video90:") + kGraph).c_str(), 1);
    dir_.Write("video90", "");
    std::vector<zeBaseInput*> found;
    DirectShow::EnumerateDevices(DirectShow::DeviceKind::Video, found);
    ASSERT_EQ(found.size(), 1u);
    generic_.reset(found[0]);
    input_.SetUpFromGeneric(generic_.get());
    input_.AddRenderer(&recorder_);
  }
  void TearDown() override {
    input_.StopInput();
    input_.RemoveRenderer(&recorder_);
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }

  tavtest::ScratchDir dir_;
  tavplatform::clock::ScopedManualClock clock_;
  std::unique_ptr<zeBaseInput> generic_;
  zeDShowInput input_;
  FrameRecorder recorder_;
};

TEST_F(TestDeviceInput, TakesTheGenericInputsIdentityAndModes) {
  EXPECT_EQ(input_.GetUUID(), generic_->GetUUID());
  EXPECT_EQ(input_.GetName(), "Test Device video90");
  EXPECT_EQ(input_.GetType(), kInputDirectShowVideo);
  ASSERT_EQ(input_.GetNumModes(), 1);
  EXPECT_EQ(input_.ActiveWidth(), kWidth);
  EXPECT_EQ(input_.ActiveHeight(), kHeight);
  EXPECT_FLOAT_EQ(input_.ActiveFrameRate(), 30.0f);
}

TEST_F(TestDeviceInput, ReleasesFramesAtTheirTimesOnTheEngineClockAsFfmpegMakesThem) {
  const int64_t start = clock_->NowNs();
  ASSERT_EQ(input_.StartInput(), 0);
  EXPECT_EQ(input_.StartInput(), 0) << "a running input starts again without harm";
  ASSERT_TRUE(recorder_.AwaitCount(1)) << "the frame at time 0 is due at once";
  constexpr size_t kFrames = 3;
  for (size_t n = 1; n < kFrames; ++n) {
    // The reader waits for the next frame's time; until the clock gets there nothing more comes.
    const int64_t due = start + FrameTimeNs(static_cast<int64_t>(n));
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, due));
    EXPECT_EQ(recorder_.Frames().size(), n);
    clock_->AdvanceTo(due);
    ASSERT_TRUE(recorder_.AwaitCount(n + 1));
  }
  EXPECT_EQ(input_.StopInput(), 0);
  EXPECT_EQ(input_.StopInput(), 0);
  EXPECT_FALSE(input_.IsRunning());

  const std::string reference = tavtest::RunCommand(std::string("ffmpeg -v error -f lavfi -i '") + kGraph +
                                                    ",format=yuyv422' -frames:v 3 -f rawvideo -")
                                    .output;
  const size_t frameBytes = static_cast<size_t>(kWidth) * 2 * kHeight;
  ASSERT_EQ(reference.size(), kFrames * frameBytes);
  const std::vector<Frame> frames = recorder_.Frames();
  ASSERT_GE(frames.size(), kFrames);
  for (size_t n = 0; n < kFrames; ++n) {
    EXPECT_EQ(frames[n].number, static_cast<int>(n));
    EXPECT_EQ(frames[n].width, kWidth);
    EXPECT_EQ(frames[n].height, kHeight);
    EXPECT_EQ(frames[n].stride, kWidth * 2);
    EXPECT_EQ(frames[n].format, kPixelYUY2);
    EXPECT_TRUE(frames[n].bytes == reference.substr(n * frameBytes, frameBytes)) << "frame " << n;
  }
}

TEST_F(TestDeviceInput, ADeviceThatCannotBeOpenedIsTheInUseFailure) {
  setenv(DirectShow::kTestDevicesVariable, "video90:nosuchsource", 1);
  LogCapture log;
  EXPECT_EQ(input_.StartInput(), 1);
  EXPECT_FALSE(input_.IsRunning());
  EXPECT_EQ(log.Count(kMessageTypeInfo,
                      "Device 'Test Device video90' failed to start running; it's likely in use by another process"),
            1u);
  setenv(DirectShow::kTestDevicesVariable, (std::string("video90:") + kGraph).c_str(), 1);
  EXPECT_EQ(input_.StartInput(), 0) << "it can be started again later";
}

TEST_F(TestDeviceInput, OnlyWholeFramesAreHandedOnAndCounted) {
  zeDShowInput idle;
  idle.SetUpFromGeneric(generic_.get());
  const int whole = kWidth * 2 * kHeight;
  std::vector<uint8_t> bytes(static_cast<size_t>(whole) + 1);
  EXPECT_FALSE(idle.ReceiveVideo(bytes.data(), whole)) << "a stopped input refuses frames";
  // Frames come from the reader too; this checks the length rule on its own.
  struct Row {
    int length;
    bool delivered;
  };
  ASSERT_EQ(input_.StartInput(), 0);
  ASSERT_TRUE(recorder_.AwaitCount(1));
  // The reader counts its frame after handing it on: wait for that count before the rows' own.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (input_.FramesDelivered() < 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(input_.FramesDelivered(), 1);
  for (const Row& row : {Row{whole - 1, false}, Row{whole, true}, Row{whole + 1, false}}) {
    EXPECT_EQ(input_.ReceiveVideo(bytes.data(), row.length), row.delivered) << row.length;
  }
  EXPECT_EQ(input_.FramesDelivered(), 2) << "dropped frames do not advance the counter";
}

// A test device's frames are what ffmpeg makes of its graph in the mode's format, byte for byte, in
// each format: from graphs that give the format themselves, graphs the scaler converts, and a graph
// with scaler flags of its own.
TEST(TestDeviceSource, ReadsWhatFfmpegMakesOfTheGraphInEachFormat) {
  tavtest::ScratchDir dir;
  setenv("TAV_VIDEO_DEVICE_DIR", dir.path().c_str(), 1);
  const struct {
    const char* graph;
    uint32_t width, height;
  } graphs[] = {
      {"testsrc2=size=160x120:rate=30", 160, 120},
      {"color=c=red:size=64x48:rate=25", 64, 48},
      {"sws_flags=neighbor;testsrc2=size=96x64:rate=25", 96, 64},
  };
  const struct {
    uint32_t fourcc;
    const char* name;
    size_t bytesPerPixel;
  } formats[] = {{V4L2_PIX_FMT_YUYV, "yuyv422", 2}, {V4L2_PIX_FMT_UYVY, "uyvy422", 2}, {V4L2_PIX_FMT_RGB24, "rgb24", 3}};
  constexpr size_t kFrames = 2;
  for (const auto& graph : graphs) {
    setenv(DirectShow::kTestDevicesVariable, (std::string("video90:") + graph.graph).c_str(), 1);
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(graph.graph) + " " + format.name);
      const std::string reference = tavtest::RunCommand(std::string("ffmpeg -v error -f lavfi -i '") + graph.graph +
                                                        ",format=" + format.name + "' -frames:v 2 -f rawvideo -")
                                        .output;
      const size_t frameBytes = size_t{graph.width} * graph.height * format.bytesPerPixel;
      ASSERT_EQ(reference.size(), kFrames * frameBytes);
      tavplatform::capture::CaptureFormat mode;
      mode.fourcc = format.fourcc, mode.width = graph.width, mode.height = graph.height;
      zeCaptureSource source;
      ASSERT_EQ(source.Open(dir.path().string() + "/video90", mode), 0);
      for (size_t n = 0; n < kFrames; ++n) {
        ASSERT_EQ(source.Read(), 0);
        ASSERT_EQ(static_cast<size_t>(source.Size()), frameBytes);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(source.Data()), frameBytes) ==
                    reference.substr(n * frameBytes, frameBytes))
            << "frame " << n;
      }
    }
  }
  unsetenv(DirectShow::kTestDevicesVariable);
  unsetenv("TAV_VIDEO_DEVICE_DIR");
}

}  // namespace
