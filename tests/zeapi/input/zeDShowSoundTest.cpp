// A capture device's sound: sound-only test devices listed as audio devices (kind 11), a capture
// input made from one handing on ffmpeg's samples of the same graph at their times on the manual
// engine clock, and a video capture input given such a device as its sound source, replaced and
// taken away.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "InputFrameRecorder.h"
#include "platform/clock/Clock.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/input/zeInputFinder.h"
#include "zeapi/public/zeAudioTypes.h"

namespace {

constexpr const char* kSine = "sine=frequency=1000:sample_rate=48000";
constexpr const char* kPictures = "testsrc2=size=160x120:rate=30";
// lavfi's sine hands out blocks of this many samples.
constexpr int64_t kBlock = 1024;
int64_t BlockTimeNs(int64_t n) { return (n * kBlock * 1'000'000'000 + 24'000) / 48'000; }

// Keeps what its input hands on and wakes a waiter at each block of sound.
class SoundRecorder : public tavtest::InputFrameRecorder {
 public:
  void ProcessAudioData(zeBaseInput* input, const void* data, int samples, int channels,
                        zeAudioInputFormat format, int stride, int rate) override {
    InputFrameRecorder::ProcessAudioData(input, data, samples, channels, format, stride, rate);
    changed_.notify_all();
  }
  void QueueVideoFrame(zeBaseInput* input, const uint8_t* data, int width, int height, int stride,
                       zeIOPixelFormat format, int number, bool bottomUp) override {
    InputFrameRecorder::QueueVideoFrame(input, data, width, height, stride, format, number, bottomUp);
    changed_.notify_all();
  }
  // Real time bounds the wait only so that missing sound fails instead of hanging.
  bool AwaitBlocks(size_t count) {
    std::unique_lock lock(mutex);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return audio.size() >= count; });
  }
  bool AwaitFrames(size_t count) {
    std::unique_lock lock(mutex);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
  }

 private:
  std::condition_variable changed_;
};

class CaptureSound : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", dir_.path().c_str(), 1);
    const std::string setting = std::string("video90:") + kPictures + "\nvideo93:" + kSine +
                                "\nvideo94:sine=frequency=440:sample_rate=44100\nvideo95:" + kSine;
    setenv(DirectShow::kTestDevicesVariable, setting.c_str(), 1);
    // video95 has no node: it is not listed.
    for (const char* node : {"video90", "video93", "video94"}) dir_.Write(node, "");
  }
  void TearDown() override {
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }
  std::vector<std::unique_ptr<zeBaseInput>> Enumerate(DirectShow::DeviceKind kind) {
    std::vector<zeBaseInput*> found;
    EXPECT_EQ(DirectShow::EnumerateDevices(kind, found), 0);
    std::vector<std::unique_ptr<zeBaseInput>> owned;
    for (zeBaseInput* input : found) owned.emplace_back(input);
    return owned;
  }
  std::unique_ptr<zeBaseInput> Generic(DirectShow::DeviceKind kind, const std::string& node) {
    for (auto& input : Enumerate(kind)) {
      if (input->GetUUID() == Node(node)) return std::move(input);
    }
    return nullptr;
  }
  std::string Node(const std::string& name) { return (dir_ / name).string(); }
  // ffmpeg's samples of the graph as the audio pin takes them, interleaved, as the recorder keeps them.
  static std::vector<float> Reference(const std::string& graph, size_t samples) {
    const std::string bytes =
        tavtest::RunCommand("ffmpeg -v error -f lavfi -i '" + graph +
                            ",aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo' -t " +
                            std::to_string(samples / 2.0 / 48000.0 + 0.1) + " -f s16le -")
            .output;
    std::vector<float> values;
    for (size_t at = 0; at + 2 <= bytes.size() && values.size() < samples; at += 2) {
      const auto sample =
          static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
      values.push_back(sample / 32768.0f);
    }
    return values;
  }

  tavtest::ScratchDir dir_;
  tavplatform::clock::ScopedManualClock clock_;
};

// Sound-only graphs whose node exists are the audio devices; the video list leaves them out.
TEST_F(CaptureSound, SoundOnlyTestDevicesAreTheAudioDevices) {
  const auto audio = Enumerate(DirectShow::DeviceKind::Audio);
  ASSERT_EQ(audio.size(), 2u);
  const char* nodes[] = {"video93", "video94"};
  for (size_t n = 0; n < audio.size(); ++n) {
    const zeBaseInput& input = *audio[n];
    EXPECT_EQ(input.GetType(), kInputDirectShowAudio);
    EXPECT_EQ(input.GetUUID(), Node(nodes[n]));
    EXPECT_EQ(input.GetName(), std::string("Test Device ") + nodes[n]);
    EXPECT_EQ(input.GetNumModes(), 0);
    EXPECT_TRUE(input.IsAvailable());
    EXPECT_EQ(input.GetAudioChannelCount(), 2);
    EXPECT_EQ(input.GetAudioFormatCount(), 1);
    EXPECT_EQ(input.GetAudioFormat(0).sampleRate, 48000);
    EXPECT_EQ(input.GetAudioFormat(0).bitsPerSample, 16);
    EXPECT_EQ(input.GetAudioFormat(0).isFloat, 0);
  }
  const auto video = Enumerate(DirectShow::DeviceKind::Video);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]->GetUUID(), Node("video90"));
  struct Row {
    std::string id;
    bool sound;
  };
  for (const Row& row : {Row{Node("video93"), true}, Row{Node("video90"), false}, Row{Node("video95"), false},
                         Row{Node("video96"), false}, Row{"", false}}) {
    EXPECT_EQ(DirectShow::IsSoundDevice(row.id), row.sound) << row.id;
  }
}

// The audio list's refresh lists them as the wave inputs are listed: once, available again after each
// refresh.
TEST_F(CaptureSound, TheAudioListFindsThemAtEachRefresh) {
  zeInputFinder finder(nullptr, zeInputFinder::kModeAudio);
  finder.FinishStart();
  EXPECT_EQ(finder.FindInput(Node("video93")), nullptr) << "found at a refresh, not before";
  finder.Refresh();
  zeBaseInput* listed = finder.FindInput(Node("video93"));
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetType(), kInputDirectShowAudio);
  EXPECT_EQ(finder.FindInput(Node("video90")), nullptr);
  std::filesystem::remove(dir_ / "video93");
  finder.Refresh();
  EXPECT_EQ(finder.FindInput(Node("video93")), listed);
  EXPECT_FALSE(listed->IsAvailable());
  dir_.Write("video93", "");
  finder.Refresh();
  EXPECT_EQ(finder.FindInput(Node("video93")), listed) << "the same descriptor";
  EXPECT_TRUE(listed->IsAvailable());
}

// An input made from an audio device reports kind 1, carries two channels and hands on ffmpeg's
// samples block by block, each released at its time on the engine clock.
TEST_F(CaptureSound, AnAudioDevicesInputHandsOnTheGraphsSamplesAtTheirTimes) {
  const auto generic = Generic(DirectShow::DeviceKind::Audio, "video93");
  ASSERT_NE(generic, nullptr);
  // Made before the input, so that the input stops before the recorder goes.
  SoundRecorder recorder;
  zeDShowInput input;
  input.SetUpFromGeneric(generic.get());
  EXPECT_EQ(input.GetType(), kInputDirectShowVideo);
  EXPECT_EQ(input.GetUUID(), Node("video93"));
  EXPECT_EQ(input.GetNumModes(), 0);
  EXPECT_EQ(input.AudioSourceId(), Node("video93"));
  EXPECT_EQ(input.GetAudioChannelCount(), 2);
  _audioDeviceInfo info;
  input.FillDeviceInfo(&info);
  EXPECT_STREQ(info.id, Node("video93").c_str());
  EXPECT_STREQ(info.name, "Test Device video93");
  EXPECT_EQ(info.channelCount, 2);
  EXPECT_EQ(info.formatCount, 1);
  EXPECT_EQ(info.formats[0].sampleRate, 48000);
  EXPECT_EQ(info.formats[0].bitsPerSample, 16);
  EXPECT_EQ(info.formats[0].isFloat, 0);

  input.AddRenderer(&recorder);
  const int64_t start = clock_->NowNs();
  ASSERT_EQ(input.StartInput(), 0);
  ASSERT_TRUE(recorder.AwaitBlocks(1)) << "the block at time 0 is due at once";
  constexpr size_t kBlocks = 4;
  for (size_t n = 1; n < kBlocks; ++n) {
    const int64_t due = start + BlockTimeNs(static_cast<int64_t>(n));
    ASSERT_TRUE(clock_->AwaitWaitersAt(1, due)) << "block " << n;
    EXPECT_EQ(recorder.Sounds(), n);
    clock_->AdvanceTo(due);
    ASSERT_TRUE(recorder.AwaitBlocks(n + 1));
  }
  EXPECT_EQ(input.StopInput(), 0);
  input.RemoveRenderer(&recorder);
  EXPECT_EQ(recorder.Frames(), 0u) << "no pictures";
  std::lock_guard lock(recorder.mutex);
  for (const auto& block : recorder.audio) {
    EXPECT_EQ(block.samples, kBlock);
    EXPECT_EQ(block.channels, 2);
    EXPECT_EQ(block.format, AUDIO_IN_FORMAT_INT16);
    EXPECT_EQ(block.rate, 48000);
  }
  const std::vector<float> reference = Reference(kSine, kBlocks * kBlock * 2);
  ASSERT_EQ(reference.size(), kBlocks * kBlock * 2);
  ASSERT_GE(recorder.interleaved.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(recorder.interleaved[i], reference[i]) << i;
}

// A video capture input given a sound source hands on its pictures and that sound; a source of
// another rate is converted by the graph; an ID that names no audio device, a video device among
// them, leaves it without sound, silently.
TEST_F(CaptureSound, AVideoInputTakesItsSoundFromTheSourceItIsGiven) {
  const auto video = Generic(DirectShow::DeviceKind::Video, "video90");
  const auto sine = Generic(DirectShow::DeviceKind::Audio, "video93");
  const auto other = Generic(DirectShow::DeviceKind::Audio, "video94");
  ASSERT_TRUE(video && sine && other);
  SoundRecorder recorder;
  zeDShowInput input;
  input.SetUpFromGeneric(video.get());
  EXPECT_EQ(input.GetAudioChannelCount(), 0);
  input.AddRenderer(&recorder);
  ASSERT_EQ(input.StartInput(), 0);
  ASSERT_TRUE(recorder.AwaitFrames(1));
  EXPECT_EQ(recorder.Sounds(), 0u);

  input.SetAudioSource(sine.get());
  EXPECT_TRUE(input.IsRunning()) << "the capture goes on";
  EXPECT_EQ(input.AudioSourceId(), Node("video93"));
  EXPECT_EQ(input.GetAudioChannelCount(), 2);
  ASSERT_TRUE(recorder.AwaitBlocks(1)) << "the new source's first block is due at once";

  // Nothing more comes from the first source: the clock stands before its second block.
  {
    std::lock_guard lock(recorder.mutex);
    recorder.audio.clear();
  }
  input.SetAudioSource(other.get());
  EXPECT_EQ(input.AudioSourceId(), Node("video94"));
  ASSERT_TRUE(recorder.AwaitBlocks(1));
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.audio[0].rate, 48000) << "44.1 kHz comes as 48 kHz";
    EXPECT_EQ(recorder.audio[0].channels, 2);
  }

  LogCapture log;
  zeBaseInput unknown(kInputDirectShowAudio);
  unknown.SetUUID(Node("video95"));
  for (zeBaseInput* gone : {video.get(), &unknown}) {
    input.SetAudioSource(other.get());
    ASSERT_EQ(input.AudioSourceId(), Node("video94"));
    input.SetAudioSource(gone);
    EXPECT_EQ(input.AudioSourceId(), "") << gone->GetUUID();
    EXPECT_EQ(input.GetAudioChannelCount(), 0);
  }
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(input.IsRunning());
  EXPECT_EQ(input.StopInput(), 0);
  input.RemoveRenderer(&recorder);
}

// A sound source that cannot be opened when the input starts is the in-use failure; so is an input
// with neither pictures nor sound, without a message.
TEST_F(CaptureSound, ASourceThatCannotBeOpenedFailsTheStart) {
  const auto sine = Generic(DirectShow::DeviceKind::Audio, "video93");
  ASSERT_NE(sine, nullptr);
  zeDShowInput input;
  input.SetUpFromGeneric(sine.get());
  setenv(DirectShow::kTestDevicesVariable, "video93:nosuchsource", 1);
  LogCapture log;
  EXPECT_EQ(input.StartInput(), 1);
  EXPECT_FALSE(input.IsRunning());
  EXPECT_EQ(
      log.Count(
          kMessageTypeInfo,
          "Device 'Test Device video93' failed to start running; it's likely in use by another process"),
      1u);
  zeDShowInput empty;
  log.Clear();
  EXPECT_EQ(empty.StartInput(), 1);
  EXPECT_TRUE(log.Lines().empty());
}

// A block gives as many sample frames as its length holds whole; without sound nothing is handed on.
TEST_F(CaptureSound, ABlockGivesItsWholeSampleFrames) {
  const auto sine = Generic(DirectShow::DeviceKind::Audio, "video93");
  ASSERT_NE(sine, nullptr);
  SoundRecorder recorder;
  zeDShowInput input;
  input.SetUpFromGeneric(sine.get());
  input.AddRenderer(&recorder);
  std::vector<uint8_t> bytes(64);
  struct Row {
    int length, samples;
  };
  for (const Row& row : {Row{0, 0}, Row{3, 0}, Row{4, 1}, Row{5, 1}, Row{63, 15}, Row{64, 16}}) {
    ASSERT_TRUE(input.ReceiveAudio(bytes.data(), row.length));
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.audio.back().samples, row.samples) << row.length;
  }
  EXPECT_FALSE(input.ReceiveAudio(nullptr, 4));
  zeDShowInput silent;
  EXPECT_FALSE(silent.ReceiveAudio(bytes.data(), 4));
  input.RemoveRenderer(&recorder);
}

}  // namespace
