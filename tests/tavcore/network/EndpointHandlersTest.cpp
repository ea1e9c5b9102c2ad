// The hub endpoints of the core, called as the hub calls them: what reaches the host, what is
// recorded for analytics, what the director makes of a configuration.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyticsEvent.pb.h"
#include "hub/BHIPCCore.h"
#include "input.pb.h"
#include "messages.pb.h"
#include "tavApi.pb.h"
#include "tavcore/network/CommandDirector.h"
#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/network/RemoteStageText.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "support/ScratchDir.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/ReportRecorder.h"

namespace {

using namespace tav;

// What the host's endpoint callbacks heard.
struct HostHeard {
  std::vector<std::tuple<uint64_t, int32_t, std::string>> requests;
  std::vector<std::pair<uint64_t, int32_t>> opened;
  std::vector<std::pair<uint64_t, int32_t>> closed;
  std::string answer;  // answered when not empty
};
HostHeard* g_heard = nullptr;

WSCallbacks HostCallbacks(HostHeard& heard) {
  g_heard = &heard;
  WSCallbacks callbacks;
  callbacks.opened = [](uint64_t client, void*, int32_t kind, void*) { g_heard->opened.emplace_back(client, kind); };
  callbacks.closed = [](uint64_t client, int32_t kind, void*, void*) { g_heard->closed.emplace_back(client, kind); };
  callbacks.request = [](uint64_t client, int32_t kind, void*, void*, ClientRequest* request, ClientAnswer* answer) {
    g_heard->requests.emplace_back(client, kind, std::string(request->data, request->size));
    if (g_heard->answer.empty()) return 0;
    answer->data = std::malloc(g_heard->answer.size());
    std::memcpy(answer->data, g_heard->answer.data(), g_heard->answer.size());
    answer->size = g_heard->answer.size();
    return 1;
  };
  return callbacks;
}

struct Events {
  std::vector<std::pair<int, std::string>> apps;
  AnalyticsSink Sink() {
    return [this](const bh::analytics::Event& event) {
      apps.emplace_back(event.network_app().app_id(), event.network_app().device_id());
    };
  }
};

// A hub connection in a folder of this test's own; nobody serves the channels it writes to. The folder
// is made afresh and goes with the process: one named by the process id outlived it and was found
// again, with another process's sockets or another account's ownership, once the id came round again.
HubConnection HubConnect() {
  static const tavtest::ScratchDir scratch;
  static const bool folder = setenv("TAV_HUB_DIR", scratch.path().c_str(), 1) == 0;
  EXPECT_TRUE(folder);
  return HubConnection(connect_to_hub(nullptr, 0, nullptr), [](void* h) { disconnect_from_hub(h); });
}

ByteView View(const std::string& text) { return {text.data(), text.size()}; }

struct RemoteCase {
  std::string name;
  std::vector<std::pair<uint64_t, std::string>> requests;
  std::string answer;
  std::vector<std::pair<int, std::string>> expected;
};

class RemoteAuthentication : public ::testing::TestWithParam<RemoteCase> {};

// The handler writes through the hub library, which ignores a handle it never gave: only the
// recognition is looked at here.
TEST_P(RemoteAuthentication, RecordsAcceptedDevices) {
  HostHeard heard;
  Events events;
  WSCallbacks callbacks = HostCallbacks(heard);
  TavRemoteNetworkHandler handler(events.Sink());
  HubConnection hub = HubConnect();
  handler.SetHub(hub);
  handler.RegisterEndpoint(&callbacks);
  for (const auto& [client, request] : GetParam().requests) handler.OnData(client, View(request));
  handler.Send(1, View(GetParam().answer));
  EXPECT_EQ(events.apps, GetParam().expected);
  EXPECT_EQ(heard.requests.size(), GetParam().requests.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RemoteAuthentication,
    ::testing::Values(
        RemoteCase{"Accepted", {{1, R"({"action":"authenticate","deviceID":"A"})"}},
                   R"({"action":"authenticate","authenticated":1})", {{1, "A"}}},
        RemoteCase{"LiteralTrue", {{1, R"({"action":"authenticate","deviceID":"A"})"}},
                   R"({"action":"authenticate","authenticated":true})", {}},
        RemoteCase{"OnePointZero", {{1, R"({"action":"authenticate","deviceID":"A"})"}},
                   R"({"action":"authenticate","authenticated":1.0})", {}},
        RemoteCase{"LatestDeviceWins",
                   {{1, R"({"action":"authenticate","deviceID":"A"})"}, {2, R"({"action":"authenticate","deviceID":"B"})"}},
                   R"({"authenticated":1,"action":"authenticate"})", {{1, "B"}}},
        RemoteCase{"WithoutDeviceKeepsTheEarlier",
                   {{1, R"({"action":"authenticate","deviceID":"A"})"}, {1, R"({"action":"authenticate"})"}},
                   R"({"action":"authenticate","authenticated":1})", {{1, "A"}}},
        RemoteCase{"NoDeviceEver", {{1, R"([1,2])"}}, R"({"action":"authenticate","authenticated":1})", {{1, ""}}},
        RemoteCase{"DeepNesting", {{1, std::string(200000, '[')}}, R"(garbage)", {}}),
    [](const auto& info) { return info.param.name; });

TEST(RemoteHandler, AnswersReachTheClientAndAZeroResultSendsNothing) {
  HostHeard heard;
  WSCallbacks callbacks = HostCallbacks(heard);
  TavRemoteNetworkHandler handler(nullptr);
  handler.OnData(3, View("{}"));  // not registered yet: dropped
  EXPECT_TRUE(heard.requests.empty());
  test::ReportRecorder reports;
  handler.RegisterEndpoint(&callbacks);  // no hub context
  EXPECT_TRUE(reports.SawHandledException(
      " The client must be started and context set before registering and endpoint."));
  const HubConnection hub = HubConnect();
  handler.SetHub(hub);
  handler.RegisterEndpoint(&callbacks);
  handler.OnData(3, View("{}"));
  ASSERT_EQ(heard.requests.size(), 1u);
  EXPECT_EQ(heard.requests[0], std::make_tuple(uint64_t{3}, 0, std::string("{}")));
}

struct TimeCase {
  double seconds;
  std::string text;
};

TEST(MessagesHandler, TimerValues) {
  for (const TimeCase& row : std::vector<TimeCase>{{300, "0:05:00"},
                                                   {3725.9, "1:02:05"},
                                                   {90061, "25:01:01"},
                                                   {0, "0:00:00"},
                                                   {std::nan(""), "0:00:00"},
                                                   {std::numeric_limits<double>::infinity(), "0:00:00"}})
    EXPECT_EQ(FormatTimerValue(row.seconds), row.text) << row.seconds;
  EXPECT_EQ(StringFormat("%02d:%02d:%02d", 1, 2, 3), "01:02:03");
}

TEST(MessagesHandler, ListsVisibleMessagesWithTextAndTimerFields) {
  bh::data::MessageDocument document;
  auto* message = document.add_messages();
  message->mutable_uuid()->set_string("m");
  message->set_title("T\"x");
  message->set_visible_on_network(true);
  auto* timer = message->add_tokens();
  timer->mutable_uuid()->set_string("a");
  timer->mutable_timer()->set_name("Count");
  auto* clock = message->add_tokens();
  clock->mutable_uuid()->set_string("c");
  clock->mutable_clock();
  auto* text = message->add_tokens();
  text->mutable_uuid()->set_string("b");
  text->mutable_text()->set_name("Who");
  auto* first = message->add_token_values();  // the first entry for "a" holds text: no value
  first->mutable_token_id()->set_string("a");
  first->mutable_text()->set_value("x");
  auto* later = message->add_token_values();
  later->mutable_token_id()->set_string("a");
  later->mutable_timer()->mutable_configuration()->mutable_countdown()->set_duration(300);
  document.add_messages()->set_title("hidden");
  auto* empty = document.add_messages();
  empty->set_title("E");
  empty->set_visible_on_network(true);

  TavMessagesNetworkHandler handler;
  const std::string bytes = document.SerializeAsString();
  EXPECT_EQ(handler.UpdateMessages(View(bytes)), 0);
  EXPECT_EQ(handler.CachedText(),
            R"([{"id":"m","name":"T\"x","fields":[{"id":"a","type":"timer","name":"Count","value":""},)"
            R"({"id":"b","type":"text","name":"Who"}]},{"id":"","name":"E","fields":[]}])");
  EXPECT_EQ(handler.UpdateMessages(View("\xff\xff\xff")), -4);
  EXPECT_NE(handler.CachedText().find("Count"), std::string::npos);  // kept
}

TEST(MessagesHandler, OnlyOneJsonValueReachesTheHostAsAShowRequest) {
  HostHeard heard;
  heard.answer = "ignored";
  WSCallbacks callbacks = HostCallbacks(heard);
  {
    TavMessagesNetworkHandler handler;
    const HubConnection hub = HubConnect();
    handler.SetHub(hub);
    handler.RegisterEndpoint(&callbacks);
    EXPECT_EQ(heard.opened, (std::vector<std::pair<uint64_t, int32_t>>{{4, 2}}));
    for (const std::string& bad : {std::string(), std::string("{"), std::string("1 2"), std::string("{}\0{}", 5),
                                   std::string("{\"a\":1}}"), std::string(100000, '[')})
      handler.OnData(99, View(bad));
    EXPECT_TRUE(heard.requests.empty());
    handler.OnData(99, View(R"({"id":"m"})"));
    handler.OnData(99, View(R"("text")"));
  }
  EXPECT_EQ(heard.requests, (std::vector<std::tuple<uint64_t, int32_t, std::string>>{
                                {4, 2, R"({"action":"show","message":{"id":"m"}})"},
                                {4, 2, R"({"action":"show","message":"text"})"}}));
  EXPECT_EQ(heard.closed, (std::vector<std::pair<uint64_t, int32_t>>{{4, 2}}));
}

struct StageCase {
  std::string name;
  std::string request;
  std::vector<std::pair<int, std::string>> expected;
  size_t repeat = 0;  // the request's one character that many times, made only by the test that runs it
};

class StageAuthentication : public ::testing::TestWithParam<StageCase> {};

TEST_P(StageAuthentication, RecordsAcceptedDevices) {
  Events events;
  StageEndpointGroup group(events.Sink());
  group.Service()->SetPassword("pw");
  const HubConnection hub = HubConnect();
  group.Handler()->SetHub(hub);
  group.Handler()->OnClientConnected(8);
  const StageCase& row = GetParam();
  group.Handler()->OnClientData(8, View(row.repeat != 0 ? std::string(row.repeat, row.request.at(0)) : row.request));
  EXPECT_EQ(events.apps, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StageAuthentication,
    ::testing::Values(StageCase{"Accepted", R"({"acn":"ath","pwd":"pw","ptl":610,"deviceID":"S"})", {{2, "S"}}},
                      StageCase{"WithoutDevice", R"({"acn":"ath","pwd":"pw","ptl":610})", {{2, ""}}},
                      StageCase{"WithByteOrderMark", "\xEF\xBB\xBF{\"acn\":\"ath\",\"pwd\":\"pw\",\"ptl\":610}", {{2, ""}}},
                      StageCase{"WrongPassword", R"({"acn":"ath","pwd":"no","ptl":610,"deviceID":"S"})", {}},
                      StageCase{"WithoutLevel", R"({"acn":"ath","pwd":"pw","deviceID":"S"})", {}},
                      StageCase{"OtherAction", R"({"acn":"fv","deviceID":"S"})", {}},
                      StageCase{"Garbage", "{\"acn\":", {}},
                      StageCase{"NotAnObject", R"([{"acn":"ath","pwd":"pw","deviceID":"S"}])", {}},
                      StageCase{"DeepNesting", "[", {}, 64 << 20}),
    [](const auto& info) { return info.param.name; });

TEST(StageClients, TableFollowsConnectsAndDisconnects) {
  StageEndpointGroup group(nullptr);
  auto& handler = *group.Handler();
  auto& service = *group.Service();
  service.SetPassword("pw");
  const HubConnection hub = HubConnect();
  handler.SetHub(hub);
  const auto answered = [&](uint64_t client) { return !service.HandleRequest(client, View(R"({"acn":"saa"})")).empty(); };
  EXPECT_FALSE(service.HasClients());
  handler.OnClientConnected(1);
  handler.OnClientConnected(2);
  handler.OnClientData(1, View(R"({"acn":"ath","pwd":"pw","ptl":610})"));
  EXPECT_TRUE(answered(1));
  EXPECT_FALSE(answered(2));
  handler.OnClientConnected(1);  // reconnecting starts unauthenticated
  EXPECT_FALSE(answered(1));
  handler.OnClientDisconnected(1);
  handler.OnClientDisconnected(5);
  EXPECT_TRUE(service.HasClients());
  handler.OnClientDisconnected(kAllClients);
  EXPECT_FALSE(service.HasClients());
}

// A restart sets an endpoint's hub while hub threads reply through it: every reply sees one of the
// hubs set, whole (the thread sanitizer watches the two sides).
TEST(HubOfAnEndpoint, SetWhileRepliesReadIt) {
  struct Probe : IpcClient {
    using IpcClient::LockHub;
  } probe;
  const HubConnection first = std::make_shared<int>(1);
  const HubConnection second = std::make_shared<int>(2);
  probe.SetHub(first);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> strangers{0};
  std::thread replies([&] {
    while (!done.load()) {
      const HubConnection hub = probe.LockHub();
      if (hub != first && hub != second) ++strangers;
      ++reads;
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 20000; ++i) probe.SetHub(i % 2 != 0 ? first : second);
  done.store(true);
  replies.join();
  EXPECT_EQ(strangers.load(), 0);
}

bh::data::Media_VideoDevice Beamway(const std::string& id) {
  bh::data::Media_VideoDevice device;
  device.set_type(bh::data::Media_VideoDevice::TYPE_BEAMWAY);
  device.set_unique_id(id);
  device.mutable_beamway()->set_service_name("Hall " + id);
  device.mutable_beamway()->set_password("pw" + id);
  device.mutable_beamway()->set_password_enabled(true);
  return device;
}

class DirectorConfiguration : public ::testing::Test {
 protected:
  // The input lists' changes reach the director on the store's threads: each is waited for, so that
  // none lands in a later step (or after the director has gone).
  void TearDown() override {
    auto& store = DocumentStateStore::Instance();
    store.video_inputs.Set({});
    store.audio_inputs.Set({});
    store.video_inputs.changed.WaitForPendingRaise();
    store.audio_inputs.changed.WaitForPendingRaise();
  }
  std::vector<bool> Switches() {
    std::lock_guard lock(mutex);
    return switches;
  }
  bh::data::TavApiNetworkConfiguration Stored() {
    const std::vector<uint8_t> bytes = director.ConfigurationData();
    bh::data::TavApiNetworkConfiguration configuration;
    EXPECT_TRUE(configuration.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    return configuration;
  }
  void Apply(const bh::data::TavApiNetworkConfiguration& configuration) {
    const std::string bytes = configuration.SerializeAsString();
    director.SetConfigurationData(View(bytes));
  }

  std::mutex mutex;
  std::vector<bool> switches;
  TavCommandDirector director{nullptr,
                              [this](bool wanted) {
                                std::lock_guard lock(mutex);
                                switches.push_back(wanted);
                              },
                              nullptr};
};

TEST_F(DirectorConfiguration, WithoutBeamwayTheAirplayPartIsOffButPresent) {
  bh::data::TavApiNetworkConfiguration configuration;
  configuration.mutable_airplay()->set_enable(true);
  configuration.mutable_airplay()->set_fairplay_path("/fp");
  Apply(configuration);
  EXPECT_EQ(Switches(), std::vector<bool>{false});
  EXPECT_TRUE(Stored().has_airplay());
  EXPECT_FALSE(Stored().airplay().enable());
  EXPECT_EQ(Stored().airplay().fairplay_path(), "/fp");
  const std::vector<uint8_t> bytes = director.ConfigurationData();
  const std::string garbage = "\xff\xff";
  director.SetConfigurationData(View(garbage));  // kept as it was, the helper left alone
  EXPECT_EQ(Switches().size(), 1u);
  EXPECT_EQ(director.ConfigurationData(), bytes);
}

TEST_F(DirectorConfiguration, TheLastSearchThatFindsABeamwayDeviceFillsTheAirplayPart) {
  std::vector<bh::data::VideoInput> video(3);
  *video[1].mutable_video_input_device() = Beamway("first");
  *video[2].mutable_video_input_device() = Beamway("second");
  DocumentStateStore::Instance().video_inputs.Set(video);
  DocumentStateStore::Instance().video_inputs.changed.WaitForPendingRaise();  // before any configuration
  Apply({});
  EXPECT_EQ(Switches(), std::vector<bool>{true});
  EXPECT_EQ(Stored().airplay().uuid(), "first");
  EXPECT_EQ(Stored().airplay().service_name(), "Hall first");
  EXPECT_EQ(Stored().airplay().password(), "pwfirst");
  EXPECT_TRUE(Stored().airplay().password_enabled());

  // An audio input with one, added later: the configuration follows the inputs by itself.
  std::vector<bh::data::AudioInput> audio(1);
  *audio[0].mutable_video_device() = Beamway("audio");
  DocumentStateStore::Instance().audio_inputs.Set(audio);
  DocumentStateStore::Instance().audio_inputs.changed.WaitForPendingRaise();  // the director has had it
  EXPECT_EQ(Stored().airplay().uuid(), "audio");
  EXPECT_TRUE(Stored().airplay().enable());
}

// What the helper writes on 15 reaches the engine's renderer face whole and in order, however it is
// made up; the director's other listeners do not see it.
TEST(AirplayReceiver, BytesOn15ReachTheEngineFace) {
  HostHeard heard;
  WSCallbacks callbacks = HostCallbacks(heard);
  const HubConnection own = HubConnect();  // the test's hub folder
  test::Journal journal;
  auto renderer = std::make_shared<test::FakeRenderer>(journal);
  InterfaceRegistry::Current().Set<rendering::IRenderer>(std::shared_ptr<rendering::IRenderer>(renderer));
  {
    TavCommandDirector director(nullptr, nullptr, nullptr);
    director.SetHostCallbacks(nullptr, reinterpret_cast<void*>(callbacks.opened),
                              reinterpret_cast<void*>(callbacks.closed),
                              reinterpret_cast<void*>(callbacks.request));
    director.Connect();
    void* helper = connect_to_hub(nullptr, 1, nullptr);
    const std::vector<std::string> pieces = {std::string("\0\x01\xff", 3), std::string(1 << 20, 'a'),
                                             "{\"not\":json", std::string(1, '\0')};
    for (const std::string& piece : pieces)
      write_data(helper, 15, 0, piece.data(), static_cast<int32_t>(piece.size()));
    EXPECT_TRUE(journal.WaitFor("airplay ", pieces.size()));
    std::vector<std::string> expected;
    for (const std::string& piece : pieces) expected.push_back("airplay " + piece);
    EXPECT_EQ(journal.Lines(), expected);
    EXPECT_TRUE(heard.requests.empty());
    disconnect_from_hub(helper);
    director.Disconnect();
  }
  InterfaceRegistry::Current().Set<rendering::IRenderer>(std::shared_ptr<rendering::IRenderer>());
}

// What the host's callbacks heard, in order, from whichever thread; a request waits for what the
// test arranged before it returns its answer.
struct Timeline {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  size_t answer_size = 16;
  bool answer_once_off = true;  // the request returns once the network went off

  void Add(std::string event) {
    std::lock_guard guard(lock);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  bool WaitFor(const std::string& event, std::chrono::milliseconds patience) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience,
                            [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  std::vector<std::string> Events() {
    std::lock_guard guard(lock);
    return events;
  }
  // Where `event` stands in what was heard; the count heard when it never came.
  size_t Place(const std::string& event) {
    const std::vector<std::string> heard = Events();
    return static_cast<size_t>(std::find(heard.begin(), heard.end(), event) - heard.begin());
  }
};
Timeline* g_timeline = nullptr;
const std::string kAllClosed = "closed " + std::to_string(kAllClients);
const std::string kApiClosed = "closed 6";  // the network API's listener, client 6

// The director on a hub connection of its own, with a helper (a second participant of the test's hub
// folder) writing to it; the host's callbacks feed the timeline.
class DirectorWithAHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made first, as a core instance makes it: so it outlives the readers whose last callbacks
    // release their listeners (the hub waits for those at exit, before what was made earlier goes).
    InterfaceRegistry::Current();
    g_timeline = &timeline_;
    own_ = HubConnect();  // the test's hub folder
    director_.SetHostCallbacks(
        nullptr, nullptr,
        reinterpret_cast<void*>(+[](uint64_t client, int32_t, void*, void*) {
          g_timeline->Add("closed " + std::to_string(client));
        }),
        reinterpret_cast<void*>(+[](uint64_t, int32_t, void*, void*, ClientRequest*, ClientAnswer* answer) {
          Timeline& t = *g_timeline;
          t.Add("request");
          if (t.answer_once_off) {
            // A slow host: the network goes off while it answers. The listener it answers for must not
            // go meanwhile; it waits a while for that (in vain).
            EXPECT_TRUE(t.WaitFor(kAllClosed, std::chrono::seconds(30)));
            t.WaitFor(kApiClosed, std::chrono::seconds(1));
          }
          answer->data = std::malloc(t.answer_size);
          std::memset(answer->data, 'a', t.answer_size);
          answer->size = t.answer_size;
          t.Add("returned");
          return 1;
        }));
    director_.Connect();
    helper_ = connect_to_hub(nullptr, 1, nullptr);
  }
  void TearDown() override {
    disconnect_from_hub(helper_);
    director_.Disconnect();
    g_timeline = nullptr;
  }
  std::string SocketPath(int channel) const {
    return std::string(getenv("TAV_HUB_DIR")) + "/mission.control" + std::to_string(channel);
  }

  Timeline timeline_;
  HubConnection own_;
  TavCommandDirector director_{nullptr, nullptr, nullptr};
  void* helper_ = nullptr;
};

// The network goes off while the host answers a helper's request: its listener stays until the
// answer is back (the host hears it closed after that, never while its request is running), and the
// helper's next message, arriving meanwhile, reaches no listener.
TEST_F(DirectorWithAHelper, ARequestRunningWhenTheNetworkGoesOffKeepsItsListener) {
  write_data(helper_, 11, 5, "first", 5);
  ASSERT_TRUE(timeline_.WaitFor("request", std::chrono::seconds(30)));
  write_data(helper_, 11, 5, "second", 6);
  director_.Disconnect();
  EXPECT_LT(timeline_.Place(kAllClosed), timeline_.Place("returned"));
  const std::vector<std::string> heard = timeline_.Events();
  const auto closed = std::find(heard.begin(), heard.end(), kApiClosed);
  ASSERT_NE(closed, heard.end());
  EXPECT_EQ(std::count(heard.begin(), closed, "request"), std::count(heard.begin(), closed, "returned"))
      << ::testing::PrintToString(heard);
}

// The helper stops reading while the core writes an answer to it, and the network goes off: the
// answer's listener stays as long as the write holds it; the write fails when the helper goes, and
// only then is the listener closed.
TEST_F(DirectorWithAHelper, AWriteToAHelperThatStopsReadingKeepsItsListener) {
  timeline_.answer_size = 8 << 20;  // more than both socket buffers take
  timeline_.answer_once_off = false;
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = SocketPath(10);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  write_data(helper_, 11, 5, "request", 7);
  // The answer is on its way: its first bytes are in, the rest waits for a reader that never reads.
  pollfd ready{server, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1);
  const int connection = accept(server, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  ready = {connection, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1);
  director_.Disconnect();
  EXPECT_EQ(timeline_.Place(kApiClosed), timeline_.Events().size()) << "closed while its write ran";
  close(connection);
  close(server);
  unlink(path.c_str());
  EXPECT_TRUE(timeline_.WaitFor(kApiClosed, std::chrono::seconds(30)));
}

// A helper's JSON nested deeper than the limit is refused before it is parsed; brackets in strings do
// not count.
TEST(HelperJson, NestingUpToTheLimit) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::pair<std::string, bool> rows[] = {
      {nested(kHelperJsonDepthLimit - 1), true},
      {nested(kHelperJsonDepthLimit), true},
      {nested(kHelperJsonDepthLimit + 1), false},
      {"{\"a\":[\"" + std::string(1000, '[') + "\\\"\"]}", true},
      {std::string(64 << 20, '['), false},
      {std::string(kHelperJsonDepthLimit, '{'), false},  // within the limit, but no JSON
  };
  for (const auto& [text, parsed] : rows) {
    rapidjson::Document document;
    EXPECT_EQ(ParseHelperJson(text.data(), text.size(), document), parsed)
        << text.substr(0, 40) << " " << text.size();
  }
}

TEST(HelperPath, BesideTheHostExecutable) {
  EXPECT_EQ(PathBesideExecutable("/opt/tav/Tavimo", kHelperExecutableName), "/opt/tav/Tavimo Helper - Network.exe");
  EXPECT_EQ(PathBesideExecutable("/Tavimo", kHelperExecutableName), "/Tavimo Helper - Network.exe");
}

}  // namespace
