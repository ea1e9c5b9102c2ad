// Screen-mirroring receivers through the facade: the receiver helper's messages (made here from
// ffmpeg's H.264 of testsrc2, a sine as 16-bit PCM and as AAC-LC) go in through SendAirplayData; the
// pictures and sound the receiver hands its renderers are held against ffmpeg's decode of the same
// bytes, and the slot's picture on the main output against ffmpeg's last frame. Malformed messages
// change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "../input/InputFrameRecorder.h"
#include "MediaChecks.h"
#include "SinkChecks.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeAirplayInput.h"
#include "zeapi/input/zeBaseInput.h"

namespace {

constexpr int kMirrorW = 320, kMirrorH = 180, kMirrorFrames = 30;
constexpr uint64_t kMirrorStart = 5'000'000;  // the sender's clock, microseconds
constexpr const char* kReceiver = "MIRROR-1";

std::vector<uint8_t> ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutBE(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string MirrorMessage(uint32_t type, uint64_t timestamp, std::string_view payload = {},
                          std::string_view uuid = kReceiver) {
  std::string out;
  PutBE(out, type, 4);
  PutBE(out, payload.size(), 4);
  PutBE(out, timestamp, 8);
  PutBE(out, uuid.size(), 4);
  out.append(uuid);
  out.append(payload);
  return out;
}

std::string AudioFormatPayload(uint32_t rate, uint32_t samplesPerFrame, uint32_t compression) {
  std::string out;
  PutBE(out, rate, 4);
  PutBE(out, samplesPerFrame, 4);
  PutBE(out, compression, 4);
  return out;
}

// An Annex B stream cut into access units: each ends with a slice, the parameter sets go with the
// slice that follows them.
std::vector<std::string> AccessUnits(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::string> units;
  size_t from = starts.empty() ? 0 : starts[0];
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    const size_t header = stream[starts[n] + 2] == 1 ? starts[n] + 3 : starts[n] + 4;
    const int type = stream[header] & 0x1f;
    if (type == 1 || type == 5) {
      units.emplace_back(reinterpret_cast<const char*>(&stream[from]), end - from);
      from = end;
    }
  }
  return units;
}

class FacadeScreenMirroring : public FacadeTest {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new tavtest::ScratchDir();
    const std::string dir = fixtures_->path().string();
    const std::string size = std::to_string(kMirrorW) + "x" + std::to_string(kMirrorH);
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=" + size +
                        ":rate=30 -frames:v " + std::to_string(kMirrorFrames) +
                        " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -g 15 -x264-params slices=1 -f h264 '" +
                        dir + "/mirror.h264'");
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -i '" + dir + "/mirror.h264' -f rawvideo -pix_fmt rgba '" + dir +
                        "/mirror.rgba'");
    // 0.5 s of a 1 kHz sine, both channels, as the PCM payloads carry it.
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5 "
                        "-ac 2 -f s16le '" + dir + "/sine.s16'");
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 "
                        "-ac 2 -c:a aac -b:a 128k -f adts '" + dir + "/sine.aac'");
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -i '" + dir + "/sine.aac' -f f32le '" + dir + "/sine.f32'");
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static std::string Fixture(const char* name) { return (*fixtures_ / name).string(); }

  void SetUp() override {
    setenv("TAV_VIDEO_DEVICE_DIR", devices_.path().c_str(), 1);
    StartRunning();
    facade->SetBeamwayInputs({{kReceiver, "Studio Mirror"}});
    receiver_ = facade->GetVideoInput(0);
    ASSERT_NE(receiver_, nullptr);
    ASSERT_EQ(receiver_->GetUUID(), kReceiver);
    receiver_->AddRenderer(&recorder_);
  }
  void TearDown() override {
    if (receiver_ != nullptr) receiver_->RemoveRenderer(&recorder_);
    FacadeTest::TearDown();
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }
  void Send(const std::string& message) { facade->SendAirplayData(message.data(), message.size()); }
  // The stream's access units as VideoData, 30 a second on the sender's clock.
  void SendStream() {
    const std::vector<std::string> units = AccessUnits(ReadBytes(Fixture("mirror.h264")));
    ASSERT_EQ(units.size(), static_cast<size_t>(kMirrorFrames));
    for (size_t i = 0; i < units.size(); ++i) Send(MirrorMessage(kAirplayVideoData, kMirrorStart + i * 33333, units[i]));
  }
  bool StepUntil(const std::function<bool()>& done) {
    return Eventually([&] {
      stepper.Step();
      return done();
    });
  }
  // Each handed-on frame against ffmpeg's frame of the same number, in order from 1.
  void ExpectFramesAsFFmpegDecodes(size_t count) {
    const std::vector<uint8_t> reference = ReadBytes(Fixture("mirror.rgba"));
    const size_t bytes = static_cast<size_t>(kMirrorW) * kMirrorH * 4;
    ASSERT_EQ(reference.size(), bytes * kMirrorFrames);
    std::lock_guard lock(recorder_.mutex);
    ASSERT_EQ(recorder_.frames.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const tavtest::SubmittedFrame& frame = recorder_.frames[i];
      EXPECT_EQ(frame.number, static_cast<int>(i) + 1);
      EXPECT_EQ(frame.format, kPixelBGRA32) << "R,G,B,A bytes";
      EXPECT_EQ(frame.width, kMirrorW);
      EXPECT_EQ(frame.height, kMirrorH);
      EXPECT_EQ(frame.stride, kMirrorW * 4);
      const std::vector<uint8_t> theirs(reference.begin() + i * bytes, reference.begin() + (i + 1) * bytes);
      EXPECT_GE(mediatest::Psnr(frame.bytes, theirs), 40.0) << "frame " << i;
    }
  }

  static inline tavtest::ScratchDir* fixtures_ = nullptr;
  tavtest::ScratchDir devices_;
  zeBaseInput* receiver_ = nullptr;
  tavtest::InputFrameRecorder recorder_;
};

TEST_F(FacadeScreenMirroring, FramesAreFFmpegsDecodeInOrder) {
  Send(MirrorMessage(kAirplayVideoStart, 0));
  SendStream();
  ASSERT_TRUE(StepUntil([&] { return recorder_.Frames() >= kMirrorFrames; }));
  ExpectFramesAsFFmpegDecodes(kMirrorFrames);
  auto* mirror = dynamic_cast<zeBaseAVInput*>(receiver_);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->ActiveWidth(), kMirrorW);
  EXPECT_EQ(mirror->ActiveHeight(), kMirrorH);
  Send(MirrorMessage(kAirplayVideoStop, 0));
}

// Narrow and two-row streams, one after another: every frame as ffmpeg decodes it, row by row, its
// rows at least as long as the picture's (the scaler stores eight pixels at a time). H.264's 4:2:0
// takes even sides only: the narrowest, rows either side of 16 pixels (64 bytes) and both ways round.
TEST_F(FacadeScreenMirroring, NarrowStreamsAreFFmpegsDecode) {
  struct Shape {
    int width, height;
  };
  const Shape shapes[] = {{2, 2}, {2, 34}, {34, 2}, {14, 6}, {16, 6}, {18, 6}};
  constexpr int kFrames = 12;  // the receiver's preroll: each stream comes out whole
  const std::string dir = devices_.path().string();
  Send(MirrorMessage(kAirplayVideoStart, 0));
  size_t sent = 0;
  for (const Shape& s : shapes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size);
    const std::string stream = dir + "/narrow-" + size + ".h264", rgba = dir + "/narrow-" + size + ".rgba";
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=" + size +
                        ":rate=30 -frames:v " + std::to_string(kFrames) +
                        " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -x264-params slices=1 -f h264 '" +
                        stream + "'");
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -i '" + stream + "' -f rawvideo -pix_fmt rgba '" + rgba +
                        "'");
    const std::vector<std::string> units = AccessUnits(ReadBytes(stream));
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    for (const std::string& unit : units)
      Send(MirrorMessage(kAirplayVideoData, kMirrorStart + sent++ * 33333, unit));
    ASSERT_TRUE(StepUntil([&] { return recorder_.Frames() >= sent; }));
    const std::vector<uint8_t> reference = ReadBytes(rgba);
    const size_t row = static_cast<size_t>(s.width) * 4;
    ASSERT_EQ(reference.size(), row * s.height * kFrames);
    std::lock_guard lock(recorder_.mutex);
    for (int i = 0; i < kFrames; ++i) {
      const tavtest::SubmittedFrame& frame = recorder_.frames[sent - kFrames + static_cast<size_t>(i)];
      ASSERT_EQ(frame.width, s.width);
      ASSERT_EQ(frame.height, s.height);
      ASSERT_GE(frame.stride, s.width * 4);
      int largest = 0;
      for (int y = 0; y < s.height; ++y)
        for (size_t x = 0; x < row; ++x)
          largest = std::max(largest, std::abs(frame.bytes[static_cast<size_t>(y) * frame.stride + x] -
                                               reference[(static_cast<size_t>(i) * s.height + y) * row + x]));
      EXPECT_LE(largest, 2) << "frame " << i;
    }
  }
  Send(MirrorMessage(kAirplayVideoStop, 0));
}

// Garbage, truncated messages, messages for other receivers and unknown kinds before the stream
// change nothing: the stream's frames come out as before, numbered from 1.
TEST_F(FacadeScreenMirroring, MalformedMessagesChangeNothing) {
  const std::string start = MirrorMessage(kAirplayVideoStart, 0);
  Send(start.substr(0, 19));
  Send(MirrorMessage(kAirplayVideoStart, 0, {}, "MIRROR-2"));
  Send(MirrorMessage(kAirplayVideoStart, 0, {}, ""));
  Send(MirrorMessage(11, 0, "xx"));
  std::string overlong = MirrorMessage(kAirplayVideoStart, 0, "abc");
  overlong.pop_back();  // announces one byte more than it has
  Send(overlong);
  facade->SendAirplayData(nullptr, 40);
  const std::string garbage = MirrorMessage(kAirplayVideoData, kMirrorStart, "\x00\x00\x01\x65garbage");
  Send(garbage);  // the stream is stopped: dropped
  Send(start);
  // Slices before any parameter set, random bytes, a start code alone.
  Send(garbage);
  Send(MirrorMessage(kAirplayVideoDataNoBase, kMirrorStart, std::string("\x00\x00\x01\x41\xff\xfe", 6)));
  Send(MirrorMessage(kAirplayVideoData, kMirrorStart, std::string(200, '\xa5')));
  Send(MirrorMessage(kAirplayVideoData, kMirrorStart, std::string("\x00\x00\x01", 3)));
  Send(start);  // a second start while running changes nothing
  SendStream();
  ASSERT_TRUE(StepUntil([&] { return recorder_.Frames() >= kMirrorFrames; }));
  ExpectFramesAsFFmpegDecodes(kMirrorFrames);
}

// The header's lengths at the limit: a message whose UUID and payload end exactly at its end is taken,
// one byte short is dropped, extra bytes after the payload are ignored; the UUID matches without
// regard to case; a receiver no list names takes nothing.
TEST_F(FacadeScreenMirroring, TheHeadersLengthsDecideAtTheirLimit) {
  struct Row {
    std::string message;
    bool taken;
  };
  const std::string on = MirrorMessage(kAirplaySignalOn, 0, "pay");
  const Row rows[] = {
      {on.substr(0, on.size() - 1), false},
      {on, true},
      {on + "extra", true},
      {on.substr(0, 19), false},
      {MirrorMessage(kAirplaySignalOn, 0, "pay", "mirror-1"), true},
      {MirrorMessage(kAirplaySignalOn, 0, "pay", "MIRROR-10"), false},
  };
  for (const Row& row : rows) {
    Send(MirrorMessage(kAirplaySignalOff, 0));
    ASSERT_FALSE(receiver_->HasSignal());
    Send(row.message);
    EXPECT_EQ(receiver_->HasSignal(), row.taken) << row.message.size();
  }
  facade->SetBeamwayInputs({});
  Send(on);
  EXPECT_FALSE(receiver_->HasSignal()) << "inactive";
  facade->SetBeamwayInputs({{kReceiver, "Studio Mirror"}});
  Send(on);
  EXPECT_TRUE(receiver_->HasSignal());
}

// 16-bit PCM comes out as it went in, at the announced rate; a payload with half a sample frame at
// its end gives its whole frames only.
TEST_F(FacadeScreenMirroring, PcmSoundIsHandedOnAsItCame) {
  const std::vector<uint8_t> pcm = ReadBytes(Fixture("sine.s16"));
  ASSERT_EQ(pcm.size(), 24000u * 4);
  Send(MirrorMessage(kAirplayAudioFormat, 0, AudioFormatPayload(48000, 480, 11).substr(0, 11)));  // too short
  Send(MirrorMessage(kAirplayAudioFormat, 0, AudioFormatPayload(48000, 480, 1)));
  Send(MirrorMessage(kAirplayAudioStart, 0));
  const size_t packet = 480 * 4;
  for (size_t at = 0, n = 0; at < pcm.size(); at += packet, ++n) {
    std::string payload(reinterpret_cast<const char*>(&pcm[at]), packet);
    if (at + packet == pcm.size()) payload += "\x01\x02\x03";  // not a whole sample frame
    Send(MirrorMessage(kAirplayAudioData, kMirrorStart + n * 10000, payload));
  }
  ASSERT_TRUE(StepUntil([&] { return recorder_.Samples() >= 48000u; }));
  Send(MirrorMessage(kAirplayAudioStop, 0));
  std::lock_guard lock(recorder_.mutex);
  ASSERT_EQ(recorder_.interleaved.size(), 48000u);
  for (size_t i = 0; i < recorder_.interleaved.size(); ++i) {
    const int16_t sample = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    ASSERT_EQ(recorder_.interleaved[i], sample / 32768.0f) << i;
  }
  for (const auto& block : recorder_.audio) {
    EXPECT_EQ(block.rate, 48000);
    EXPECT_EQ(block.format, AUDIO_IN_FORMAT_INT16);
    EXPECT_EQ(block.channels, 2);
  }
}

// AAC-LC packets (ADTS frames without their headers) decode to ffmpeg's samples of the same stream.
TEST_F(FacadeScreenMirroring, AacSoundIsFFmpegsDecode) {
  const std::vector<uint8_t> adts = ReadBytes(Fixture("sine.aac"));
  const std::vector<uint8_t> decoded = ReadBytes(Fixture("sine.f32"));
  std::vector<float> theirs(decoded.size() / 4);
  std::memcpy(theirs.data(), decoded.data(), theirs.size() * 4);
  Send(MirrorMessage(kAirplayAudioFormat, 0, AudioFormatPayload(44100, 1024, 4)));
  Send(MirrorMessage(kAirplayAudioStart, 0));
  size_t packets = 0;
  for (size_t at = 0; at + 7 <= adts.size(); ++packets) {
    const size_t length = (adts[at + 3] & 3u) << 11 | adts[at + 4] << 3 | adts[at + 5] >> 5;
    const size_t header = (adts[at + 1] & 1) ? 7 : 9;
    ASSERT_GE(length, header);
    const std::string payload(reinterpret_cast<const char*>(&adts[at + header]), length - header);
    Send(MirrorMessage(kAirplayAudioData, kMirrorStart + packets * 23220, payload));
    at += length;
  }
  ASSERT_GT(packets, 8u) << "more than the pre-roll";
  ASSERT_TRUE(StepUntil([&] { return recorder_.Samples() >= theirs.size(); }));
  Send(MirrorMessage(kAirplayAudioStop, 0));
  std::lock_guard lock(recorder_.mutex);
  ASSERT_EQ(recorder_.interleaved.size(), theirs.size());
  for (size_t i = 0; i < theirs.size(); ++i) ASSERT_NEAR(recorder_.interleaved[i], theirs[i], 1e-6f) << i;
  for (const auto& block : recorder_.audio) EXPECT_EQ(block.rate, 44100);
}

// The receiver's sound through an audio object into the mix: the main output's sink plays the
// sine at its level (sox's RMS of the source, both channels).
class FacadeScreenMirroringSound : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    setenv("TAV_VIDEO_DEVICE_DIR", devices_.path().c_str(), 1);
    tone_ = (media.path() / "tone.wav").string();
    pcm_ = (media.path() / "tone.s16").string();
    tavtest::RunChecked("sox -n -r 48000 -c 2 -b 16 '" + tone_ + "' synth 3 sine 1000 gain -6");
    tavtest::RunChecked("sox '" + tone_ + "' -t raw -e signed -b 16 -L '" + pcm_ + "'");
  }
  void TearDown() override {
    SinkFacadeTest::TearDown();
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }
  void Send(const std::string& message) { facade->SendAirplayData(message.data(), message.size()); }
  tavtest::ScratchDir devices_;
  std::string tone_, pcm_;
};

TEST_F(FacadeScreenMirroringSound, TheReceiversSoundPlaysIntoTheMix) {
  facade->SetBeamwayInputs({{kReceiver, "Studio Mirror"}});
  void* object = nullptr;
  ASSERT_TRUE(OnCaller([&] { object = facade->AllocAudioObj(kReceiver, false); }));
  ASSERT_NE(object, nullptr);
  std::array<_audioChannelInfo, 2> channels = sinktest::StraightChannels();
  ASSERT_TRUE(OnCaller([&] {
    facade->AddAudioObj(object);
    facade->UpdateAudioObj(object, channels.data(), 2, 1.0, static_cast<zeAudioInBehaviorMode>(1));
  }));
  const std::vector<uint8_t> pcm = ReadBytes(pcm_);
  ASSERT_EQ(pcm.size(), 3u * 48000 * 4);
  Send(MirrorMessage(kAirplaySignalOn, 0));
  Send(MirrorMessage(kAirplayAudioFormat, 0, AudioFormatPayload(48000, 480, 1)));
  Send(MirrorMessage(kAirplayAudioStart, 0));
  const size_t packet = 480 * 4;
  for (size_t at = 0, n = 0; at + packet <= pcm.size(); at += packet, ++n) {
    const std::string payload(reinterpret_cast<const char*>(&pcm[at]), packet);
    Send(MirrorMessage(kAirplayAudioData, kMirrorStart + n * 10000, payload));
  }
  Play(3.5);
  Send(MirrorMessage(kAirplayAudioStop, 0));
  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  const auto left = sinktest::WavChannel(wav, 0);
  const double start = sinktest::FirstSound(left) / 48000.0 + 0.25;
  const double expected = sinktest::SoxRmsDb(tone_, 0, 1.0, 1.0);
  EXPECT_NEAR(sinktest::SoxRmsDb(wav.string(), 0, start, 1.0), expected, 0.2);
  EXPECT_NEAR(sinktest::SoxRmsDb(wav.string(), 1, start, 1.0), expected, 0.2);
  ASSERT_TRUE(OnCaller([&] { facade->RemoveAudioObject(object); }));
}

// The configurations the audio decoders open with, byte for byte, at table rates and at one outside
// the table.
TEST(ScreenMirroringConfig, AudioDecoderConfigurations) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(zeAirplayInput::AacConfig(false, 44100), (Bytes{0x12, 0x10}));
  EXPECT_EQ(zeAirplayInput::AacConfig(true, 44100), (Bytes{0xF8, 0xE8, 0x50, 0x00}));
  EXPECT_EQ(zeAirplayInput::AacConfig(false, 48000), (Bytes{0x11, 0x90}));
  EXPECT_EQ(zeAirplayInput::AacConfig(true, 48000), (Bytes{0xF8, 0xE6, 0x50, 0x00}));
  // 44000 Hz: index 15 and the rate in 24 bits (0x00ABE0).
  EXPECT_EQ(zeAirplayInput::AacConfig(false, 44000), (Bytes{0x17, 0x80, 0x55, 0xF0, 0x10}));
  EXPECT_EQ(zeAirplayInput::AacConfig(true, 44000), (Bytes{0xF8, 0xFE, 0x01, 0x57, 0xC0, 0x50, 0x00}));
  const Bytes alac = zeAirplayInput::AlacConfig(352, 44100);
  const Bytes expected = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0, 0, 0, 0x01, 0x60, 0, 16, 40, 10,
                          14, 2, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAC, 0x44};
  EXPECT_EQ(alac, expected);
}

// The receiver in a slot, shown by a slide's live video element on the main output: once the stream
// is handed on, the picture is ffmpeg's last frame or one at most two older (the input renderer drops
// a frame that comes while the one before still waits for upload).
TEST_F(FacadeScreenMirroring, TheSlotShowsTheStreamOnTheMainOutput) {
  constexpr int kOutW = 1920, kOutH = 1080, kX = 640, kY = 360;
  const std::vector<uint8_t> reference = ReadBytes(Fixture("mirror.rgba"));
  const size_t bytes = static_cast<size_t>(kMirrorW) * kMirrorH * 4;
  ASSERT_EQ(reference.size(), bytes * kMirrorFrames);
  const auto frame = [&](int index) {
    return std::vector<uint8_t>(reference.begin() + static_cast<long>(bytes) * index,
                                reference.begin() + static_cast<long>(bytes) * (index + 1));
  };

  zeDVIOutput* main = ShowLayersOnTheMainOutput();
  ASSERT_NE(main, nullptr);
  IBHRender::VideoInput input;
  input.renderIndex = 3;
  input.deviceID = kReceiver;
  facade->SetVideoInput(input);
  zeTexObj* slide = mediatest::SlideShowingSlot(*facade, 3, kX, kY, kMirrorW, kMirrorH);
  ASSERT_NE(slide, nullptr);
  Send(MirrorMessage(kAirplaySignalOn, 0));
  Send(MirrorMessage(kAirplayVideoStart, 0));
  SendStream();
  ASSERT_TRUE(StepUntil([&] { return recorder_.Frames() >= kMirrorFrames; }));
  std::vector<uint8_t> box;
  double best = 0.0;
  const auto boxShown = [&] {
    box = mediatest::ShownBox(main, kOutW, kOutH, kX, kY, kMirrorW, kMirrorH);
    best = 0.0;
    for (int index = kMirrorFrames - 3; index < kMirrorFrames; ++index)
      best = std::max(best, mediatest::Psnr(box, frame(index)));
    return best >= 40.0;
  };
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && boxShown(); })) << "PSNR " << best;
  Send(MirrorMessage(kAirplayVideoStop, 0));
  facade->ReleaseObject(slide);
}

}  // namespace
