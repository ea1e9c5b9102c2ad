// Streams of a running facade: eight slots and what a ninth gets, slots freed by release, a stopped
// stream started again, and a stream of the screen written to a file that FFmpeg reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/record/zeRecordOutput.h"

namespace {

constexpr int kStreamWidth = 1280, kStreamHeight = 720;

class FacadeStreams : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  void TearDown() override {
    // Released streams are deleted by the frames once the compositor has let go of them.
    if (facade) {
      OnCaller([&] {
        for (int i = 0; i < zeBHRender::kMaxStreams; ++i) facade->ReleaseStream(i);
      });
      EXPECT_TRUE(Eventually(
          [&] { return RunFrames(1) && facade->RetiredStreams() == 0; }));
    }
    FacadeTest::TearDown();
  }
  zeOutputStreamProps Props(const std::string& file = {}) {
    zeOutputStreamProps props;
    props.encoderType = codec;
    props.width = kStreamWidth;
    props.height = kStreamHeight;
    props.frameRate = 30.0;
    props.videoBitrate = 4'000'000;
    props.bufferSize = 5'200'000;
    props.maxRate = 6'000'000;
    props.audioBitrate = 128'000;
    props.gopSize = 60;
    if (!file.empty()) {
      props.destinationCount = 1;
      props.destinations[0].kind = kDestinationMp4;
      std::snprintf(props.destinations[0].url, sizeof(props.destinations[0].url), "%s", file.c_str());
    }
    return props;
  }
  // The H.264 encoder the facade offers.
  void PickCodec() {
    const std::vector<zeEncoderType> codecs = facade->GetAvailableCodecs();
    for (zeEncoderType type : {kEncoderH264, kEncoderH264Software}) {
      if (std::find(codecs.begin(), codecs.end(), type) != codecs.end()) codec = type;
    }
  }
  // Reports of the streams: the record the facade hands them lives as long as the fixture.
  struct Reports {
    std::mutex lock;
    std::vector<std::pair<int, int>> received;  // stream, state
    static void Receive(void const* user, int stream, _streamStatus* status) {
      auto* self = static_cast<Reports*>(const_cast<void*>(user));
      std::lock_guard guard(self->lock);
      self->received.emplace_back(stream, status->state);
    }
    size_t StoppedReports(int stream) {
      std::lock_guard guard(lock);
      return static_cast<size_t>(std::count(received.begin(), received.end(), std::pair{stream, 0}));
    }
  };
  // Stream operations wait for the mixer's thread, which runs on the stepped clock.
  int Create(const zeOutputStreamProps& props) {
    const zeTarget screen = WholeCanvas();
    int stream = -2;
    EXPECT_TRUE(OnCaller([&] { stream = facade->CreateTargetStream(&screen, &props, &reports, &Reports::Receive); }));
    return stream;
  }
  void Stepped(const std::function<void()>& call) { EXPECT_TRUE(OnCaller(call)); }
  zeEncoderType codec = kEncoderH264Software;
  Reports reports;
  tavtest::ScratchDir scratch;
};

TEST_F(FacadeStreams, TheCodecListFollowsTheEncodersThatOpen) {
  const std::vector<zeEncoderType> codecs = facade->GetAvailableCodecs();
  ASSERT_GE(codecs.size(), 7u);
  EXPECT_EQ(std::vector<zeEncoderType>(codecs.begin(), codecs.begin() + 4),
            (std::vector<zeEncoderType>{kEncoderZivRes422Proxy, kEncoderZivRes422LT, kEncoderZivRes422,
                                        kEncoderZivRes422HQ}));
  EXPECT_EQ(std::vector<zeEncoderType>(codecs.end() - 3, codecs.end()),
            (std::vector<zeEncoderType>{kEncoderHAP, kEncoderHAPAlpha, kEncoderHAPQ}));
  const auto offered = [&](zeEncoderType type) { return std::find(codecs.begin(), codecs.end(), type) != codecs.end(); };
  // Each of H.264 and H.265 is offered once: hardware when it opens, else software when that does.
  for (const auto& [hardware, software] : {std::pair{kEncoderH264, kEncoderH264Software},
                                          std::pair{kEncoderH265, kEncoderH265Software}}) {
    SCOPED_TRACE(to_string(hardware));
    zeOutputStreamProps probe = Props();
    probe.encoderType = hardware;
    const bool hardwareOpens = facade->ValidateEncoder(probe);
    probe.encoderType = software;
    const bool softwareOpens = facade->ValidateEncoder(probe);
    EXPECT_EQ(offered(hardware), hardwareOpens);
    EXPECT_EQ(offered(software), !hardwareOpens && softwareOpens);
  }
  for (zeEncoderType never : {kEncoderZivRes4444, kEncoderZivResXQ, kEncoderHAPQAlpha, kEncoderNotch}) {
    EXPECT_FALSE(offered(never)) << to_string(never);
  }
  zeOutputStreamProps unsized = Props();
  unsized.width = unsized.height = 0;
  EXPECT_FALSE(facade->ValidateEncoder(unsized));
}

TEST_F(FacadeStreams, EightSlotsAndTheNinthStreamIsRefused) {
  PickCodec();
  zeOutputStreamProps props = Props();
  props.width = 160, props.height = 90;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Create(props), i < 8 ? i : -1);
  }
  Stepped([&] { facade->ReleaseStream(3); });
  EXPECT_EQ(facade->StreamOutput(3), nullptr);
  EXPECT_EQ(Create(props), 3) << "the lowest free slot";
  EXPECT_EQ(Create(props), -1);
  // Indexes outside the slots are ignored.
  for (int index : {-1, 8}) {
    Stepped([&] { facade->StartStream(index); });
    Stepped([&] { facade->StopStream(index); });
    Stepped([&] { facade->StopLocalStreams(index); });
    Stepped([&] { facade->ReleaseStream(index); });
  }
  const zeTarget screen = WholeCanvas();
  EXPECT_EQ(facade->CreateTargetStream(nullptr, &props, nullptr, nullptr), -1);
  EXPECT_EQ(facade->CreateTargetStream(&screen, nullptr, nullptr, nullptr), -1);
  ASSERT_TRUE(RunFrames(3));
}

// A stopped stream keeps its slot; started again it takes its audio from the main mixer again.
TEST_F(FacadeStreams, AStoppedStreamGetsItsAudioBackWhenStartedAgain) {
  PickCodec();
  zeOutputStreamProps props = Props();
  props.width = 160, props.height = 90;
  const int stream = Create(props);
  ASSERT_EQ(stream, 0);
  zeRecordOutput* output = facade->StreamOutput(stream);
  zeAudioOut* mixer = facade->MainAudioOut();
  ASSERT_TRUE(mixer->HasDevice(output->CaptureDevice()));
  Stepped([&] { facade->StartStream(stream); });
  Stepped([&] { facade->StopStream(stream); });
  EXPECT_FALSE(mixer->HasDevice(output->CaptureDevice()));
  EXPECT_EQ(reports.StoppedReports(stream), 1u);
  Stepped([&] { facade->StartStream(stream); });
  EXPECT_TRUE(mixer->HasDevice(output->CaptureDevice()));
  EXPECT_EQ(facade->StreamOutput(stream), output);
  const int64_t before = output->VideoFrames();
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && output->VideoFrames() >= before + 2; }))
      << "paced by its audio, frames go on";
  Stepped([&] { facade->StopStream(stream); });
}

// A stream still in its slot as the facade ends (a process's exit stops the engines so): its end tells
// the stop, and an answer that releases the stream, as the core's does, leaves it freed once.
TEST_F(FacadeStreams, AStreamReleasedByTheAnswerToItsLastStopIsFreedOnce) {
  PickCodec();
  zeOutputStreamProps props = Props();
  props.width = 160, props.height = 90;
  struct Releasing {
    zeBHRender* facade = nullptr;
    std::atomic<int> stops{0};
    static void Receive(void const* user, int stream, _streamStatus* status) {
      auto* self = static_cast<Releasing*>(const_cast<void*>(user));
      if (status->state != 0) return;
      ++self->stops;
      self->facade->ReleaseStream(stream);
    }
  } releasing;
  releasing.facade = facade.get();
  const zeTarget screen = WholeCanvas();
  int stream = -2;
  ASSERT_TRUE(OnCaller([&] { stream = facade->CreateTargetStream(&screen, &props, &releasing, &Releasing::Receive); }));
  ASSERT_EQ(stream, 0);
  Stepped([&] { facade->StartStream(stream); });
  Destroy();
  EXPECT_EQ(releasing.stops.load(), 1);
}

// The last stop of a stream, told as the facade ends (a process's exit stops the engines so), reaches a
// receiver that takes a lock of its own (the core's recording lock), which another thread holds while it
// calls a stream operation (a recording's start makes its stream under it): the stop is told with no lock
// of the facade's held, so that neither waits for the other.
TEST_F(FacadeStreams, AStreamsLastStopIsToldWithNoLockOfTheFacadesHeld) {
  PickCodec();
  zeOutputStreamProps props = Props();
  props.width = 160, props.height = 90;
  struct Locking {
    std::timed_mutex lock;
    std::promise<void> stopping;
    std::atomic<bool> told{false};
    std::atomic<bool> gaveUp{false};
    static void Receive(void const* user, int, _streamStatus* status) {
      auto* self = static_cast<Locking*>(const_cast<void*>(user));
      if (status->state != 0 || self->told.exchange(true)) return;
      self->stopping.set_value();
      // Bounded, so that the order this test looks for shows as a failure rather than a hang.
      if (self->lock.try_lock_for(std::chrono::seconds(20)))
        self->lock.unlock();
      else
        self->gaveUp = true;
    }
  } locking;
  const zeTarget screen = WholeCanvas();
  int stream = -2;
  ASSERT_TRUE(OnCaller([&] { stream = facade->CreateTargetStream(&screen, &props, &locking, &Locking::Receive); }));
  ASSERT_EQ(stream, 0);
  Stepped([&] { facade->StartStream(stream); });
  zeBHRender* ending = facade.get();
  std::promise<void> holding;
  std::thread other([&] {
    std::lock_guard held(locking.lock);
    holding.set_value();
    if (locking.stopping.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready)
      (void)ending->StreamOutput(1);
  });
  holding.get_future().wait();
  Destroy();
  other.join();
  EXPECT_TRUE(locking.told.load());
  EXPECT_FALSE(locking.gaveUp.load()) << "the stop was told under the lock a stream operation waited for";
}

TEST_F(FacadeStreams, AStreamOfTheScreenIsAFileFFmpegReads) {
  PickCodec();
  // Something on the screen: a picture of four colours on a layer.
  std::vector<uint32_t> pixels(64 * 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      pixels[static_cast<size_t>(y) * 64 + x] = y < 18 ? (x < 32 ? 0xFF2040C0u : 0xFF30B050u)
                                                       : (x < 32 ? 0xFFD08020u : 0xFF808080u);
  _prerollImageProps image;
  image.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
  image.width = 64;
  image.height = 36;
  // The main output presents the screen, as the core shows its outputs: its last picture is the dump.
  zeDVIOutput* main = facade->MainOutput();
  ASSERT_NE(main, nullptr);
  Stepped([&] {
    facade->SetOutputs(1, [&] {
      facade->AddOutput(main);
      facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    });
    facade->EnableTheOutput(main, 1);
  });
  zeTexObj* object = facade->AllocImagePlayer(&image);
  ASSERT_NE(object, nullptr);
  _triggerProps trigger;
  ASSERT_EQ(facade->TriggerObject(object, 3, 0, &trigger, std::nullopt, {}), 0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->IsActive(object, false); }, 20000));
  facade->ReleaseObject(object);

  const std::string file = (scratch.path() / "screen.mp4").string();
  const int stream = Create(Props(file));
  ASSERT_EQ(stream, 0);
  zeRecordOutput* output = facade->StreamOutput(stream);
  Stepped([&] { facade->StartStream(stream); });
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && output->VideoFrames() >= 6; }, 60000));
  Stepped([&] { facade->StopStream(stream); });
  Stepped([&] { facade->ReleaseStream(stream); });
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->RetiredStreams() == 0; }))
      << "released, the stream is deleted and its file finished";

  const auto probe = tavtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_frames -of default=nw=1 '" +
                                         file + "'");
  EXPECT_NE(probe.output.find("codec_name=h264"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("width=1280"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("height=720"), std::string::npos) << probe.output;
  // The software encoder times each frame by the sound captured with it: one frame per 1600 samples
  // at 48 kHz is 30 per second.
  EXPECT_NE(probe.output.find("r_frame_rate=30/1"), std::string::npos)
      << probe.output << "steps taken before the threads settled: " << stepper.UnsettledSteps();
  EXPECT_NE(probe.output.find("avg_frame_rate=30/1"), std::string::npos)
      << probe.output << "steps taken before the threads settled: " << stepper.UnsettledSteps();
  EXPECT_NE(probe.output.find("nb_read_frames="), std::string::npos) << probe.output;
  EXPECT_EQ(probe.output.find("nb_read_frames=0\n"), std::string::npos) << probe.output;

  // A frame FFmpeg takes out of the file is the main output's picture scaled to the stream's size.
  int w = 0, h = 0;
  const std::vector<uint8_t> dump = main->GetWindow()->LastPicture(&w, &h);
  ASSERT_EQ(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, dump.size());
  const std::string raw = (scratch.path() / "dump.rgba").string();
  const std::string scaled = (scratch.path() / "dump720.png").string();
  const std::string frame = (scratch.path() / "frame.png").string();
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
  const auto converted = tavtest::RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                             " -depth 8 rgba:'" + raw + "' -resize 1280x720! '" + scaled + "' 2>&1");
  ASSERT_EQ(converted.exit_code, 0) << converted.output;
  const auto extracted = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + file +
                                             "' -vf 'select=eq(n\\,3)' -frames:v 1 '" + frame + "' 2>&1");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
  // "MAE 169.7 (0.0026)": the share of full scale in brackets.
  const auto mae = tavtest::RunCommand("compare -metric MAE '" + scaled + "' '" + frame + "' null: 2>&1 | sed 's/.*(//; s/)//'");
  EXPECT_LT(std::stod(mae.output) * 255.0, 2.0) << mae.output;
}

}  // namespace
