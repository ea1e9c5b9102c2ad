// The Resi controller against the encoder's stand-in (a child process the hub controller starts),
// its waits on a clock moved by hand.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tavcore/network/ResiController.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/support/ManualLoopClock.h"

namespace {

using namespace std::chrono_literals;
using namespace tav;
namespace fs = std::filesystem;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

struct Heard {
  int32_t type;
  int32_t value;
  TavResiEventStatus status;
  std::vector<std::string> about;
};

class ResiControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(testing::TempDir()) / ("resi-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "hub");
    fs::permissions(folder / "hub", fs::perms::owner_all);
    setenv("TAV_HUB_DIR", (folder / "hub").c_str(), 1);
    log = (folder / "log").string();
    setenv("TAV_STANDIN_LOG", log.c_str(), 1);
    fs::copy_file(RESI_ENCODER_SCRIPT, folder / "bin" / "encoder");
    fs::permissions(folder / "bin" / "encoder", fs::perms::owner_all);
    port = FreePort();
    std::ofstream(folder / "resi.config") << "HTTP_PORT=" << port << "\n  EXTRA_KEY = v\n// CENTRAL_TOKEN=no\nBAD=\n";

    hub = std::make_shared<TavIPCHub>(clock);
    hub->OnStartup(nullptr, nullptr);
    TavCoreInstanceCreateInfo info{};
    const int32_t version[4] = {7, 9, 1, 0};
    std::copy(version, version + 4, info.applicationVersion);
    resi = std::make_unique<ResiController>(info, hub, clock);
    NetworkHostNotices notices;
    notices.resi = [this](void* record) {
      const auto& event = *static_cast<TavResiEvent*>(record);
      Heard heard{event.type, event.value, {}, {}};
      if (event.type == kResiAboutInfo)
        heard.about = {event.about.customerName, event.about.encoderName, event.about.encoderVersion,
                       event.about.manageUrl};
      else
        heard.status = event.status;
      std::lock_guard lock(mutex);
      events.push_back(heard);
    };
    resi->SetHostNotices(notices);
    resi->OnStartup(nullptr, nullptr);
  }
  void TearDown() override {
    resi->OnShutdown();
    resi.reset();
    hub->OnShutdown();
    hub.reset();
    fs::remove_all(folder);
  }

  std::vector<std::string> Log(const std::string& event) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("\"event\": \"" + event + "\"") != std::string::npos) lines.push_back(line);
    return lines;
  }
  template <typename P>
  bool WaitFor(P&& done) {
    for (int i = 0; i < 1500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::vector<Heard> Events(int32_t type) {
    std::lock_guard lock(mutex);
    std::vector<Heard> found;
    for (const auto& e : events)
      if (e.type == type) found.push_back(e);
    return found;
  }
  void Answer(const std::string& name, const std::string& body) { std::ofstream(log + "." + name) << body; }
  // One status poll and everything it asks for.
  void Poll() { clock->Advance(1'000'000'000); }

  fs::path folder;
  std::string log;
  int port = 0;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<TavIPCHub> hub;
  std::unique_ptr<ResiController> resi;
  std::mutex mutex;
  std::vector<Heard> events;
};

TEST_F(ResiControllerTest, StartsPollsFetchesAndStreams) {
  EXPECT_EQ(resi->ClientVersion(), "Velq-7.9.1.0");
  resi->SetAccessToken(" ");  // one blank counts as no token
  resi->SetProcessLocation((folder / "bin" / "encoder").string());
  resi->SetAccessToken("tok");
  ASSERT_TRUE(WaitFor([&] { return resi->ProcessRunning() && !Log("start").empty(); }));
  const std::string start = Log("start").front();
  EXPECT_NE(start.find("\"token\": \"tok\""), std::string::npos) << start;
  EXPECT_NE(start.find("\"version\": \"Velq-7.9.1.0\""), std::string::npos) << start;
  EXPECT_NE(start.find("\"port\": \"" + std::to_string(port) + "\""), std::string::npos) << start;
  EXPECT_NE(start.find("\"extra\": \" v\""), std::string::npos) << start;
  EXPECT_EQ(resi->EncoderPort(), port);

  Answer("status", R"({"currentState":"STOPPED","requestedState":"STARTED","accountStatus":"OK",)"
                   R"("errorCodes":["CENTRAL_START_ERROR","DESTINATION_GROUP_IN_USE"]})");
  Answer("encoderprofiles",
         R"([{"id":"p1","format":"hls","resolution":1080,"framerate":"30000/1001","videoBitrateMbps":6.0,)"
         R"("gop":60,"segmentDurationMs":2500,"segmentSizeUs":6000000},)"
         R"({"id":"p2","framerate":"30","videoBitrateMbps":6,"segmentSizeUs":6000000},)"
         R"({"id":"p3","format":"f","resolution":720,"interlaced":true,"framerate":"25/1","gop":9}])");
  Answer("destinationgroups", R"([{"uuid":"g1","name":"Web"},{"name":"Second"}])");
  Answer("about", R"({"customerName":"Church","encoderName":"E","encoderVersion":"1.2","manageUrl":7})");

  clock->Advance(5'000'000'000);
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiProcessStartResult).empty(); }));
  EXPECT_EQ(Events(kResiProcessStartResult).front().value, 1);
  Poll();
  ASSERT_TRUE(WaitFor([&] {
    return !Events(kResiProcessStatus).empty() && !Events(kResiEncoderProfilesUpdated).empty() &&
           !Events(kResiDestinationGroupsUpdated).empty() && !Events(kResiAboutInfo).empty();
  }));
  const TavResiEventStatus status = Events(kResiProcessStatus).front().status;
  EXPECT_EQ(std::vector<int32_t>({status.currentState, status.requestedState, status.accountStatus,
                                  status.peakRemainingUploadCount, status.remainingUploadCount, status.errorCodes,
                                  status.uploadHealth}),
            std::vector<int32_t>({6, 2, 0, -1, -1, 0x41, 3}));
  EXPECT_EQ(Events(kResiAboutInfo).front().about, (std::vector<std::string>{"Church", "E", "1.2", ""}));

  std::vector<TavResiEncoderProfile> profiles;
  resi->EnumerateEncoderProfiles(
      [](const void* r, void* user) {
        static_cast<std::vector<TavResiEncoderProfile>*>(user)->push_back(*static_cast<const TavResiEncoderProfile*>(r));
      },
      &profiles);
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_STREQ(profiles[0].id, "p1");
  EXPECT_NEAR(profiles[0].framerate, 29.97, 0.01);
  EXPECT_EQ(profiles[0].videoBitrateMbps, 6.0f);
  EXPECT_EQ(profiles[0].segmentDuration, 2u);
  EXPECT_EQ(profiles[0].gop, 60u);
  EXPECT_EQ(profiles[1].framerate, 1.0f);
  EXPECT_EQ(profiles[1].videoBitrateMbps, 0.0f);  // written without a fraction
  EXPECT_EQ(profiles[1].segmentDuration, 6u);
  EXPECT_EQ(profiles[2].framerate, 25.0f);
  EXPECT_EQ(profiles[2].resolution, 720u);
  EXPECT_EQ(profiles[2].gop, 0u);  // interlaced: nothing after the frame rate
  EXPECT_STREQ(resi->FindEncoderProfile("p3").format, "f");
  EXPECT_EQ(resi->FindEncoderProfile("none").id, nullptr);
  std::vector<std::pair<std::string, std::string>> groups;
  resi->EnumerateDestinationGroups(
      [](const void* r, void* user) {
        const auto* g = static_cast<const TavResiDestinationGroup*>(r);
        static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(g->uuid, g->name);
      },
      &groups);
  EXPECT_EQ(groups, (std::vector<std::pair<std::string, std::string>>{{"g1", "Web"}, {"", "Second"}}));

  // A start asked for elsewhere: the next start goes without the group; the one after with it.
  resi->StartStream("/rec", "g1", "Sunday", "Live");
  resi->StartStream("/rec", "g1", "Sunday", "Live");
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStartStreamResult).size() == 2; }));
  std::vector<std::string> starts;
  for (const auto& line : Log("request"))
    if (line.find("/api/v1/start") != std::string::npos) starts.push_back(line);
  ASSERT_EQ(starts.size(), 2u);
  // The two requests travel side by side: the encoder may see them in either order.
  if (starts[0].find("destinationGroupId") != std::string::npos) std::swap(starts[0], starts[1]);
  EXPECT_NE(starts[0].find(R"(\"folderPath\":\"/rec\",\"destination\":{\"name\":\"Sunday\",\"description\":\"Live\"}})"),
            std::string::npos)
      << starts[0];
  EXPECT_NE(starts[1].find(R"(\"description\":\"Live\"},\"destinationGroupId\":\"g1\"})"), std::string::npos)
      << starts[1];
  EXPECT_NE(starts[1].find("\"User-Agent\": \"BHTav\""), std::string::npos) << starts[1];
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 1);

  // An encoder that crashes comes back and is polled again.
  rapidjson::Document first;
  ASSERT_TRUE(JsonParse(Log("start").front(), first));
  const size_t before = Events(kResiProcessStatus).size();
  kill(first["pid"].GetInt(), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 2 && resi->ProcessRunning(); }));
  std::this_thread::sleep_for(50ms);  // the posted restart of the poll
  ASSERT_TRUE(WaitFor([&] {
    Poll();
    return Events(kResiProcessStatus).size() > before;
  }));
  resi->StopStream();
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiStopStreamResult).empty(); }));
  EXPECT_EQ(Events(kResiStopStreamResult).front().value, 1);
}

TEST_F(ResiControllerTest, WithoutAProcessRequestsFailAtOnce) {
  resi->StartStream("/rec", "g", "n", "d");
  resi->StopStream();
  resi->BeginUpdate();
  resi->BeginPluginRemoval();
  std::vector<int32_t> types;
  for (const auto& e : events) types.push_back(e.type * 10 + e.value);
  EXPECT_EQ(types, (std::vector<int32_t>{20, 30, 81, 91}));
  EXPECT_EQ(resi->BuildProcessEnvironment("C:\\A\\B\\encoder.exe").size(), 3u);  // no such configuration file
}

}  // namespace
