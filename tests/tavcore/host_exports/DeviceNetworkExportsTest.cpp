// Device, network and streaming exports: what they hand the host, what they take over, and the
// capture start/stop callbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/ControllerDoubles.h"
#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/support/HostRecorder.h"
#include "zeapi/public/zeGPUProfile.h"

namespace {

using tav::host::StartStopData;
using Services = tav::test::Doubles<>;
using testing::_;
using testing::DoAll;
using testing::ElementsAre;
using testing::Invoke;
using testing::Return;
using testing::SaveArg;

struct Received {
  std::vector<std::string> messages;
  std::vector<uint32_t> codecs;
  int64_t bytes = -1;
};

TEST(DeviceExports, EachTransitionAndEffectArrivesAsItsOwnMessage) {
  Services s;
  std::vector<bh::data::Transition> transitions(2);
  transitions[0].set_duration(0.5);
  transitions[1].set_duration(2);
  ON_CALL(s.engine, AvailableTransitions).WillByDefault(Return(transitions));
  ON_CALL(s.engine, AvailableEffects).WillByDefault(Return(std::vector<bh::data::Effect>(1)));
  Received got;
  auto keep = [](const uint8_t* bytes, int32_t length, void* user) {
    static_cast<Received*>(user)->messages.emplace_back(reinterpret_cast<const char*>(bytes), length);
  };
  EXPECT_EQ(tavEnumerateAvailableTransitions(s.Handle(), &got, keep), 0);
  ASSERT_EQ(got.messages.size(), 2u);
  bh::data::Transition second;
  ASSERT_TRUE(second.ParseFromString(got.messages[1]));
  EXPECT_EQ(second.duration(), 2);
  EXPECT_EQ(tavEnumerateAvailableEffects(s.Handle(), &got, keep), 0);
  EXPECT_EQ(got.messages.size(), 3u);
}

TEST(DeviceExports, CodecsInOneCallAndTheirAbsenceWithoutEngine) {
  Services s;
  Received got;
  auto keep = [](const uint32_t* codecs, int32_t count, void* user) {
    static_cast<Received*>(user)->codecs.assign(codecs, codecs + count);
  };
  EXPECT_EQ(tavEnumerateAvailableCodecs(s.Handle(), keep, &got), 0);
  EXPECT_EQ(got.codecs, (std::vector<uint32_t>{1, 2, 3}));
  ON_CALL(s.engine, AvailableCodecs).WillByDefault(Return(std::nullopt));
  EXPECT_EQ(tavEnumerateAvailableCodecs(s.Handle(), keep, &got), -1000000000);
}

TEST(DeviceExports, TransitionFramesArePassedWithTheRequestedByteCount) {
  Services s;
  const TavSourceImage image{0, 8, 8, 0, nullptr};
  Received got;
  auto keep = [](const void*, int64_t count, void* user) { static_cast<Received*>(user)->bytes = count; };
  ON_CALL(s.engine, GenerateTransitionImages).WillByDefault(Return(std::vector<uint8_t>(2 * 3 * 5 * 4, 1)));
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &image, &image, 2, 3, 5, &got, keep), 0);
  EXPECT_EQ(got.bytes, 120);
  // The engine rendered less than asked: never read past it.
  ON_CALL(s.engine, GenerateTransitionImages).WillByDefault(Return(std::vector<uint8_t>(10, 1)));
  got.bytes = -1;
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &image, &image, 2, 3, 5, &got, keep), -1000000000);
  EXPECT_EQ(got.bytes, -1);
}

TEST(DeviceExports, SourceImagesOfDifferentSizesAreReportedAndRefused) {
  tav::test::HostRecorder host;
  Services s;
  EXPECT_CALL(s.engine, GenerateTransitionImages).Times(0);
  const TavSourceImage a{0, 8, 8, 0, nullptr}, b{0, 8, 9, 0, nullptr};
  auto keep = [](const void*, int64_t, void*) {};
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &a, &b, 1, 1, 1, nullptr, keep), -1);
  EXPECT_TRUE(host.SawHandledException("tx source images must have equal dimensions"));
  // Equal but negative sizes describe no pixels either.
  const TavSourceImage negative{0, -8, 8, 0, nullptr};
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &negative, &negative, 1, 1, 1, nullptr, keep), -1);
  EXPECT_TRUE(host.SawHandledException("tx source images must have valid dimensions"));
}

TEST(DeviceExports, GpuAnswerAndStatsFlag) {
  Services s;
  int32_t meets = -1;
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), 0);
  EXPECT_EQ(meets, 1);
  ON_CALL(s.engine, GpuMeetsMinRequirement).WillByDefault(Return(std::optional<bool>(false)));
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), 0);
  EXPECT_EQ(meets, 0);
  ON_CALL(s.engine, GpuMeetsMinRequirement).WillByDefault(Return(std::nullopt));
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), -5);
  EXPECT_CALL(s.engine, SetOnScreenStatsVisible(false)).Times(1);
  EXPECT_EQ(tavSetOnScreenStatsVisible(s.Handle(), 2), 0);
}

TEST(DeviceExports, MaskZeroTouchesNoOutput) {
  tav::test::Doubles<testing::StrictMock> s;  // any call fails
  EXPECT_EQ(tavShowOutputs(s.Handle(), 0), 0);
  EXPECT_EQ(tavHideOutputs(s.Handle(), 0), 0);
}

TEST(DeviceExports, CaptureCallbacksDriveTheResiStream) {
  tav::test::HostRecorder host;
  Services s;
  bh::data::RecordRequest request;
  request.mutable_stream();
  const std::string bytes = request.SerializeAsString();
  int32_t engineError = 99;
  tav::host::StartStopFunction startStop;
  EXPECT_CALL(s.engine, StartScreenCapture).WillOnce(DoAll(SaveArg<3>(&startStop), Return(0)));
  EXPECT_CALL(s.resi, StartStream("/tmp/resi", "a", "b", "c")).Times(1);
  EXPECT_CALL(s.resi, StopStream()).Times(1);
  ASSERT_EQ(tavStartScreenCapture(s.Handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), &engineError),
            0);
  EXPECT_EQ(engineError, 0);
  startStop(StartStopData{2, true, "/tmp/resi", "a", "b", "c"});
  startStop(StartStopData{1, true, "/tmp/other", "", "", ""});
  startStop(StartStopData{2, false, "", "", "", ""});
  testing::Mock::VerifyAndClearExpectations(&s.resi);

  // After a stop request a start is reported and ignored; a stop still stops the stream.
  EXPECT_CALL(s.resi, StartStream).Times(0);
  EXPECT_CALL(s.resi, StopStream()).Times(1);
  EXPECT_CALL(s.engine, StopScreenCapture).WillOnce(DoAll(SaveArg<1>(&startStop), Return(0)));
  const TavUUID capture{{1}};
  ASSERT_EQ(tavStopScreenCapture(s.Handle(), &capture), 0);
  startStop(StartStopData{2, true, "/tmp/resi", "", "", ""});
  EXPECT_TRUE(host.SawHandledException("A Start/Stop callback indicates a stream was started when only expecting it to stop"));
  startStop(StartStopData{2, false, "", "", "", ""});
}

TEST(NetworkExports, HandedOverBuffersAreCopiedOutAndReleased) {
  // Under the address sanitizer a missing or double free of the buffer shows here.
  Services s;
  std::vector<std::string> sent;
  EXPECT_CALL(s.hub, SendCommand(1, 12, _)).WillOnce(Invoke([&](int32_t, uint64_t, const TavDataOut& data) {
    sent.emplace_back(static_cast<const char*>(data.data), static_cast<size_t>(data.size));
  }));
  TavDataOut record{tavDataTransferAlloc(5), 5};
  std::memcpy(record.data, "hello", 5);
  EXPECT_EQ(tavNetWSSendClient(s.Handle(), 12, &record), 0);
  TavDataOut second{tavDataTransferAlloc(3), 3};
  std::memcpy(second.data, "api", 3);
  EXPECT_EQ(tavNetSendNetworkAPIMessage(nullptr, &second), -1);  // released all the same
  EXPECT_EQ(sent, std::vector<std::string>{"hello"});
}

TEST(NetworkExports, ServiceConfigSetsTheVersionEvenWithoutAName) {
  tav::test::Doubles<testing::StrictMock> s;  // without a name nothing but the version is set
  {
    // The name is the stage password, set before the version.
    testing::InSequence order;
    EXPECT_CALL(s.stage, SetApplicationVersion(ElementsAre(7, 1, 2, 3))).Times(1);
    EXPECT_CALL(s.stage, SetPassword("Main")).Times(1);
    EXPECT_CALL(s.stage, SetApplicationVersion(ElementsAre(7, 1, 2, 3))).Times(1);
  }
  const TavServiceConfig unnamed{nullptr, nullptr};
  EXPECT_EQ(tavNetSetServiceConfig(s.Handle(), &unnamed), 0);
  const TavServiceConfig named{nullptr, "Main"};
  EXPECT_EQ(tavNetSetServiceConfig(s.Handle(), &named), 0);
  s.hasRemoteStage = false;
  EXPECT_EQ(tavNetSetServiceConfig(s.Handle(), &named), -3);
}

void LinkA(void*, int, TavDataOut*, void*) {}
void LinkB(void*, int, TavDataOut*, void*) {}

TEST(NetworkExports, LinkRegistrationKeepsTheFirstAndActionNeedsIt) {
  Services s;
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 1), -1);
  EXPECT_EQ(tavLinkRegisterCallback(s.Handle(), nullptr, LinkA), 0);
  EXPECT_EQ(tavLinkRegisterCallback(s.Handle(), nullptr, LinkB), 1);
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 1), 0);
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 0), -1);
}

TEST(NetworkExports, AccessTokenReachesResiAndNoHostReport) {
  tav::test::HostRecorder host;
  Services s;
  EXPECT_CALL(s.resi, SetAccessToken("tok-123456")).Times(1);
  EXPECT_EQ(tavResiSetAccessToken(s.Handle(), "tok-123456"), 0);
  for (const std::string& m : host.Messages()) EXPECT_EQ(m.find("tok-123456"), std::string::npos);
}

}  // namespace

namespace {

// The names tavInitializeGPU hands to zeAPI. This definition takes the place of libzeAPI.so's for
// this executable (the driver stand-in behind the library's own is out of a test's reach).
std::vector<std::pair<std::u16string, std::u16string>> g_gpu_profiles;

}  // namespace

void zeInitializeGPUProfile(const char16_t* profileName, const char16_t* applicationName) {
  g_gpu_profiles.emplace_back(profileName, applicationName);
}

namespace {

// The name reaches the driver's profile as UTF-16, invalid bytes replaced, cut to 259 units (260
// with the terminator) and never inside a surrogate pair.
TEST(DeviceExports, GpuProfileTakesAnyName) {
  const std::string note = "\xf0\x9f\x8e\xb5";  // U+1F3B5, two UTF-16 units
  const struct {
    const char* label;
    std::string name;
    bool null;
    std::u16string profile;
  } cases[] = {
      {"null", "", true, u""},
      {"mixed", "Tavimo \xc3\xa9" + note + " \xff broken", false, u"Tavimo \u00e9\U0001F3B5 \uFFFD broken"},
      {"258", std::string(258, 'x'), false, std::u16string(258, u'x')},
      {"259", std::string(259, 'x'), false, std::u16string(259, u'x')},
      {"260", std::string(260, 'x'), false, std::u16string(259, u'x')},
      {"1000", std::string(1000, 'x'), false, std::u16string(259, u'x')},
      {"pair across the cut", std::string(258, 'x') + note, false, std::u16string(258, u'x')},
      {"pair before the cut", std::string(257, 'x') + note + "y", false,
       std::u16string(257, u'x') + u"\U0001F3B5"},
  };
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  const std::u16string executable = tav::Utf8ToWide(std::string(self, static_cast<size_t>(n)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    g_gpu_profiles.clear();
    tavInitializeGPU(c.null ? nullptr : c.name.c_str());
    ASSERT_EQ(g_gpu_profiles.size(), 1u);
    EXPECT_TRUE(g_gpu_profiles[0].first == c.profile) << g_gpu_profiles[0].first.size();
    EXPECT_TRUE(g_gpu_profiles[0].second == executable);
  }
}

}  // namespace
