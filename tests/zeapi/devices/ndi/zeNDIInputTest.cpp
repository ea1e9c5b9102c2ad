// The NDI input on the loopback runtime: delivery of one packet (formats, sizes, the next period),
// field pairs, and a receiver fed by a sender in the same process (tally and connection metadata
// at the sender, fields woven, sound with them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "InputFrameRecorder.h"
#include "platform/clock/Clock.h"
#include "platform/ndi/NdiRuntime.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"
#include "zeapi/devices/ndi/zeNDIInput.h"

namespace {

using NdiFrameRecorder = tavtest::InputFrameRecorder;

zeNDIInput::Packet Frame(uint32_t fourCC, int width, int height, int rateN, int rateD, std::vector<uint8_t>& bytes,
                         int32_t formatType = NDIlib_frame_format_type_progressive) {
  zeNDIInput::Packet packet;
  packet.video.fourCC = fourCC;
  packet.video.xres = width;
  packet.video.yres = height;
  packet.video.rateN = rateN;
  packet.video.rateD = rateD;
  packet.video.stride = width * (fourCC == kNdiFourCCUYVY ? 2 : 4);
  packet.video.formatType = formatType;
  bytes.assign(static_cast<size_t>(packet.video.stride) * height, 7);
  packet.video.data = bytes.data();
  return packet;
}

TEST(NDIInput, DeliveryNamesTheFormatAndTheNextPeriodFollowsTheSourcesRate) {
  struct Case {
    uint32_t fourCC;
    int rateN, rateD;
    int32_t formatType;
    zeIOPixelFormat format;  // kPixelUnknown: not submitted
    int64_t period;
    zeIOFieldDominance dominance;
  };
  const Case cases[] = {
      {kNdiFourCCUYVY, 60000, 1001, NDIlib_frame_format_type_progressive, kPixelUYVY, 16'683'333, kFieldProgressive},
      {kNdiFourCCBGRA, 30000, 1000, NDIlib_frame_format_type_progressive, kPixelRGBA32, 33'333'334, kFieldProgressive},
      {kNdiFourCCRGBX, 50, 1, NDIlib_frame_format_type_progressive, kPixelBGRA32, 20'000'000, kFieldProgressive},
      {kNdiFourCCUYVA, 25, 1, NDIlib_frame_format_type_interleaved, kPixelYUVA, 40'000'000, kFieldUpperFirst},
      {NdiFourCC('N', 'V', '1', '2'), 25, 1, NDIlib_frame_format_type_progressive, kPixelUnknown, 40'000'000, kFieldProgressive},
  };
  for (const Case& c : cases) {
    zeNDIInput input("nowhere", {});
    EXPECT_FALSE(input.HasReceiver());
    NdiFrameRecorder recorder;
    input.AddRenderer(&recorder);
    std::vector<uint8_t> bytes;
    const zeNDIInput::Packet packet = Frame(c.fourCC, 8, 4, c.rateN, c.rateD, bytes, c.formatType);
    EXPECT_EQ(input.Deliver(packet), c.period);
    ASSERT_EQ(recorder.frames.size(), c.format == kPixelUnknown ? 0u : 1u);
    if (!recorder.frames.empty()) {
      EXPECT_EQ(recorder.frames[0].format, c.format);
      EXPECT_EQ(recorder.frames[0].height, 4);
    }
    EXPECT_EQ(input.ActiveFieldDominance(), c.dominance);
    input.RemoveRenderer(&recorder);
  }
}

class LogLines {
 public:
  LogLines() { zeSetLogCallback(&LogLines::Receive, this); }
  ~LogLines() { zeSetLogCallback(nullptr, nullptr); }
  bool Has(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static void Receive(zeMessageType, const char* text, void* self) {
    auto* log = static_cast<LogLines*>(self);
    std::lock_guard lock(log->mutex_);
    log->lines_.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(NDIInput, FieldsWeaveLineByLineUnlessTheirStridesOrHeightsDiffer) {
  LogLines log;
  std::vector<uint8_t> a, b;
  zeNDIInput::Packet first = Frame(kNdiFourCCUYVY, 2, 2, 30, 1, a, NDIlib_frame_format_type_field_0);
  zeNDIInput::Packet second = Frame(kNdiFourCCUYVY, 2, 2, 30, 1, b, NDIlib_frame_format_type_field_1);
  a = {1, 1, 1, 1, 2, 2, 2, 2};
  b = {3, 3, 3, 3, 4, 4, 4, 4};
  std::vector<uint8_t> woven;
  ASSERT_NE(zeNDIInput::CombineFields(woven, first, second), nullptr);
  EXPECT_EQ(woven, (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4}));
  second.video.stride = 6;
  EXPECT_EQ(zeNDIInput::CombineFields(woven, first, second), nullptr);
  EXPECT_TRUE(log.Has("stride mismatch: 4 6"));
  second.video.stride = 4;
  second.video.yres = 3;
  EXPECT_EQ(zeNDIInput::CombineFields(woven, first, second), nullptr);
  EXPECT_TRUE(log.Has("height mismatch: 2 3"));
}

// The engine's source search listening (as the NDI finder does), so that its list is fetched.
class SearchListening : public zeNDIHelper::IHandleDeviceChange {
 public:
  void HandleDeviceChange(const std::vector<zeNDIHelper::DeviceChange>&) override { ++heard; }
  std::atomic<int> heard{0};
};

// Bounded on the real clock: the receiving side runs at the source's own pace here.
template <typename Condition>
bool Within(Condition condition) {
  for (int i = 0; i < 20000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

TEST(NDIInput, AReceiverOnProgramGetsFieldsWovenAndSoundFromItsSender) {
  NDIlib_send_instance_t sender = tavplatform::ndi::CreateSender("input.source", "", false, true);
  auto search = std::make_shared<zeNDIHelper::FindInstance>();
  SearchListening listening;
  search->SetDeviceChangeHandler(&listening);
  ASSERT_TRUE(Within([&] { return listening.heard.load() > 0; }));
  auto input = std::make_unique<zeNDIInput>("input.source", search);
  ASSERT_TRUE(input->HasReceiver());
  const tavplatform::ndi::SenderView view = tavplatform::ndi::ViewSender("input.source");
  EXPECT_TRUE(view.tally.onProgram);
  EXPECT_FALSE(view.tally.onPreview);
  ASSERT_EQ(view.connectionMetadata.size(), 2u);
  EXPECT_EQ(view.connectionMetadata[0].size(), 277u);
  EXPECT_EQ(view.connectionMetadata[0], zeNDIInput::kPreferredFormats);
  EXPECT_EQ(view.connectionMetadata[1], zeNDIInput::kProductDescription);

  NdiFrameRecorder recorder;
  input->AddRenderer(&recorder);
  input->StartInput();
  // 1080i as separate fields of 540 lines, and a block of 16 channels of sound.
  std::vector<uint8_t> top(1920 * 2 * 540, 0x10), bottom(1920 * 2 * 540, 0x20);
  for (auto [field, type] : {std::pair{&top, NDIlib_frame_format_type_field_0}, std::pair{&bottom, NDIlib_frame_format_type_field_1}}) {
    NDIlib_video_frame_v2_t frame;
    frame.xres = 1920;
    frame.yres = 540;
    frame.rateN = 30000;
    frame.rateD = 1001;
    frame.stride = 1920 * 2;
    frame.formatType = type;
    frame.data = field->data();
    NDIlib_send_send_video_v2(sender, &frame);
  }
  std::vector<float> planar(16 * 800, 0.0f);
  planar[15 * 800] = 0.25f;
  NDIlib_audio_frame_v2_t sound;
  sound.channels = 16;
  sound.samples = 800;
  sound.channelStride = 3200;
  sound.data = planar.data();
  NDIlib_send_send_audio_v2(sender, &sound);
  ASSERT_TRUE(Within([&] { return recorder.Frames() >= 1 && recorder.Sounds() >= 1; }))
      << recorder.Frames() << " frames " << recorder.Sounds() << " sounds";
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.frames[0].width, 1920);
    EXPECT_EQ(recorder.frames[0].height, 1080);
    EXPECT_EQ(recorder.frames[0].bytes[0], 0x10);
    EXPECT_EQ(recorder.frames[0].bytes[1920 * 2], 0x20);
    EXPECT_EQ(recorder.audio[0].channels, 16);
    EXPECT_EQ(recorder.audio[0].format, AUDIO_IN_FORMAT_FLOAT_P);
    EXPECT_EQ(recorder.audio[0].lastChannelFirst, 0.25f);
  }
  EXPECT_EQ(input->ActiveFieldDominance(), kFieldUpperFirst);
  input->StopInput();
  input.reset();
  EXPECT_EQ(tavplatform::ndi::ViewSender("input.source").connections, 0);
  search->ClearDeviceChangeHandler();
  search.reset();
  NDIlib_send_destroy(sender);
}

}  // namespace
