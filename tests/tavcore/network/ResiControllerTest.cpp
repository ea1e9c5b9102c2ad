// The Resi controller against the encoder's stand-in (a child process the hub controller starts),
// its waits on a clock moved by hand.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "support/ScratchDir.h"
#include "tavcore/network/HttpClient.h"
#include "tavcore/network/ResiController.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/InstanceDoor.h"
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
  const HostDoor* door;  // the calling thread's as it was told
};

class ResiControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.path();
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
      Heard heard{event.type, event.value, {}, {}, &CallingThreadsDoor()};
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
  // Requests the encoder has seen whose path begins with the given one.
  std::vector<rapidjson::Document> Requests(const std::string& path) {
    std::vector<rapidjson::Document> found;
    for (const auto& line : Log("request")) {
      rapidjson::Document record;
      if (JsonParse(line, record) && std::string(record["path"].GetString()).rfind(path, 0) == 0)
        found.push_back(std::move(record));
    }
    return found;
  }
  // One poll, answered (the encoder reads its answer before it logs the request).
  bool PollOnce() {
    const size_t before = Requests("/api/v1/status").size();
    Poll();
    return WaitFor([&] { return Requests("/api/v1/status").size() > before; });
  }
  // Location and token given, the start checked after its five seconds, the status polled from then on.
  void StartEncoder(const std::string& token = "tok") {
    resi->SetProcessLocation((folder / "bin" / "encoder").string());
    resi->SetAccessToken(token);
    ASSERT_TRUE(WaitFor([&] { return resi->ProcessRunning() && !Log("start").empty(); }));
    const size_t results = Events(kResiProcessStartResult).size();
    clock->Advance(5'000'000'000);
    ASSERT_TRUE(WaitFor([&] { return Events(kResiProcessStartResult).size() > results; }));
    ASSERT_EQ(Events(kResiProcessStartResult).back().value, 1);
  }
  int Pid(size_t start) {
    rapidjson::Document record;
    return JsonParse(Log("start").at(start), record) ? record["pid"].GetInt() : 0;
  }
  std::string Token(size_t start) {
    rapidjson::Document record;
    return JsonParse(Log("start").at(start), record) && record["token"].IsString()
               ? record["token"].GetString()
               : "";
  }

  const tavtest::ScratchDir scratch;  // private: a folder named by the process id was found again, another's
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
         R"({"id":"p3","format":"f","resolution":720,"interlaced":true,"framerate":"25/1","gop":9},)"
         R"({"id":"p4","framerate":30,"segmentDurationMs":999,"videoBitrateMbps":6e0}])");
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
  ASSERT_EQ(profiles.size(), 4u);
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
  EXPECT_EQ(profiles[3].framerate, 0.0f);  // not a text
  EXPECT_EQ(profiles[3].segmentDuration, 0u);
  EXPECT_EQ(profiles[3].videoBitrateMbps, 6.0f);  // written with an exponent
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
  resi->StartStream("/rec", "g1", "Sunday", "Live");
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStartStreamResult).size() == 3; }));
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 1);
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

// A stream the encoder does not take stops the screen captures of the render engine; one it takes
// leaves them running.
TEST_F(ResiControllerTest, AStreamNotStartedStopsTheScreenCaptures) {
  test::Journal journal;
  auto factory = std::make_shared<test::FakeRenderFactory>(journal);
  InterfaceRegistry::Current().Set<rendering::IRenderFactory>(factory);
  resi->StartStream("/rec", "g", "n", "d");  // no encoder: refused at once
  EXPECT_EQ(factory->stopAllRecordings.load(), 1);

  StartEncoder();
  resi->StartStream("/rec", "g", "n", "d");
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStartStreamResult).size() == 2; }));
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 1);
  EXPECT_EQ(factory->stopAllRecordings.load(), 1);

  Answer("code.start", "205");
  resi->StartStream("/rec", "g", "n", "d");
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStartStreamResult).size() == 3; }));
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 0);
  EXPECT_TRUE(WaitFor([&] { return factory->stopAllRecordings.load() == 2; }));
}

// Two instances, each with its host's record (a log function of its own) and its registry, the later
// one's door current: this controller and its hub are the earlier instance's, made and started on its
// thread. The encoder's answers come on the hub's TCP thread, its exit and restart on the process
// manager's reaper.
class ResiOfTheEarlierOfTwoInstances : public ResiControllerTest {
 protected:
  // An instance's door with its registry, where its engine's fake render factory is found.
  struct Instance : test::InstanceDoor {
    InterfaceRegistry registry;
    test::Journal journal;
    std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);

    Instance() {
      door.SetRegistry(&registry);
      registry.Set<rendering::IRenderFactory>(factory);
    }
  };

  void SetUp() override {
    SetCurrentHostDoor(&newer.door);
    const HostDoorBinding binding(&earlier.door);
    ResiControllerTest::SetUp();
  }
  void TearDown() override {
    {
      const HostDoorBinding binding(&earlier.door);
      ResiControllerTest::TearDown();
    }
    SetCurrentHostDoor(nullptr);
  }
  std::vector<const HostDoor*> DoorsTold() {
    std::lock_guard lock(mutex);
    std::vector<const HostDoor*> doors;
    for (const auto& e : events) doors.push_back(e.door);
    return doors;
  }

  Instance earlier, newer;
};

TEST_F(ResiOfTheEarlierOfTwoInstances, AnswersExitsAndRestartsReachTheirOwnHost) {
  const HostDoorBinding binding(&earlier.door);  // the earlier host's exports run here
  Answer("destinationgroups", R"([{"uuid":"g1","name":"Web"}])");
  StartEncoder();
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiDestinationGroupsUpdated).empty(); }));
  resi->RefreshDestinationGroups();
  ASSERT_TRUE(WaitFor([&] { return Events(kResiDestinationGroupsUpdated).size() == 2; }));
  // A stream the encoder refuses stops the recordings of its own instance's engine.
  Answer("code.start", "205");
  resi->StartStream("/rec", "g1", "n", "d");
  ASSERT_TRUE(WaitFor([&] { return earlier.factory->stopAllRecordings.load() == 1; }));
  ASSERT_EQ(Events(kResiStartStreamResult).size(), 1u);
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 0);

  // The encoder's exit is heard, and its restart serves the next request, on the earlier host alone.
  kill(Pid(0), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 2 && resi->ProcessRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return earlier.Logged("ResiController::OnProcessExit") == 1; }));
  fs::remove(log + ".code.start");
  resi->StartStream("/rec", "g1", "n", "d");
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStartStreamResult).size() == 2; }));
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 1);
  resi->StopStream();
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStopStreamResult).size() == 1; }));
  EXPECT_EQ(Events(kResiStopStreamResult).back().value, 1);

  EXPECT_EQ(earlier.factory->stopAllRecordings.load(), 1);
  EXPECT_EQ(newer.factory->stopAllRecordings.load(), 0);
  const std::vector<const HostDoor*> doors = DoorsTold();
  EXPECT_EQ(std::count(doors.begin(), doors.end(), &earlier.door), static_cast<std::ptrdiff_t>(doors.size()));
  EXPECT_GT(earlier.Logged("Started process"), 1u);
  EXPECT_EQ(newer.Lines(), std::vector<std::string>{});
}

// ----------------------------------------------------------------------------- Environment rows

struct EnvironmentRow {
  std::string name;
  std::optional<std::string> configuration;  // "resi.config" beside the executable's folder, or none
  std::vector<std::string> expected;         // besides the three built-in entries, or replacing one
};

class ResiEnvironment : public ::testing::TestWithParam<EnvironmentRow> {};

TEST_P(ResiEnvironment, BuiltInEntriesAndTheConfigurationFile) {
  const tavtest::ScratchDir scratch;
  const fs::path& folder = scratch.path();
  fs::create_directories(folder / "bin");
  if (GetParam().configuration) std::ofstream(folder / "resi.config") << *GetParam().configuration;
  TavCoreInstanceCreateInfo info{};
  const int32_t version[4] = {7, 9, 1, 0};
  std::copy(version, version + 4, info.applicationVersion);
  ResiController resi(info, {});
  resi.SetAccessToken("tok");  // no location: nothing is started
  std::vector<std::string> environment = resi.BuildProcessEnvironment((folder / "bin" / "encoder").string());
  std::sort(environment.begin(), environment.end());
  std::map<std::string, std::string> expected = {
      {"CENTRAL_TOKEN", "tok"}, {"CLIENT_VERSION", "Velq-7.9.1.0"}, {"HTTP_PORT", "27251"}};
  for (const std::string& entry : GetParam().expected)
    expected[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  std::vector<std::string> wanted;
  for (const auto& [name, value] : expected) wanted.push_back(name + "=" + value);
  EXPECT_EQ(environment, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResiEnvironment,
    ::testing::Values(EnvironmentRow{"NoFile", std::nullopt, {}},
                      EnvironmentRow{"BlanksAroundTheKey", "  EXTRA_KEY = v\n", {"EXTRA_KEY= v"}},
                      EnvironmentRow{"TokenReplaced", "CENTRAL_TOKEN=cfg\n", {"CENTRAL_TOKEN=cfg"}},
                      EnvironmentRow{"PortReplaced", "HTTP_PORT=9\n", {"HTTP_PORT=9"}},
                      EnvironmentRow{
                          "SkippedLines", "// CENTRAL_TOKEN=no\nBAD=\n=X\nab\nNOEQUALS\n   \n", {}},
                      EnvironmentRow{"ShortestLines", "a=\na=b\n", {"a=b"}},
                      EnvironmentRow{"LaterLineWins", "K=1\nK=2\n", {"K=2"}}),
    [](const auto& info) { return info.param.name; });

TEST(ResiClientVersion, FourNumbersInDecimal) {
  TavCoreInstanceCreateInfo info{};
  const int32_t version[4] = {-1, 0, 10, 2147483647};
  std::copy(version, version + 4, info.applicationVersion);
  EXPECT_EQ(ResiController(info, {}).ClientVersion(), "Velq--1.0.10.2147483647");
}

TEST(ResiRequestPort, OnlyAPortNumberIsTaken) {
  const std::pair<std::vector<std::string>, uint16_t> rows[] = {
      {{}, 27251},
      {{"HTTP_PORT=0"}, 27251},
      {{"HTTP_PORT=1"}, 1},
      {{"HTTP_PORT=65535"}, 65535},
      {{"HTTP_PORT=65536"}, 27251},
      {{"HTTP_PORT= 9"}, 9},  // a configuration value keeps its leading blank
      {{"HTTP_PORT=9x"}, 27251},
      {{"HTTP_PORT=x"}, 27251},
      {{"OTHER=1", "HTTP_PORT=2"}, 2},
  };
  for (const auto& [environment, port] : rows)
    EXPECT_EQ(ResiController::RequestPort(environment), port)
        << (environment.empty() ? "" : environment.back());
}

// ------------------------------------------------------------------------------------ Status rows

// The HTTP client's time-outs fire only when the test says so (an answer that takes long under load
// is still an answer).
class ManualTimeouts {
 public:
  ManualTimeouts() {
    // Requests still in flight when the test ends cancel theirs later: the list outlives this object.
    HTTP::SetTimeoutScheduler(
        [state = state_](std::chrono::milliseconds, std::function<void()> fire) -> std::function<void()> {
          std::lock_guard lock(state->mutex);
          const int id = state->next++;
          state->pending[id] = std::move(fire);
          return [state, id] {
            std::lock_guard inner(state->mutex);
            state->pending.erase(id);
          };
        });
  }
  ~ManualTimeouts() { HTTP::SetTimeoutScheduler({}); }
  void FireAll() {
    std::map<int, std::function<void()>> due;
    {
      std::lock_guard lock(state_->mutex);
      due.swap(state_->pending);
    }
    for (auto& [id, fire] : due) fire();
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<int, std::function<void()>> pending;
    int next = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct StatusRow {
  std::string body;
  // currentState, requestedState, accountStatus, peak, remaining, errorCodes, uploadHealth; empty: no event
  std::vector<int32_t> expected;
  bool prepareForShutdown = false;
};

std::vector<int32_t> Fields(const TavResiEventStatus& s) {
  return {s.currentState,         s.requestedState, s.accountStatus, s.peakRemainingUploadCount,
          s.remainingUploadCount, s.errorCodes,     s.uploadHealth};
}

TEST_F(ResiControllerTest, StatusAnswersBecomeRecords) {
  ManualTimeouts timeouts;
  StartEncoder();
  const std::vector<StatusRow> rows = {
      {R"({"currentState":"STARTED","requestedState":"STOPPING","accountStatus":"OK","errorCodes":["NETWORK_OFFLINE"]})",
       {2, 4, 0, -1, -1, 0x80, 3}},
      {R"({"currentState":"STOPPED","errorCodes":["NETWORK_OFFLINE"]})", {6, 8, 3, -1, -1, 0, 3}},
      {R"({"currentState":"STARTING","accountStatus":"INVALID","errorCodes":["SOMETHING_NEW"]})",
       {0, 8, 1, -1, -1, 0x100, 3}},
      {R"({"currentState":"started","accountStatus":"INACTIVE",)"
       R"("errorCodes":["DESTINATION_GROUP_NOT_FOUND",7,{},"FOLDER_STOP_ERROR","UNKNOWN_STOP_ERROR"]})",
       {8, 8, 2, -1, -1, 0x230, 3}},
      {R"({"accountStatus":"UNKNOWN","errorCodes":[]})", {8, 8, 3, -1, -1, 0, 3}},
      {R"({"accountStatus":5,"errorCodes":"CENTRAL_START_ERROR"})", {8, 8, 3, -1, -1, 0, 3}},
      {R"({"accountStatus":"","streamDetails":{"uploadHealth":"WARNING","remainingUploadCount":4}})",
       {8, 8, 0, -1, 4, 0, 1}},
      {R"({"streamDetails":{"uploadHealth":"HEALTHY","remainingUploadCount":"4"}})", {8, 8, 3, -1, -1, 0, 0}},
      // Not an object, not JSON, or too deep to be read: nothing raised, nothing kept.
      {"garbage", {}},
      {"[1,2]", {}},
      {R"("text")", {}},
      {std::string(64 << 20, '['), {}},
      // From the preparation for shut-down on: the peak of the remaining uploads, also for a missing count.
      {R"({"streamDetails":{"uploadHealth":"ERROR","remainingUploadCount":3}})", {8, 8, 3, 3, 3, 0, 2}, true},
      {R"({"streamDetails":{"remainingUploadCount":2}})", {8, 8, 3, 3, 2, 0, 3}},
      {R"({})", {8, 8, 3, 3, 3, 0, 3}},
      {R"({"streamDetails":{"remainingUploadCount":2147483648}})", {8, 8, 3, 3, -1, 0, 3}},
      {R"({"streamDetails":{"remainingUploadCount":2147483647}})", {8, 8, 3, 2147483647, 2147483647, 0, 3}},
      {R"({"streamDetails":[]})", {8, 8, 3, 2147483647, 2147483647, 0, 3}},
  };
  for (const StatusRow& row : rows) {
    if (row.prepareForShutdown) resi->PrepareForShutdown();
    const size_t before = Events(kResiProcessStatus).size();
    Answer("status", row.body);
    ASSERT_TRUE(PollOnce()) << row.body.substr(0, 80);
    if (row.expected.empty()) continue;  // the next row's single event shows that this one raised none
    ASSERT_TRUE(WaitFor([&] { return Events(kResiProcessStatus).size() > before; }))
        << row.body.substr(0, 80);
    const std::vector<Heard> heard = Events(kResiProcessStatus);
    EXPECT_EQ(heard.size(), before + 1) << row.body.substr(0, 80);
    EXPECT_EQ(heard.back().value, 1);
    EXPECT_EQ(Fields(heard.back().status), row.expected) << row.body.substr(0, 80);
    EXPECT_EQ(Fields(resi->GetLastStatus()), row.expected);
  }
}

// Status requests that end without an answer: the encoder hangs up, or stops answering and the request
// times out. The third failure in a row raises one status 0 with the last status; an answer ends the run.
TEST_F(ResiControllerTest, ThreeFailedPollsInARowAreReportedOnce) {
  ManualTimeouts timeouts;
  StartEncoder();
  Answer("status", R"({"currentState":"STARTED","accountStatus":"OK"})");
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(WaitFor([&] { return Events(kResiProcessStatus).size() == 1; }));
  const std::vector<int32_t> last = Fields(Events(kResiProcessStatus).back().status);
  const auto zeros = [&] {
    size_t n = 0;
    for (const Heard& h : Events(kResiProcessStatus)) n += h.value == 0;
    return n;
  };

  for (const std::string way : {"hangup", "stall"}) {
    SCOPED_TRACE(way);
    std::ofstream(log + "." + way + ".status").put('x');
    const size_t reported = zeros();
    for (int failure = 1; failure <= 4; ++failure) {
      ASSERT_TRUE(PollOnce());
      if (way == "stall") timeouts.FireAll();
      if (failure == 3) {
        ASSERT_TRUE(WaitFor([&] { return zeros() == reported + 1; }));
      }
    }
    fs::remove(log + "." + way + ".status");
    const size_t before = Events(kResiProcessStatus).size();
    ASSERT_TRUE(PollOnce());
    ASSERT_TRUE(WaitFor([&] { return Events(kResiProcessStatus).size() > before; }));
    EXPECT_EQ(zeros(), reported + 1);  // the fourth failure raised nothing more
    EXPECT_EQ(Events(kResiProcessStatus).back().value, 1);
    for (const Heard& h : Events(kResiProcessStatus)) EXPECT_EQ(Fields(h.status), last);
  }
  timeouts.FireAll();
}

// ------------------------------------------------------------------------------------ On the wire

std::string Head(const std::string& line) {
  return line +
         "\r\nUser-Agent: BHTav\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nAccept-Charset: utf-8\r\n"
         "Accept-Encoding: identity\r\nConnection: close\r\n";
}

TEST_F(ResiControllerTest, RequestsGoOnTheWireAsWritten) {
  Answer("status", R"({"currentState":"STOPPED","requestedState":"STOPPED","accountStatus":"OK"})");
  Answer("destinationgroups", R"([{"uuid":"g1","name":"Web"}])");
  StartEncoder();
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiDestinationGroupsUpdated).empty(); }));
  ASSERT_TRUE(WaitFor([&] { return !Requests("/api/v1/destinationgroups").empty(); }));
  EXPECT_EQ(Requests("/api/v1/destinationgroups").front()["head"].GetString(),
            Head("GET /api/v1/destinationgroups?refresh=false HTTP/1.1"));
  EXPECT_EQ(Requests("/api/v1/status").front()["head"].GetString(), Head("GET /api/v1/status HTTP/1.1"));
  EXPECT_EQ(Requests("/api/v1/status").front()["body"].GetString(), std::string());

  resi->RefreshDestinationGroups();
  resi->AbortFileUpload();
  resi->AbortRemoteRequest();
  resi->StopStream();
  resi->StartStream("/rec/Caf\xC3\xA9", "g\"1", "Sun\\day", "Line\none");
  ASSERT_TRUE(WaitFor([&] {
    return Requests("/api/v1/destinationgroups?refresh=true").size() == 1 &&
           Requests("/api/v1/abort").size() == 2 && Requests("/api/v1/stop").size() == 1 &&
           Requests("/api/v1/start").size() == 1;
  }));
  EXPECT_EQ(Requests("/api/v1/destinationgroups?refresh=true").front()["head"].GetString(),
            Head("GET /api/v1/destinationgroups?refresh=true HTTP/1.1"));
  std::vector<std::string> aborts;
  for (const auto& r : Requests("/api/v1/abort")) aborts.push_back(r["head"].GetString());
  std::sort(aborts.begin(), aborts.end());
  EXPECT_EQ(aborts, (std::vector<std::string>{Head("POST /api/v1/abort HTTP/1.1"),
                                              Head("POST /api/v1/abortremoterequest HTTP/1.1")}));
  EXPECT_EQ(Requests("/api/v1/stop").front()["head"].GetString(), Head("POST /api/v1/stop HTTP/1.1"));

  const std::string body =
      "{\"folderPath\":\"/rec/Caf\xC3\xA9\","
      "\"destination\":{\"name\":\"Sun\\\\day\",\"description\":\"Line\\none\"},"
      "\"destinationGroupId\":\"g\\\"1\"}";
  const std::vector<rapidjson::Document> starts = Requests("/api/v1/start");
  const rapidjson::Document& start = starts.front();
  EXPECT_EQ(start["body"].GetString(), body);
  EXPECT_EQ(start["head"].GetString(),
            "POST /api/v1/start HTTP/1.1\r\nUser-Agent: BHTav\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nAccept-Charset: utf-8\r\nAccept-Encoding: identity\r\nConnection: close\r\n");
  ASSERT_TRUE(WaitFor([&] {
    return !Events(kResiStartStreamResult).empty() && !Events(kResiStopStreamResult).empty() &&
           Events(kResiDestinationGroupsUpdated).size() == 2;
  }));
  EXPECT_EQ(Events(kResiStartStreamResult).front().value, 1);
  EXPECT_EQ(Events(kResiStopStreamResult).front().value, 1);

  // Answers outside 200 to 204: the stream results are 0, the lists still taken in.
  for (const char* name : {"start", "stop", "destinationgroups"}) Answer(std::string("code.") + name, "205");
  Answer("destinationgroups", R"([{"uuid":"g2","name":"Other"}])");
  resi->StartStream("/rec", "g", "n", "d");
  resi->StopStream();
  resi->RefreshDestinationGroups();
  ASSERT_TRUE(WaitFor([&] {
    return Events(kResiStartStreamResult).size() == 2 && Events(kResiStopStreamResult).size() == 2 &&
           Events(kResiDestinationGroupsUpdated).size() == 3;
  }));
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 0);
  EXPECT_EQ(Events(kResiStopStreamResult).back().value, 0);
  EXPECT_EQ(Events(kResiDestinationGroupsUpdated).back().value, 0);
  std::vector<std::string> uuids;
  resi->EnumerateDestinationGroups(
      [](const void* r, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(
            static_cast<const TavResiDestinationGroup*>(r)->uuid);
      },
      &uuids);
  EXPECT_EQ(uuids, std::vector<std::string>{"g2"});
}

// ------------------------------------------------------------------------------- Process changes

TEST_F(ResiControllerTest, TokenChangesUpdatesAndPluginRemovalStopAndStartTheEncoder) {
  StartEncoder();
  const auto gone = [](int pid) { return !fs::exists("/proc/" + std::to_string(pid)); };
  const auto types = [&] {
    std::vector<int32_t> found;
    std::lock_guard lock(mutex);
    for (const auto& e : events)
      if (e.type == kResiProcessStopped || e.type == kResiReadyForUpdate ||
          e.type == kResiReadyForPluginRemoval)
        found.push_back(e.type * 10 + e.value);
    return found;
  };

  resi->SetAccessToken("tok");  // the same token: nothing happens
  resi->SetAccessToken("tok2");
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 2 && resi->ProcessRunning(); }));
  EXPECT_TRUE(WaitFor([&] { return gone(Pid(0)); }));
  EXPECT_EQ(types(), std::vector<int32_t>{11});
  // The exit of the encoder stopped for the change does not count against the new one.
  clock->Advance(5'000'000'000);
  ASSERT_TRUE(WaitFor([&] { return Events(kResiProcessStartResult).size() == 2; }));
  EXPECT_EQ(Events(kResiProcessStartResult).back().value, 1);
  resi->StopStream();
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiStopStreamResult).empty(); }));
  EXPECT_EQ(Events(kResiStopStreamResult).back().value, 1);

  resi->BeginUpdate();
  ASSERT_TRUE(WaitFor([&] { return types().size() == 2; }));
  EXPECT_EQ(types().back(), 81);
  EXPECT_TRUE(WaitFor([&] { return gone(Pid(1)); }));
  EXPECT_FALSE(resi->ProcessRunning());
  resi->StartStream("/rec", "g", "n", "d");  // nothing runs: fails at once
  ASSERT_EQ(Events(kResiStartStreamResult).size(), 1u);
  EXPECT_EQ(Events(kResiStartStreamResult).back().value, 0);
  resi->EndUpdate();
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 3 && resi->ProcessRunning(); }));

  // The removal takes the token: neither a new token nor the end of an update starts it again, only an
  // update begun and ended.
  resi->BeginPluginRemoval();
  ASSERT_TRUE(WaitFor([&] { return types().size() == 3; }));
  EXPECT_EQ(types().back(), 91);
  EXPECT_TRUE(WaitFor([&] { return gone(Pid(2)); }));
  resi->SetAccessToken("tok3");
  resi->EndUpdate();
  resi->BeginPluginRemoval();  // not running: ready at once
  EXPECT_EQ(types().back(), 91);
  resi->BeginUpdate();  // not running: ready at once
  EXPECT_EQ(types().back(), 81);
  resi->EndUpdate();
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 4 && resi->ProcessRunning(); }));
  EXPECT_EQ((std::vector<std::string>{Token(0), Token(1), Token(2), Token(3)}),
            (std::vector<std::string>{"tok", "tok2", "tok2", "tok3"}));
  EXPECT_EQ(types(), (std::vector<int32_t>{11, 81, 91, 91, 81}));
}

// An encoder that crashes at every start: the manager gives up after five, the controller does not begin
// another round by itself, and the next start the host asks for (a new token) runs a new encoder.
TEST_F(ResiControllerTest, AnEncoderGivenUpOnStaysDownUntilTheNextStart) {
  std::ofstream(log + ".crash").put('x');
  resi->SetProcessLocation((folder / "bin" / "encoder").string());
  resi->SetAccessToken("tok");
  ASSERT_TRUE(WaitFor([&] { return Log("crash").size() == 5 && !resi->ProcessRunning(); }))
      << Log("crash").size() << " crashes, running " << resi->ProcessRunning();
  clock->Advance(5'000'000'000);
  ASSERT_TRUE(WaitFor([&] { return !Events(kResiProcessStartResult).empty(); }));
  EXPECT_EQ(Events(kResiProcessStartResult).back().value, 0);
  resi->StopStream();
  EXPECT_EQ(Events(kResiStopStreamResult).back().value, 0);

  fs::remove(log + ".crash");
  resi->SetAccessToken("tok2");
  ASSERT_TRUE(WaitFor([&] { return Log("start").size() == 1 && resi->ProcessRunning(); }));
  EXPECT_EQ(Log("crash").size(), 5u);
  EXPECT_EQ(Token(0), "tok2");
  resi->StopStream();
  ASSERT_TRUE(WaitFor([&] { return Events(kResiStopStreamResult).size() == 2; }));
  EXPECT_EQ(Events(kResiStopStreamResult).back().value, 1);
}

}  // namespace
