// Device, network and streaming exports: what they hand the host, what they take over, and the
// capture start/stop callbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/RecordingServices.h"
#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/support/HostRecorder.h"
#include "zeapi/gfx/zeGPUProfile.h"

namespace {

using tav::host::StartStopData;
using tav::test::RecordingServices;

struct Received {
  std::vector<std::string> messages;
  std::vector<uint32_t> codecs;
  int64_t bytes = -1;
};

TEST(DeviceExports, EachTransitionAndEffectArrivesAsItsOwnMessage) {
  RecordingServices s;
  s.transitions.resize(2);
  s.transitions[0].set_duration(0.5);
  s.transitions[1].set_duration(2);
  s.effects.resize(1);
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
  RecordingServices s;
  Received got;
  auto keep = [](const uint32_t* codecs, int32_t count, void* user) {
    static_cast<Received*>(user)->codecs.assign(codecs, codecs + count);
  };
  EXPECT_EQ(tavEnumerateAvailableCodecs(s.Handle(), keep, &got), 0);
  EXPECT_EQ(got.codecs, (std::vector<uint32_t>{1, 2, 3}));
  s.codecs.reset();
  EXPECT_EQ(tavEnumerateAvailableCodecs(s.Handle(), keep, &got), -1000000000);
}

TEST(DeviceExports, TransitionFramesArePassedWithTheRequestedByteCount) {
  RecordingServices s;
  const TavSourceImage image{0, 8, 8, 0, nullptr};
  Received got;
  auto keep = [](const void*, int64_t count, void* user) { static_cast<Received*>(user)->bytes = count; };
  s.frames.assign(2 * 3 * 5 * 4, 1);
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &image, &image, 2, 3, 5, &got, keep), 0);
  EXPECT_EQ(got.bytes, 120);
  s.frames.resize(10);  // the engine rendered less than asked: never read past it
  got.bytes = -1;
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &image, &image, 2, 3, 5, &got, keep), -1000000000);
  EXPECT_EQ(got.bytes, -1);
}

TEST(DeviceExports, SourceImagesOfDifferentSizesAreReportedAndRefused) {
  tav::test::HostRecorder host;
  RecordingServices s;
  const TavSourceImage a{0, 8, 8, 0, nullptr}, b{0, 8, 9, 0, nullptr};
  auto keep = [](const void*, int64_t, void*) {};
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &a, &b, 1, 1, 1, nullptr, keep), -1);
  EXPECT_TRUE(host.SawHandledException("tx source images must have equal dimensions"));
  // Equal but negative sizes describe no pixels either.
  const TavSourceImage negative{0, -8, 8, 0, nullptr};
  EXPECT_EQ(tavGenerateTransitionImages(s.Handle(), nullptr, 0, &negative, &negative, 1, 1, 1, nullptr, keep), -1);
  EXPECT_TRUE(host.SawHandledException("tx source images must have valid dimensions"));
  EXPECT_EQ(s.Count("GenerateTransitionImages"), 0u);
}

TEST(DeviceExports, GpuAnswerAndStatsFlag) {
  RecordingServices s;
  int32_t meets = -1;
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), 0);
  EXPECT_EQ(meets, 1);
  s.gpu = false;
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), 0);
  EXPECT_EQ(meets, 0);
  s.gpu.reset();
  EXPECT_EQ(tavGpuMeetsMinRequirement(s.Handle(), &meets), -5);
  EXPECT_EQ(tavSetOnScreenStatsVisible(s.Handle(), 2), 0);
  EXPECT_EQ(s.Count("SetOnScreenStatsVisible:0"), 1u);
}

TEST(DeviceExports, MaskZeroTouchesNoOutput) {
  RecordingServices s;
  EXPECT_EQ(tavShowOutputs(s.Handle(), 0), 0);
  EXPECT_EQ(tavHideOutputs(s.Handle(), 0), 0);
  EXPECT_TRUE(s.calls.empty());
}

TEST(DeviceExports, CaptureCallbacksDriveTheResiStream) {
  tav::test::HostRecorder host;
  RecordingServices s;
  bh::data::RecordRequest request;
  request.mutable_stream();
  const std::string bytes = request.SerializeAsString();
  int32_t engineError = 99;
  ASSERT_EQ(tavStartScreenCapture(s.Handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), &engineError),
            0);
  EXPECT_EQ(engineError, 0);
  s.lastStartStop(StartStopData{2, true, "/tmp/resi", "a", "b", "c"});
  s.lastStartStop(StartStopData{1, true, "/tmp/other", "", "", ""});
  s.lastStartStop(StartStopData{2, false, "", "", "", ""});
  EXPECT_EQ(s.Count("StartStream:/tmp/resi"), 1u);
  EXPECT_EQ(s.Count("StopStream"), 1u);

  const TavUUID capture{{1}};
  ASSERT_EQ(tavStopScreenCapture(s.Handle(), &capture), 0);
  s.lastStartStop(StartStopData{2, true, "/tmp/resi", "", "", ""});
  EXPECT_TRUE(host.SawHandledException("A Start/Stop callback indicates a stream was started when only expecting it to stop"));
  EXPECT_EQ(s.Count("StartStream:/tmp/resi"), 1u);
  s.lastStartStop(StartStopData{2, false, "", "", "", ""});
  EXPECT_EQ(s.Count("StopStream"), 2u);
}

TEST(NetworkExports, HandedOverBuffersAreCopiedOutAndReleased) {
  // Under the address sanitizer a missing or double free of the buffer shows here.
  RecordingServices s;
  TavDataOut record{tavDataTransferAlloc(5), 5};
  std::memcpy(record.data, "hello", 5);
  EXPECT_EQ(tavNetWSSendClient(s.Handle(), 12, &record), 0);
  TavDataOut second{tavDataTransferAlloc(3), 3};
  std::memcpy(second.data, "api", 3);
  EXPECT_EQ(tavNetSendNetworkAPIMessage(nullptr, &second), -1);  // released all the same
  EXPECT_EQ(s.sentBytes, std::vector<std::string>{"hello"});
}

TEST(NetworkExports, ServiceConfigSetsTheVersionEvenWithoutAName) {
  RecordingServices s;
  const TavServiceConfig unnamed{nullptr, nullptr};
  EXPECT_EQ(tavNetSetServiceConfig(s.Handle(), &unnamed), 0);
  EXPECT_EQ(s.calls, std::vector<std::string>{"SetServiceVersion:7.1.2.3"});
  s.hasRemoteStage = false;
  const TavServiceConfig named{nullptr, "Main"};
  EXPECT_EQ(tavNetSetServiceConfig(s.Handle(), &named), -3);
}

void LinkA(void*, int, TavDataOut*, void*) {}
void LinkB(void*, int, TavDataOut*, void*) {}

TEST(NetworkExports, LinkRegistrationKeepsTheFirstAndActionNeedsIt) {
  RecordingServices s;
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 1), -1);
  EXPECT_EQ(tavLinkRegisterCallback(s.Handle(), nullptr, LinkA), 0);
  EXPECT_EQ(tavLinkRegisterCallback(s.Handle(), nullptr, LinkB), 1);
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 1), 0);
  EXPECT_EQ(tavLinkAction(s.Handle(), "x", 0), -1);
}

TEST(NetworkExports, AccessTokenReachesResiAndNoHostReport) {
  tav::test::HostRecorder host;
  RecordingServices s;
  EXPECT_EQ(tavResiSetAccessToken(s.Handle(), "tok-123456"), 0);
  EXPECT_EQ(s.texts, std::vector<std::string>{"tok-123456"});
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
