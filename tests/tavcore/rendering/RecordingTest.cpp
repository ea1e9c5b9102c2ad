// Recording on a mocked engine with a fake volume and a set clock: the stream record a request
// becomes (encoders, containers, file names, audio routing, 16 slots), the disk rule at its limits,
// the status the host hears (caution, disk warnings, stops) and the notifications of starts and stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "recording.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/InstanceDoor.h"
#include "tavcore/support/LogRecorder.h"
#include "tests/support/ScratchDir.h"
#include "zeapi/public/zeRecordTypes.h"

namespace rendering {
namespace {

using testing::_;
using testing::Return;
using Stream = bh::data::Recording_Stream;

constexpr const char* kStreamId = "5e1f0000-0000-4000-8000-000000000001";
constexpr const char* kScreenId = "5e1f0000-0000-4000-8000-0000000000a1";
constexpr uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20;

TavUUID Uuid(const char* text) {
  TavUUID value{};
  tav::uuid::FromString(text, &value);
  return value;
}

// Local times of the file names in a fixed zone five hours behind UTC; the zone is put back after.
class FixedZone {
 public:
  FixedZone() {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", "EST5", 1);
    tzset();
  }
  ~FixedZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Seconds of a UTC time of 1 March 2024.
  static std::time_t FirstOfMarch(int hour, int minute, int second) {
    return 1709251200 + hour * 3600 + minute * 60 + second;
  }

 private:
  std::optional<std::string> previous_;
};

class Recording : public ControllerOnMock {
 protected:
  void SetUp() override {
    Start();
    InstalledScreen main{Uuid(kScreenId), "Main", 0, {}};
    main.target.rect[2] = 1920, main.target.rect[3] = 1080;
    InstalledScreen odd{Uuid("5e1f0000-0000-4000-8000-0000000000a2"), "A/B:C", 0, {}};
    controller.InstallScreens({main, odd});
    controller.SetRecordingEnvironment({.diskSpace =
                                            [this](const std::string& path) {
                                              queried.push_back(path);
                                              return path == gone ? DiskSpace{.error = "No such file or directory", .missing = true}
                                                                  : volume;
                                            },
                                        .now = [this] { return now; }});
    RenderHostNotices notices;
    notices.screenCaptureStatus = [this](void* record) {
      const auto* status = static_cast<const CaptureStatusRecord*>(record);
      statuses.push_back(*status);
      paths.emplace_back(status->outputPath ? status->outputPath : "");
    };
    controller.SetHostNotices(notices);
    ON_CALL(engine, GetAvailableCodecs())
        .WillByDefault(
            Return(std::vector<zeEncoderType>{kEncoderZivRes422Proxy, kEncoderH264, kEncoderH265}));
    ON_CALL(engine, CreateTargetStream(_, _, _, _))
        .WillByDefault([this](const zeTarget* target, const zeOutputStreamProps* props, void* user,
                              zeStreamStatusCallback status) {
          seen = std::make_unique<zeOutputStreamProps>(*props);
          seenTarget = *target;
          EXPECT_EQ(user, &controller);
          EXPECT_EQ(status, &RenderEngineController::OnStreamStatus);
          return nextHandle++;
        });
    // The engine reports a stopped stream at once, from inside the stop.
    ON_CALL(engine, StopStream(_)).WillByDefault([this](int handle) { Report(handle, 0, 0, 0); });
    volume = {.freeBytes = 50 * kGiB, .totalBytes = 100 * kGiB};
  }
  void TearDown() override {
    ::DocumentStateStore::Instance().record_settings.Set({});
    ControllerOnMock::TearDown();
  }

  void Report(int handle, int state, double elapsed, int lost) {
    _streamStatus status;
    status.state = state;
    status.elapsed = elapsed;
    status.dropped = lost / 2;
    status.repeated = lost - lost / 2;
    RenderEngineController::OnStreamStatus(&controller, handle, &status);
  }

  bh::data::RecordRequest Request(int codec = Stream::CODEC_H264, int container = Stream::CONTAINER_MP4) {
    bh::data::RecordRequest request;
    Stream& stream = *request.mutable_stream();
    stream.mutable_id()->set_string(kStreamId);
    stream.mutable_output_screen()->mutable_screen_id()->set_string(kScreenId);
    auto& encoder = *stream.mutable_encoder();
    encoder.set_codec(static_cast<Stream::Codec>(codec));
    encoder.set_video_width(1280), encoder.set_video_height(720);
    encoder.set_framerate(Stream::FRAME_RATE_30);
    encoder.set_video_bitrate(8'000'000);
    AddDisk(request, container);
    return request;
  }
  void AddDisk(bh::data::RecordRequest& request, int container = Stream::CONTAINER_MP4) {
    auto* disk = request.mutable_stream()->add_destinations()->mutable_disk();
    disk->mutable_location()->set_absolute_string("file://" + folder.path().string());
    disk->set_container(static_cast<Stream::Container>(container));
  }
  static void AddRtmp(bh::data::RecordRequest& request, const std::string& address) {
    auto* rtmp = request.mutable_stream()->add_destinations()->mutable_rtmp();
    rtmp->set_address(address);
    rtmp->set_key("key");
  }
  TavResult StartWith(const bh::data::RecordRequest& request) {
    int32_t out = 7;
    const TavResult result = controller.StartOutputRecording(
        request, &out, nullptr, [this](const StartStopData& d) { notices.push_back(d); });
    EXPECT_EQ(out, 0);
    return result;
  }
  std::string FileName() const {
    const std::string path = seen->destinations[0].url;
    return path.substr(path.rfind('/') + 1);
  }

  tavtest::ScratchDir folder;
  DiskSpace volume;
  std::string gone;  // a path whose volume went: its query fails
  std::vector<std::string> queried;
  std::time_t now = FixedZone::FirstOfMarch(19, 5, 9);
  std::unique_ptr<zeOutputStreamProps> seen;
  zeTarget seenTarget{};
  int nextHandle = 0;
  std::vector<CaptureStatusRecord> statuses;
  std::vector<std::string> paths;
  std::vector<StartStopData> notices;
};

// Lines of the log that hold `text`.
int LinesWith(tav::test::LogRecorder& log, const std::string& text) {
  const std::vector<std::string> lines = log.Lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

TEST_F(Recording, EncodersContainersAndTheRecordOfTheStream) {
  const struct {
    int codec;
    int container;
    zeEncoderType encoder;
    int32_t kind;
    const char* extension;
    bool reported;
  } cases[] = {
      {Stream::CODEC_H264, Stream::CONTAINER_MP4, kEncoderH264, kDestinationMp4, "mp4", false},
      {Stream::CODEC_H264, Stream::CONTAINER_MOV, kEncoderH264, kDestinationMov, "mov", false},
      {Stream::CODEC_H265, Stream::CONTAINER_UNKNOWN, kEncoderH265, kDestinationMp4, "mp4", true},
      {Stream::CODEC_H264_SOFTWARE, 7, kEncoderH264Software, kDestinationMp4, "mp4", true},
      // ZivRes and HAP always go into MOV files.
      {Stream::CODEC_PRORES_422_PROXY, Stream::CONTAINER_MP4, kEncoderZivRes422Proxy, kDestinationMov, "mov",
       false},
      {Stream::CODEC_PRORES_4444, Stream::CONTAINER_MP4, kEncoderZivRes4444, kDestinationMov, "mov", false},
      {Stream::CODEC_HAP_Q_ALPHA, Stream::CONTAINER_MP4, kEncoderHAPQAlpha, kDestinationMov, "mov", false},
      {Stream::CODEC_NOTCH, Stream::CONTAINER_MP4, kEncoderNotch, kDestinationMp4, "mp4", false},
      {Stream::CODEC_AUTOMATIC, Stream::CONTAINER_MP4, kEncoderH264, kDestinationMp4, "mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " container " << c.container);
    tav::test::ReportRecorder reports;
    ASSERT_EQ(StartWith(Request(c.codec, c.container)), 0);
    EXPECT_EQ(seen->encoderType, c.encoder);
    EXPECT_EQ(seen->destinations[0].kind, c.kind);
    EXPECT_TRUE(FileName().ends_with(std::string(".") + c.extension)) << FileName();
    EXPECT_EQ(reports.SawHandledException("Unknown stream container"), c.reported);
    ASSERT_EQ(controller.StopScreenCapture(Uuid(kStreamId), nullptr), 0);
  }
  // The record's rates and sizes.
  EXPECT_EQ(seen->destinationCount, 1);
  EXPECT_EQ(seen->videoBitrate, 8'000'000);
  EXPECT_EQ(seen->bufferSize, 10'400'000);
  EXPECT_EQ(seen->minRate, 6'400'000);
  EXPECT_EQ(seen->maxRate, 12'000'000);
  EXPECT_EQ(seen->audioBitrate, 128000) << "an audio rate of 0 is the default";
  EXPECT_EQ(seen->width, 1280);
  EXPECT_EQ(seen->height, 720);
  EXPECT_EQ(seen->frameRate, 30.0);
  EXPECT_EQ(seen->gopSize, 60);
  EXPECT_EQ(seen->segmentDuration, 2000000.0);
  EXPECT_EQ(seenTarget.rect[2], 1920.0f) << "the screen's target";
}

TEST_F(Recording, TheAutomaticCodecIsTheFirstOfferedOfFourEncoders) {
  const struct {
    std::vector<zeEncoderType> offered;
    zeEncoderType chosen;
  } cases[] = {
      {{kEncoderZivRes422, kEncoderH265, kEncoderH264}, kEncoderH264},
      {{kEncoderZivRes422, kEncoderH265Software, kEncoderH265}, kEncoderH265},
      {{kEncoderH265Software, kEncoderH264Software}, kEncoderH264Software},
      {{kEncoderH265Software}, kEncoderH265Software},
      {{kEncoderZivRes422, kEncoderHAP}, kEncoderH264},
  };
  for (const auto& c : cases) {
    EXPECT_CALL(engine, GetAvailableCodecs()).WillOnce(Return(c.offered));
    ASSERT_EQ(StartWith(Request(Stream::CODEC_AUTOMATIC)), 0);
    EXPECT_EQ(seen->encoderType, c.chosen) << c.offered.size();
    controller.StopScreenCapture(Uuid(kStreamId), nullptr);
  }
}

TEST_F(Recording, FilesAreNamedByScreenAndLocalTime) {
  FixedZone zone;
  const struct {
    std::time_t now;
    const char* screen;
    int codec;
    const char* name;
  } cases[] = {
      {FixedZone::FirstOfMarch(19, 5, 9), kScreenId, Stream::CODEC_PRORES_422,
       "Main 2024-03-01 02.05.09 PM.mov"},
      {FixedZone::FirstOfMarch(14, 30, 0), kScreenId, Stream::CODEC_PRORES_422,
       "Main 2024-03-01 09.30.00 AM.mov"},
      {FixedZone::FirstOfMarch(17, 0, 0), kScreenId, Stream::CODEC_H264, "Main 2024-03-01 12.00.00 PM.mp4"},
      {FixedZone::FirstOfMarch(5, 0, 0), kScreenId, Stream::CODEC_H264, "Main 2024-03-01 12.00.00 AM.mp4"},
      {FixedZone::FirstOfMarch(19, 5, 9), "5e1f0000-0000-4000-8000-0000000000a2", Stream::CODEC_H264,
       "A_B_C 2024-03-01 02.05.09 PM.mp4"},
  };
  for (const auto& c : cases) {
    now = c.now;
    bh::data::RecordRequest request = Request(c.codec);
    request.mutable_stream()->mutable_output_screen()->mutable_screen_id()->set_string(c.screen);
    ASSERT_EQ(StartWith(request), 0);
    EXPECT_EQ(std::string(seen->destinations[0].url), (folder.path() / c.name).string());
    controller.StopScreenCapture(Uuid(kStreamId), nullptr);
  }
  EXPECT_EQ(queried.back(), folder.path().string()) << "the volume of the resolved folder";
}

TEST_F(Recording, TheDiskRuleAtItsLimits) {
  // At 160 Mbit/s, 6,000,000,000 free bytes hold exactly 300 s.
  constexpr uint32_t kFast = 160'000'000, kSlow = 8'000;
  const uint64_t fiveGiB = 5 * kGiB, hundredMiB = 100 * kMiB;
  const struct {
    uint64_t freeBytes;
    bool system;
    uint32_t bitrate;
    TavResult result;
  } cases[] = {
      // 5 GiB on the system drive, with time to spare.
      {fiveGiB - 1, true, kSlow, -10},
      {fiveGiB, true, kSlow, 0},
      {fiveGiB + 1, true, kSlow, 0},
      // 300 s of space on the system drive.
      {6'000'000'000 - 20'000'000, true, kFast, -10},
      {6'000'000'000, true, kFast, 0},
      {6'000'000'000 + 20'000'000, true, kFast, 0},
      // 100 MiB on another drive, however short the time.
      {hundredMiB - 1, false, kFast, -10},
      {hundredMiB, false, kFast, 0},
      {hundredMiB + 1, false, kFast, 0},
      {3 * kGiB, true, kSlow, -10},
      {3 * kGiB, false, kSlow, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeBytes << (c.system ? " system " : " other ") << c.bitrate);
    volume = {.freeBytes = c.freeBytes, .totalBytes = 100 * kGiB, .onSystemDrive = c.system};
    bh::data::RecordRequest request = Request();
    request.mutable_stream()->mutable_encoder()->set_video_bitrate(c.bitrate);
    EXPECT_CALL(engine, CreateTargetStream(_, _, _, _)).Times(c.result == 0 ? 1 : 0);
    EXPECT_EQ(StartWith(request), c.result);
    EXPECT_EQ(controller.IsOutputRecording(), c.result == 0);
    controller.StopScreenCapture(Uuid(kStreamId), nullptr);
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
}

TEST_F(Recording, AVolumeThatCannotBeQueriedFailsTheStartAndSaysWhy) {
  tav::test::LogRecorder log;
  volume = {.error = "No such device"};
  EXPECT_CALL(engine, CreateTargetStream(_, _, _, _)).Times(0);
  EXPECT_EQ(StartWith(Request()), -10);
  EXPECT_TRUE(log.Contains("No such device")) << testing::PrintToString(log.Lines());
  EXPECT_TRUE(log.Contains(folder.path().string()));
  EXPECT_TRUE(notices.empty());
}

TEST_F(Recording, SeventeenDestinationsFillSixteenSlots) {
  bh::data::RecordRequest request = Request();
  for (int i = 1; i < 17; ++i) AddRtmp(request, "rtmp://host/" + std::to_string(i));
  ASSERT_EQ(StartWith(request), 0);
  EXPECT_EQ(seen->destinationCount, 16);
  EXPECT_EQ(seen->destinations[15].kind, kDestinationRtmp);
  EXPECT_STREQ(seen->destinations[15].url, "rtmp://host/15");
  EXPECT_STREQ(seen->destinations[15].name, "key");
  // An address is cut at 4,096 bytes.
  bh::data::RecordRequest longer = Request();
  longer.mutable_stream()->clear_destinations();
  AddRtmp(longer, std::string(5000, 'a'));
  ASSERT_EQ(StartWith(longer), 0);
  EXPECT_EQ(std::string(seen->destinations[0].url).size(), 4096u);
}

TEST_F(Recording, EachOutputChannelTakesTheSourcesMappedOntoIt) {
  bh::data::RecordRequest request = Request();
  auto add = [&](uint32_t source, std::vector<uint32_t> outputs) {
    auto* entry = request.mutable_stream()->add_audio_map();
    entry->set_channel_index(source);
    for (uint32_t o : outputs) entry->add_mapped_indices(o);
  };
  add(5, {0});
  add(3, {1, 0});
  add(9, {2});  // the setup has two output channels
  ASSERT_EQ(StartWith(request), 0);
  EXPECT_EQ(seen->audioRouting[0].count, 2);
  EXPECT_EQ(seen->audioRouting[0].channels[0], 5);
  EXPECT_EQ(seen->audioRouting[0].channels[1], 3);
  EXPECT_EQ(seen->audioRouting[1].count, 1);
  EXPECT_EQ(seen->audioRouting[1].channels[0], 3);
}

TEST_F(Recording, RequestsThatStartNothing) {
  bh::data::RecordRequest noId = Request();
  noId.mutable_stream()->mutable_id()->set_string("not a uuid");
  bh::data::RecordRequest noSource = Request();
  noSource.mutable_stream()->clear_output_screen();
  bh::data::RecordRequest byName = Request();
  byName.mutable_stream()->mutable_output_screen()->clear_screen_id();
  byName.mutable_stream()->mutable_output_screen()->set_screen_name("Main");
  bh::data::RecordRequest unknownScreen = Request();
  unknownScreen.mutable_stream()->mutable_output_screen()->mutable_screen_id()->set_string(kStreamId);
  bh::data::RecordRequest resiWithoutFolder = Request();
  resiWithoutFolder.mutable_stream()->add_destinations()->mutable_resi();
  EXPECT_EQ(StartWith(noId), -4);
  EXPECT_EQ(StartWith(noSource), -4);
  EXPECT_EQ(StartWith(unknownScreen), -5);
  EXPECT_EQ(StartWith(resiWithoutFolder), -4);
  EXPECT_FALSE(controller.IsOutputRecording());
  EXPECT_EQ(StartWith(byName), 0);
  EXPECT_TRUE(controller.IsOutputRecording());

  // The engine's refusal: its code in the out value.
  EXPECT_CALL(engine, CreateTargetStream(_, _, _, _)).WillOnce(Return(-3));
  int32_t out = 0;
  EXPECT_EQ(controller.StartOutputRecording(Request(), &out, nullptr, nullptr), -1000000000);
  EXPECT_EQ(out, -3);
  EXPECT_EQ(controller.StopScreenCapture(Uuid(kScreenId), nullptr), 2);
  EXPECT_EQ(controller.StopLocalScreenCapture(Uuid(kScreenId)), 2);
}

TEST_F(Recording, AStopCarriesTheKindItsStartDid) {
  const struct {
    const char* destination;
    int32_t kind;
  } cases[] = {{"disk", 0}, {"rtmp", 1}, {"resi", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    notices.clear();
    bh::data::RecordRequest request = Request();
    request.mutable_stream()->clear_destinations();
    if (std::string(c.destination) == "disk") AddDisk(request);
    if (std::string(c.destination) == "rtmp") AddRtmp(request, "rtmp://host/live");
    if (std::string(c.destination) == "resi") {
      request.mutable_stream()->add_destinations()->mutable_resi();
      // As the capture action writes it: the bare path.
      request.mutable_working_directory()->set_absolute_string(folder.path().string());
      request.mutable_resi()->set_destinationgroupid("group");
      request.mutable_resi()->set_eventname("event");
      request.mutable_resi()->set_gop(48);
      request.mutable_resi()->set_bufsize(3000);
    }
    ASSERT_EQ(StartWith(request), 0);
    // A volume check of the status (not on the system drive) has no say in the stop's kind.
    Report(nextHandle - 1, 1, 4.0, 0);
    ASSERT_EQ(controller.StopScreenCapture(Uuid(kStreamId),
                                           [this](const StartStopData& d) { notices.push_back(d); }),
              0);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].started);
    EXPECT_FALSE(notices[1].started);
    EXPECT_EQ(notices[0].kind, c.kind);
    EXPECT_EQ(notices[1].kind, c.kind);
    EXPECT_TRUE(notices[1].folder.empty());
    EXPECT_FALSE(controller.IsOutputRecording());
    if (c.kind == 2) {
      EXPECT_EQ(notices[0].folder, folder.path().string());
      EXPECT_EQ(notices[0].first, "group");
      EXPECT_EQ(notices[0].second, "event");
      EXPECT_EQ(seen->destinations[0].kind, kDestinationDash);
      EXPECT_EQ(std::string(seen->destinations[0].url), (folder.path() / "Manifest.mpd").string());
      EXPECT_EQ(seen->gopSize, 48);
      EXPECT_EQ(seen->bufferSize, 3'000'000);
    }
  }
}

TEST_F(Recording, ARestartOfARunningStreamStopsTheOldOne) {
  ASSERT_EQ(StartWith(Request()), 0);
  // This engine reports the stop later.
  EXPECT_CALL(engine, StopStream(0)).WillOnce(Return());
  ASSERT_EQ(StartWith(Request()), 0);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_FALSE(notices[1].started);
  EXPECT_TRUE(notices[2].started);
  EXPECT_EQ(controller.ActiveStreams().size(), 2u) << "the old entry stays until the engine reports it";
  EXPECT_CALL(engine, ReleaseStream(0));
  Report(0, 0, 3.0, 0);
  ASSERT_EQ(controller.ActiveStreams().size(), 1u);
  EXPECT_EQ(controller.ActiveStreams()[0].handle, 1);
  testing::Mock::VerifyAndClearExpectations(&engine);
}

TEST_F(Recording, StatusForTheHostAndTheStoredState) {
  bh::data::Recording_SettingsDocument settings;
  auto* preset = settings.add_presets();
  preset->mutable_id()->set_string("5e1f0000-0000-4000-8000-0000000000e1");
  preset->add_streams()->mutable_id()->set_string(kStreamId);
  ::DocumentStateStore::Instance().record_settings.Set(settings);
  ASSERT_EQ(StartWith(Request()), 0);
  const struct {
    int state;
    int status;
    int reported;
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 3, 3}, {4, 3, 4}, {6, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    Report(0, c.state, 2.0, 6);
    const CaptureStatusRecord& record = statuses.back();
    EXPECT_EQ(record.status, c.status) << c.state;
    EXPECT_EQ(record.engineState, c.reported) << c.state;
    EXPECT_EQ(::RuntimeStateStore::Instance().capture.Get().status(), c.status);
  }
  const CaptureStatusRecord& record = statuses.back();
  EXPECT_EQ(record.stream, Uuid(kStreamId));
  EXPECT_EQ(record.preset, Uuid("5e1f0000-0000-4000-8000-0000000000e1"));
  EXPECT_EQ(record.lostFrames, 6);
  EXPECT_DOUBLE_EQ(record.lostRatio, 6.0 / 60.0);
  EXPECT_EQ(record.videoBitrate, 8'000'000.0);
  EXPECT_EQ(record.freeBytes, 50 * kGiB);
  EXPECT_EQ(record.totalBytes, 100 * kGiB);
  EXPECT_EQ(paths.back(), seen->destinations[0].url);
  EXPECT_EQ(::RuntimeStateStore::Instance().capture.Get().time(), 2.0f);

  EXPECT_CALL(engine, ReleaseStream(0));
  Report(0, 0, 9.0, 6);
  EXPECT_EQ(statuses.back().status, 0);
  EXPECT_FALSE(controller.IsOutputRecording());
  Report(0, 1, 10.0, 6);
  EXPECT_EQ(statuses.size(), 7u) << "a stream that left is not reported";

  // A failed file (state 5) is an error for the host, and a recording of local files only stops on it:
  // the stop's own status comes first and says error too (a host that ends its wait on it never takes
  // the failure for a stop), the failure is the host's last word of it.
  ASSERT_EQ(StartWith(Request()), 0);
  EXPECT_CALL(engine, StopStream(1));
  EXPECT_CALL(engine, ReleaseStream(1));
  const size_t before = statuses.size();
  Report(1, 5, 3.0, 0);
  ASSERT_EQ(statuses.size(), before + 2);
  EXPECT_EQ(statuses[before].status, 3) << "the stop's own status";
  EXPECT_EQ(statuses[before].engineState, 0);
  EXPECT_EQ(statuses.back().status, 3);
  EXPECT_EQ(statuses.back().engineState, 5);
  EXPECT_FALSE(controller.IsOutputRecording());
}

TEST_F(Recording, LosingFramesBringsCautionOnlyAfterAMinute) {
  ASSERT_EQ(StartWith(Request()), 0);
  // Four of every thirty frames lost, each second of the stream.
  int status59 = -1, status60 = -1, status61 = -1;
  for (int second = 1; second <= 61; ++second) {
    Report(0, 1, second, 4 * second);
    if (second == 59) status59 = statuses.back().status;
    if (second == 60) status60 = statuses.back().status;
  }
  status61 = statuses.back().status;
  EXPECT_EQ(status59, 1);
  EXPECT_EQ(status60, 1);
  EXPECT_EQ(status61, 2);
  EXPECT_EQ(::RuntimeStateStore::Instance().capture.Get().status(),
            bh::data::TriggerTransferRenderState_CaptureState::Caution);
  // An error is never hidden by caution.
  Report(0, 3, 62, 4 * 62);
  EXPECT_EQ(statuses.back().status, 3);
  // Without losses the average falls back below the tenth.
  for (int second = 63; second <= 150; ++second) Report(0, 1, second, 4 * 62);
  EXPECT_EQ(statuses.back().status, 1);
}

TEST_F(Recording, DiskWarningsAtTheirLimits) {
  ASSERT_EQ(StartWith(Request()), 0);  // 8 Mbit/s: 1,000,000 bytes a second
  const struct {
    uint64_t freeBytes;
    bool system;
    int warning;
  } cases[] = {
      {10 * kGiB - 1, true, 1}, {10 * kGiB, true, 0}, {10 * kGiB + 1, true, 0},
      {5 * kGiB - 1, false, 1}, {5 * kGiB, true, 1},  {100 * kMiB, false, 1},
  };
  double elapsed = 1.0;
  for (const auto& c : cases) {
    volume = {.freeBytes = c.freeBytes, .totalBytes = 100 * kGiB, .onSystemDrive = c.system};
    elapsed += 4.0;  // the volume is asked again after 3 s
    Report(0, 1, elapsed, 0);
    EXPECT_EQ(statuses.back().diskWarning, c.warning) << c.freeBytes << " " << c.system;
    EXPECT_EQ(statuses.back().freeBytes, c.freeBytes);
  }
  EXPECT_TRUE(controller.IsOutputRecording());
}

TEST_F(Recording, TheTimeLimitsOfTheDiskWarning) {
  bh::data::RecordRequest request = Request();
  // 160 Mbit/s: 20,000,000 bytes a second; 12,000,000,000 bytes hold 600 s.
  request.mutable_stream()->mutable_encoder()->set_video_bitrate(160'000'000);
  ASSERT_EQ(StartWith(request), 0);
  const struct {
    uint64_t freeBytes;
    int warning;
  } cases[] = {{12'000'000'000 - 20'000'000, 1}, {12'000'000'000, 0}, {12'000'000'000 + 20'000'000, 0}};
  double elapsed = 1.0;
  for (const auto& c : cases) {
    volume = {.freeBytes = c.freeBytes, .totalBytes = 100 * kGiB};
    elapsed += 4.0;
    Report(0, 1, elapsed, 0);
    EXPECT_EQ(statuses.back().diskWarning, c.warning) << c.freeBytes;
  }
}

TEST_F(Recording, ACriticalDiskStopsLocalOutputsOnly) {
  bh::data::RecordRequest both = Request();
  AddRtmp(both, "rtmp://host/live");
  ASSERT_EQ(StartWith(both), 0);
  EXPECT_CALL(engine, StopLocalStreams(0));
  EXPECT_CALL(engine, StopStream(_)).Times(0);
  volume = {.freeBytes = 100 * kMiB - 1, .totalBytes = 100 * kGiB};
  Report(0, 1, 5.0, 0);
  EXPECT_EQ(statuses.back().diskWarning, 2);
  EXPECT_EQ(statuses.back().status, 1) << "the RTMP output goes on";
  // Nothing local is left to watch.
  Report(0, 1, 10.0, 0);
  EXPECT_EQ(statuses.back().diskWarning, 0);
  testing::Mock::VerifyAndClearExpectations(&engine);
}

TEST_F(Recording, ACriticalDiskStopsAStreamThatIsAllLocal) {
  tav::test::LogRecorder log;
  ASSERT_EQ(StartWith(Request()), 0);
  EXPECT_CALL(engine, StopLocalStreams(_)).Times(0);
  EXPECT_CALL(engine, StopStream(0));
  EXPECT_CALL(engine, ReleaseStream(0));
  volume = {.freeBytes = 6 * kGiB, .totalBytes = 100 * kGiB, .onSystemDrive = true};
  Report(0, 1, 2.0, 0);
  EXPECT_EQ(statuses.back().diskWarning, 0);
  volume = {.freeBytes = 4 * kGiB, .totalBytes = 100 * kGiB, .onSystemDrive = true};
  const size_t before = statuses.size();
  Report(0, 1, 6.0, 0);
  // The stop is the watch's, not the host's: its status and the one after it say error, and the log
  // says why, naming the folder.
  ASSERT_EQ(statuses.size(), before + 2);
  EXPECT_EQ(statuses[before].status, 3) << "the stop's own status";
  EXPECT_EQ(statuses.back().diskWarning, 2);
  EXPECT_EQ(statuses.back().status, 3);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) {
                            return line.find("too few to go on: the recording stops") != std::string::npos &&
                                   line.find(folder.path().string()) != std::string::npos;
                          }),
            1)
      << testing::PrintToString(lines);
  EXPECT_FALSE(controller.IsOutputRecording());
  // The stored function heard the stop, with the start's kind.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_FALSE(notices[1].started);
  EXPECT_EQ(notices[1].kind, 0);
}

// The stop's files did not end whole (their index or trailer not written, their volume gone): the
// engine says the stream failed before it says it stopped, and the host hears error for both, its
// function the one stop; the log names the file.
TEST_F(Recording, AStopThatLeavesNoWholeFileIsAnError) {
  tav::test::LogRecorder log;
  ASSERT_EQ(StartWith(Request()), 0);
  Report(0, 2, 2.0, 0);
  EXPECT_CALL(engine, StopStream(0)).WillOnce([this](int handle) {
    Report(handle, 5, 2.5, 0);
    Report(handle, 0, 2.5, 0);
  });
  EXPECT_CALL(engine, ReleaseStream(0));
  const size_t before = statuses.size();
  ASSERT_EQ(controller.StopScreenCapture(Uuid(kStreamId), [this](const StartStopData& d) { notices.push_back(d); }),
            0);
  ASSERT_EQ(statuses.size(), before + 2);
  EXPECT_EQ(statuses[before].status, 3);
  EXPECT_EQ(statuses[before].engineState, 5);
  EXPECT_EQ(statuses.back().status, 3) << "the stop's own status";
  EXPECT_EQ(statuses.back().engineState, 0);
  EXPECT_FALSE(controller.IsOutputRecording());
  ASSERT_EQ(notices.size(), 2u) << "one start, one stop";
  EXPECT_FALSE(notices[1].started);
  const std::string path = seen->destinations[0].url;
  EXPECT_EQ(LinesWith(log, "the stop left no whole file at " + path), 1) << testing::PrintToString(log.Lines());
}

// The watch queries the volume of the recording's file, not of its folder: a volume unmounted under
// the recording leaves the folder's path on the volume below, which has room, while the file's path
// names nothing. Its query failing stops the recording with an error, the log saying which file.
TEST_F(Recording, TheWatchFollowsTheFileOffItsVolume) {
  tav::test::LogRecorder log;
  ASSERT_EQ(StartWith(Request()), 0);
  const std::string path = seen->destinations[0].url;
  Report(0, 2, 4.0, 0);
  ASSERT_FALSE(queried.empty());
  EXPECT_EQ(queried.back(), path);
  EXPECT_EQ(statuses.back().status, 1);
  gone = path;
  EXPECT_CALL(engine, StopStream(0));
  EXPECT_CALL(engine, ReleaseStream(0));
  const size_t before = statuses.size();
  Report(0, 2, 8.0, 0);
  ASSERT_EQ(statuses.size(), before + 2);
  EXPECT_EQ(statuses[before].status, 3) << "the stop's own status";
  EXPECT_EQ(statuses.back().status, 3);
  EXPECT_FALSE(controller.IsOutputRecording());
  EXPECT_EQ(LinesWith(log, path + " is gone from its volume: the recording stops"), 1)
      << testing::PrintToString(log.Lines());
}

// A query of the file's volume that fails once (a network share that misses an answer) is logged and
// the recording goes on with the last answer; queries failing in a row for several seconds, or another
// file found at the recording's path, end it as a file gone from its volume.
TEST_F(Recording, OneFailedQueryIsLoggedAndTheWatchGoesOn) {
  struct Case {
    const char* name;
    std::vector<double> failingAt;  // the reports whose query fails, after a good one at 4 s
    bool replaced;                   // another file at the path at the next report
    bool stops;
  };
  const Case cases[] = {
      {"one failure", {8.0}, false, false},
      {"failing for 8 s", {8.0, 12.0, 16.0}, false, false},
      {"failing for 12 s", {8.0, 12.0, 16.0, 20.0}, false, true},
      {"another file", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tav::test::LogRecorder log;
    volume.identified = true, volume.device = 7, volume.inode = 70;
    const int handle = nextHandle;
    ASSERT_EQ(StartWith(Request()), 0);
    const std::string path = seen->destinations[0].url;
    Report(handle, 2, 4.0, 0);
    EXPECT_CALL(engine, StopStream(handle)).Times(c.stops ? 1 : 0);
    EXPECT_CALL(engine, ReleaseStream(handle)).Times(c.stops ? 1 : 0);
    volume.error = "Input/output error";
    double elapsed = 4.0;
    for (double at : c.failingAt) Report(handle, 2, elapsed = at, 0);
    volume.error.clear();
    if (c.replaced) volume.inode = 71;
    Report(handle, 2, elapsed + 4.0, 0);
    testing::Mock::VerifyAndClearExpectations(&engine);
    EXPECT_EQ(statuses.back().status, c.stops ? 3 : 1);
    EXPECT_EQ(controller.IsOutputRecording(), !c.stops);
    EXPECT_EQ(LinesWith(log, path + " is gone from its volume: the recording stops"), c.stops ? 1 : 0)
        << testing::PrintToString(log.Lines());
    EXPECT_EQ(LinesWith(log, "the volume of " + path + " cannot be queried: Input/output error"),
              static_cast<int>(c.failingAt.size()));
    EXPECT_EQ(LinesWith(log, "another file than the recording's is at " + path), c.replaced ? 1 : 0);
    if (!c.stops) {
      // The recording still ends as asked.
      EXPECT_CALL(engine, StopStream(handle));
      EXPECT_CALL(engine, ReleaseStream(handle));
      ASSERT_EQ(controller.StopScreenCapture(Uuid(kStreamId), [](const StartStopData&) {}), 0);
      testing::Mock::VerifyAndClearExpectations(&engine);
      EXPECT_EQ(statuses.back().status, 0);
    }
    EXPECT_FALSE(controller.IsOutputRecording());
  }
}

// The watch's view of a real path: a file is identified by its device and inode, and a path with
// nothing at it is told apart from a query that failed.
TEST(RecordingVolume, APathIsIdentifiedOrKnownMissing) {
  tavtest::ScratchDir folder;
  const std::string file = (folder.path() / "take.mp4").string();
  { std::ofstream(file) << "x"; }
  const DiskSpace there = GetDiskSpace(file.c_str());
  EXPECT_TRUE(there.error.empty()) << there.error;
  EXPECT_TRUE(there.identified);
  EXPECT_FALSE(there.missing);
  const DiskSpace again = GetDiskSpace((folder.path() / "other").string().c_str());
  EXPECT_TRUE(again.missing);
  EXPECT_FALSE(again.identified);
  EXPECT_FALSE(again.error.empty());
  const DiskSpace under = GetDiskSpace((file + "/inside").c_str());
  EXPECT_TRUE(under.missing) << "a path through a file names nothing";
}

TEST_F(Recording, StopAllAndLocalStops) {
  bh::data::RecordRequest first = Request();
  bh::data::RecordRequest second = Request();
  second.mutable_stream()->mutable_id()->set_string("5e1f0000-0000-4000-8000-000000000002");
  ASSERT_EQ(StartWith(first), 0);
  ASSERT_EQ(StartWith(second), 0);
  EXPECT_CALL(engine, StopLocalStreams(1));
  EXPECT_EQ(controller.StopLocalScreenCapture(Uuid("5e1f0000-0000-4000-8000-000000000002")), 0);
  std::vector<int32_t> kinds;
  EXPECT_CALL(engine, ReleaseStream(0));
  EXPECT_CALL(engine, ReleaseStream(1));
  controller.StopAllOutputRecordings([&](const StartStopData& d) {
    EXPECT_FALSE(d.started);
    kinds.push_back(d.kind);
  });
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(controller.IsOutputRecording());
}

TEST_F(Recording, CodecsAndEncoderChecksForTheHost) {
  EXPECT_CALL(engine, GetAvailableCodecs())
      .WillOnce(
          Return(std::vector<zeEncoderType>{kEncoderZivRes422Proxy, kEncoderH264Software, kEncoderHAPQ}));
  EXPECT_EQ(controller.AvailableCodecs(), (std::vector<uint32_t>{4, 1, 12}));

  std::mutex lock;
  std::condition_variable heard;
  std::optional<bh::data::SendDataResponse> answer;
  RenderHostNotices notices;
  notices.sendDataResponse = [&](const bh::data::SendDataResponse& response) {
    std::lock_guard guard(lock);
    answer = response;
    heard.notify_all();
  };
  controller.SetHostNotices(notices);
  zeOutputStreamProps checked;
  EXPECT_CALL(engine, ValidateEncoder(_)).WillOnce([&](const zeOutputStreamProps& props) {
    checked = props;
    return true;
  });
  bh::data::Recording_Stream_Encoder encoder = Request(Stream::CODEC_H265).stream().encoder();
  ASSERT_EQ(controller.ValidateEncoder(encoder, 41), 0);
  std::unique_lock wait(lock);
  ASSERT_TRUE(heard.wait_for(wait, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  EXPECT_EQ(answer->message_id(), 41);
  EXPECT_TRUE(answer->validate_encoder_response().is_valid());
  EXPECT_EQ(checked.encoderType, kEncoderH265);
  EXPECT_EQ(checked.destinationCount, 0);
  EXPECT_EQ(checked.gopSize, 60);
}

// Two instances' doors, the newer one current: each encoder check answers through the door of the
// instance that asked for it, the earlier one's first.
TEST_F(Recording, AnEncoderCheckAnswersTheHostThatAsked) {
  tav::test::TwoInstanceDoors doors;
  tav::HostDoor* earlier = &doors.earlier.door;
  tav::HostDoor* newer = &doors.newer.door;
  std::mutex lock;
  std::condition_variable heard;
  std::vector<std::pair<int32_t, const tav::HostDoor*>> answers;
  RenderHostNotices notices;
  notices.sendDataResponse = [&](const bh::data::SendDataResponse& response) {
    std::lock_guard guard(lock);
    answers.emplace_back(response.message_id(), &tav::CallingThreadsDoor());
    heard.notify_all();
  };
  controller.SetHostNotices(notices);
  EXPECT_CALL(engine, ValidateEncoder(_)).Times(2).WillRepeatedly(Return(true));
  const bh::data::Recording_Stream_Encoder encoder = Request(Stream::CODEC_H264).stream().encoder();
  for (auto [door, messageId] : {std::pair{earlier, 7}, std::pair{newer, 8}}) {
    const tav::HostDoorBinding binding(door);
    ASSERT_EQ(controller.ValidateEncoder(encoder, messageId), 0);
    std::unique_lock wait(lock);
    ASSERT_TRUE(heard.wait_for(wait, std::chrono::seconds(10),
                               [&] { return answers.size() == size_t(messageId - 6); }));
  }
  const std::vector<std::pair<int32_t, const tav::HostDoor*>> expected{{7, earlier}, {8, newer}};
  EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace rendering
