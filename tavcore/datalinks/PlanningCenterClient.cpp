#include "tavcore/datalinks/PlanningCenterClient.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/clock/Clock.h"
#include "tavcore/datalinks/PlanningCenterLive.h"
#include "tavcore/runtime/Event.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"

namespace pco {
namespace {

constexpr long kPcoConnectTimeoutMs = 10'000;
constexpr long kPcoRequestTimeoutMs = 30'000;
constexpr size_t kPcoMaxAnswerBytes = 16u << 20;

std::string SettingOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Days from 1970-01-01 to the proleptic Gregorian date (no range test of the fields).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A server's reason phrase may repeat what it was sent (some echo the request's headers): the token and
// the cookie values, in the form sent and as given, never reach a log line.
std::string WithoutSecrets(std::string text, const tav::WebRequest& request, const Cookies& given) {
  std::vector<std::string_view> secrets = {request.bearer};
  for (const auto& [name, value] : request.cookies) secrets.push_back(value);
  for (const Cookie& cookie : given.list) secrets.push_back(cookie.value);
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

const rapidjson::Value* AtPointer(const rapidjson::Value& value, const char* pointer) {
  rapidjson::Pointer parsed(pointer);
  if (!parsed.IsValid()) return nullptr;
  return parsed.Get(value);
}

void ReadOptionalTime(const rapidjson::Value& value, const char* pointer, std::optional<Ticks>& out) {
  Ticks ticks = 0;
  if (ReadTime(value, pointer, ticks))
    out = ticks;
  else
    out.reset();
}

// One segment of a REST path: anything that could change the path's shape is escaped.
std::string Segment(std::string_view id) { return tav::PercentEncode(id); }

std::string PlanPath(std::string_view serviceTypeId, std::string_view planId, const char* tail) {
  return ApiBase() + "/services/v2/service_types/" + Segment(serviceTypeId) + "/plans/" + Segment(planId) +
         tail;
}

// Seconds of a Retry-After value (seconds or an HTTP date), clamped to [0, limit]; empty when unreadable.
std::optional<int64_t> RetryAfterSeconds(const std::string& value, int64_t limit) {
  if (value.empty()) return std::nullopt;
  int64_t seconds = 0;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
      if (seconds > limit) return limit;
    }
    return seconds;
  }
  const std::optional<int64_t> when = tav::ParseHttpDate(value);
  if (!when) return std::nullopt;
  const int64_t delta = *when - tavplatform::clock::WallTicks() / 10'000'000;
  return delta < 0 ? 0 : (delta > limit ? limit : delta);
}

// Why a request gave no answer to read: the status line's reason phrase, or its code when the server
// sent none (HTTP/2 never does); libcurl's description when no answer came (a time-out, an abort, a
// refused connection), which the reason phrase is empty for.
std::string FailureReason(const tav::WebResponse& response) {
  if (response.body_too_large) return "answer larger than " + std::to_string(kPcoMaxAnswerBytes) + " bytes";
  if (response.status == 0) return response.error.empty() ? "no answer" : response.error;
  if (!response.reason.empty()) return response.reason;
  return "HTTP " + std::to_string(response.status);
}

}  // namespace

std::string ApiBase() { return SettingOr("TAV_PCO_API_BASE", "https://api.planningcenteronline.com"); }
std::string WebOrigin() {
  return SettingOr("TAV_PCO_WEB_ORIGIN", "https://services.planningcenteronline.com");
}

bool ReadString(const rapidjson::Value& value, const char* pointer, std::string& out) {
  const rapidjson::Value* found = AtPointer(value, pointer);
  if (found == nullptr || !found->IsString()) return false;
  // Up to the first NUL.
  out.assign(found->GetString());
  return true;
}

bool ReadTime(const rapidjson::Value& value, const char* pointer, Ticks& out) {
  std::string text;
  if (!ReadString(value, pointer, text)) return false;
  thread_local const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z)",
                                        std::regex::ECMAScript | std::regex::icase);
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) return false;
  auto field = [&](int i) { return static_cast<int64_t>(std::stoll(match[i].str())); };
  const int64_t seconds =
      DaysFromCivil(field(1), field(2), field(3)) * 86400 + field(4) * 3600 + field(5) * 60 + field(6);
  out = seconds * kTicksPerSecond;
  return true;
}

bool ReadPlanTime(PlanTime& out, const rapidjson::Value& data) {
  if (!ReadString(data, "/id", out.id)) return false;
  if (!ReadTime(data, "/attributes/starts_at", out.starts_at)) return false;
  if (!ReadTime(data, "/attributes/ends_at", out.ends_at)) return false;
  ReadOptionalTime(data, "/attributes/live_starts_at", out.live_starts_at);
  ReadOptionalTime(data, "/attributes/live_ends_at", out.live_ends_at);
  return ReadString(data, "/attributes/time_type", out.time_type);
}

bool ReadPlanItem(PlanItem& out, const rapidjson::Value& data) {
  if (!ReadString(data, "/id", out.id)) return false;
  const rapidjson::Value* length = AtPointer(data, "/attributes/length");
  if (length == nullptr || !length->IsInt64()) return false;
  out.length = length->GetInt64();
  const rapidjson::Value* sequence = AtPointer(data, "/attributes/sequence");
  if (sequence == nullptr || !sequence->IsInt()) return false;
  out.sequence = sequence->GetInt();
  return ReadString(data, "/attributes/service_position", out.service_position);
}

bool ReadPlanTimes(std::vector<PlanTime>& out, const rapidjson::Value& data, const rapidjson::Value*) {
  if (!data.IsArray()) return false;
  for (const auto& element : data.GetArray()) {
    out.emplace_back();
    if (!ReadPlanTime(out.back(), element)) return false;
  }
  return true;
}

bool ReadLiveChannel(std::string& out, const rapidjson::Value& data, const rapidjson::Value*) {
  return ReadString(data, "/attributes/live_channel", out);
}

bool ReadPlanItems(std::vector<PlanItem>& out, const rapidjson::Value& data,
                   const rapidjson::Value* included) {
  if (!data.IsArray()) return false;
  for (const auto& element : data.GetArray()) {
    out.emplace_back();
    if (!ReadPlanItem(out.back(), element)) return false;
  }
  if (included == nullptr || !included->IsArray()) return true;
  for (const auto& element : included->GetArray()) {
    std::string type;
    if (!ReadString(element, "/type", type) || type != "ItemTime") continue;
    ItemTime time;
    ReadOptionalTime(element, "/attributes/live_start_at", time.live_start_at);
    ReadOptionalTime(element, "/attributes/live_end_at", time.live_end_at);
    if (!ReadString(element, "/relationships/item/data/id", time.item_id)) continue;
    if (!ReadString(element, "/relationships/plan_time/data/id", time.plan_time_id)) continue;
    for (PlanItem& item : out) {
      if (item.id == time.item_id) {
        item.item_times.push_back(std::move(time));
        break;
      }
    }
  }
  return true;
}

bool ReadOrganization(Organization& out, const rapidjson::Value& data, const rapidjson::Value*) {
  if (!ReadString(data, "/attributes/legacy_id", out.legacy_id)) return false;
  if (!ReadString(data, "/attributes/secret", out.secret)) return false;
  if (!ReadString(data, "/attributes/time_zone", out.time_zone)) return false;
  const rapidjson::Value* clock = AtPointer(data, "/attributes/twenty_four_hour_time");
  if (clock == nullptr || !clock->IsBool()) return false;
  out.twenty_four_hour_time = clock->GetBool();
  return true;
}

bool ReadJoltGrant(JoltGrant& out, const rapidjson::Value& data, const rapidjson::Value*) {
  return ReadString(data, "/id", out.id) && ReadString(data, "/attributes/wss_url", out.wss_url);
}

struct PCOConsumer::Data {
  explicit Data(std::shared_ptr<tav::IWebFetch> webFetcher) : fetcher(std::move(webFetcher)) {}
  ~Data() { Close(); }

  // Ends what runs and refuses what comes: requests under way end within libcurl's progress period.
  void Close() {
    closing.store(true);
    StopBackgroundTask();
    CloseLive();
  }

  // Closed, or the instance is being destroyed: its destruction waits for the store-change handler
  // that makes these requests, and a server that never answers must not hold it.
  bool Ending() const { return closing.load(std::memory_order_relaxed) || tav_data::IsShuttingDown(); }
  bool WebRequest(const std::string& url, std::string& text, const std::string& body);
  bool GetJson(const std::string& url, rapidjson::Document& document, const std::string& body);
  // The answer's document with the "data" and "included" arrays of every following page appended.
  bool GetPagedJson(const std::string& url, rapidjson::Document& document, const std::string& body);
  template <typename Record, typename Reader>
  bool FetchResource(Record& out, const std::string& url, const std::string& body, Reader reader,
                     bool paged = false);

  void StopBackgroundTask();
  void RunUpdateTimer(int64_t periodSeconds);
  void RunLiveLoop(int32_t firstPeriodSeconds);
  void CallHandler(std::string_view channel, const rapidjson::Value& data);
  void HandleMessage(const std::string& text);
  void CloseLive();

  std::shared_ptr<tav::IWebFetch> fetcher;
  std::atomic<bool> closing{false};

  // Token and cookies: replaced whole under the lock, copied whole into each request.
  std::mutex credentialsMutex;
  std::string accessToken;
  Cookies cookies;
  int64_t blockedUntilNs = INT64_MIN;  // a 429's Retry-After, on the engine clock

  std::mutex handlerMutex;
  EventHandler eventHandler;

  // The one background task and its stop signal.
  std::mutex taskMutex;
  std::condition_variable taskWake;
  bool stopRequested = false;
  std::thread backgroundTask;
  std::string connectionId;
  int32_t pingPeriodSeconds = 10;
  bool receiving = false;       // the live loop is the background task
  bool connectedGiven = false;  // the connection has its id
  bool connectionLost = false;

  std::mutex liveMutex;
  std::unique_ptr<LiveSocket> live;
};

bool PCOConsumer::Data::WebRequest(const std::string& url, std::string& text, const std::string& body) {
  if (Ending()) return false;
  tav::WebRequest request;
  Cookies sent;
  {
    std::lock_guard lock(credentialsMutex);
    sent = cookies;
    if (tavplatform::clock::NowNs() < blockedUntilNs) {
      tav::LogWarning("[PCO] Web request to \"%s\" failed: \"%s\"", tav::EscapeForLog(url).c_str(),
                      "Too Many Requests (waiting)");
      return false;
    }
    request.bearer = accessToken;
    for (const Cookie& cookie : cookies.list)
      request.cookies.emplace_back(cookie.name,
                                   cookies.encode ? tav::PercentEncode(cookie.value) : cookie.value);
  }
  request.url = url;
  request.headers = {{"Origin", WebOrigin()}, {"Accept", "application/json"}};
  if (!body.empty()) request.body = body;
  request.connect_timeout_ms = kPcoConnectTimeoutMs;
  request.timeout_ms = kPcoRequestTimeoutMs;
  request.abort = [this] { return Ending(); };
  request.max_body = kPcoMaxAnswerBytes;
  const tav::WebResponse response = fetcher->Get(request);
  if (response.Ok()) {
    text = response.body;
    return true;
  }
  if (response.status == 429) {
    const std::string* header = response.Header("retry-after");
    if (auto seconds = RetryAfterSeconds(header ? *header : std::string(), kMaxRetryAfterSeconds)) {
      std::lock_guard lock(credentialsMutex);
      blockedUntilNs = tavplatform::clock::DeadlineAfterNs(*seconds * 1'000'000'000);
    }
  }
  tav::LogWarning("[PCO] Web request to \"%s\" failed: \"%s\"", tav::EscapeForLog(url).c_str(),
                  tav::EscapeForLog(WithoutSecrets(FailureReason(response), request, sent)).c_str());
  return false;
}

bool PCOConsumer::Data::GetJson(const std::string& url, rapidjson::Document& document,
                                const std::string& body) {
  std::string text, why;
  if (!WebRequest(url, text, body)) return false;
  if (tav::JsonParse(text, document, &why)) return true;
  if (text.empty()) return false;  // no content: nothing to tell
  tav::LogWarning("[PCO] Answer from \"%s\" refused: \"%s\"", tav::EscapeForLog(url).c_str(),
                  tav::EscapeForLog(why).c_str());
  return false;
}

bool PCOConsumer::Data::GetPagedJson(const std::string& url, rapidjson::Document& document,
                                     const std::string& body) {
  if (!GetJson(url, document, body)) return false;
  const std::string origin = ApiBase() + "/";
  auto& allocator = document.GetAllocator();
  std::string next;
  for (int page = 1; page < kMaxPages; ++page) {
    if (!document.IsObject() || !ReadString(document, "/links/next", next) || next.rfind(origin, 0) != 0)
      break;
    rapidjson::Document more;
    if (!GetJson(next, more, std::string()) || !more.IsObject()) return false;
    for (const char* name : {"data", "included"}) {
      auto source = more.FindMember(name);
      if (source == more.MemberEnd() || !source->value.IsArray()) continue;
      auto target = document.FindMember(name);
      if (target == document.MemberEnd()) {
        document.AddMember(rapidjson::Value(name, allocator), rapidjson::Value(rapidjson::kArrayType),
                           allocator);
        target = document.FindMember(name);
      }
      if (!target->value.IsArray()) continue;
      for (auto& element : source->value.GetArray())
        target->value.PushBack(rapidjson::Value(element, allocator), allocator);
    }
    auto links = document.FindMember("links");
    auto moreLinks = more.FindMember("links");
    if (moreLinks == more.MemberEnd()) {
      document.RemoveMember("links");
      break;
    }
    if (links != document.MemberEnd()) links->value.CopyFrom(moreLinks->value, allocator);
  }
  return true;
}

template <typename Record, typename Reader>
bool PCOConsumer::Data::FetchResource(Record& out, const std::string& url, const std::string& body,
                                      Reader reader, bool paged) {
  rapidjson::Document document;
  if (!(paged ? GetPagedJson(url, document, body) : GetJson(url, document, body))) return false;
  if (!document.IsObject()) return false;
  auto included = document.FindMember("included");
  auto data = document.FindMember("data");
  if (data == document.MemberEnd()) return false;
  return reader(out, data->value, included == document.MemberEnd() ? nullptr : &included->value);
}

void PCOConsumer::Data::CallHandler(std::string_view channel, const rapidjson::Value& data) {
  std::lock_guard lock(handlerMutex);
  if (eventHandler) eventHandler(channel, data);
}

void PCOConsumer::Data::StopBackgroundTask() {
  {
    std::lock_guard lock(taskMutex);
    stopRequested = true;
    taskWake.notify_all();
  }
  if (backgroundTask.joinable()) backgroundTask.join();
  std::lock_guard lock(taskMutex);
  stopRequested = false;
}

void PCOConsumer::Data::RunUpdateTimer(int64_t periodSeconds) {
  const int64_t periodNs =
      periodSeconds > INT64_MAX / 1'000'000'000 ? INT64_MAX : periodSeconds * 1'000'000'000;
  for (;;) {
    {
      std::unique_lock lock(taskMutex);
      if (tavplatform::clock::WaitUntil(lock, taskWake, tavplatform::clock::DeadlineAfterNs(periodNs),
                                        [this] { return stopRequested; }))
        return;
    }
    const rapidjson::Value null;
    CallHandler("", null);
  }
}

void PCOConsumer::Data::CloseLive() {
  std::unique_ptr<LiveSocket> closing;
  {
    std::lock_guard lock(liveMutex);
    closing = std::move(live);
  }
  if (closing) closing->Close();
}

void PCOConsumer::Data::HandleMessage(const std::string& text) {
  {
    std::lock_guard lock(taskMutex);
    if (!receiving) return;
  }
  rapidjson::Document message;
  if (!tav::JsonParse(text, message) || !message.IsObject()) return;
  std::string event, dataText;
  if (!tav::JsonGetString(message, "event", event) || event == "jolt.pong" || event == "jolt.subscribed")
    return;
  rapidjson::Document data;
  if (!tav::JsonGetString(message, "data", dataText) || !tav::JsonParse(dataText, data)) return;
  if (event == "jolt.connected") {
    int activityTimeout = 0;
    const bool hasTimeout = data.IsObject() && tav::JsonGetInt(data, "activityTimeout", activityTimeout);
    std::string id;
    if (data.IsObject()) tav::JsonGetString(data, "connectionId", id);
    std::lock_guard lock(taskMutex);
    pingPeriodSeconds =
        hasTimeout ? static_cast<int32_t>(static_cast<int64_t>(activityTimeout) * 4 / 10) : 240;
    connectionId = id;
    if (!connectionId.empty()) connectedGiven = true;
    taskWake.notify_all();
    return;
  }
  std::string channel;
  if (tav::JsonGetString(message, "channel", channel)) CallHandler(channel, data);
}

void PCOConsumer::Data::RunLiveLoop(int32_t firstPeriodSeconds) {
  std::unique_lock lock(taskMutex);
  // At least a second between pings, whatever the service asks for.
  auto periodNs = [](int32_t seconds) {
    return static_cast<int64_t>(std::max<int32_t>(seconds, 1)) * 1'000'000'000;
  };
  int64_t deadline = tavplatform::clock::DeadlineAfterNs(periodNs(firstPeriodSeconds));
  while (!stopRequested && !connectionLost) {
    tavplatform::clock::WaitUntil(lock, taskWake, deadline,
                                  [this] { return stopRequested || connectionLost; });
    if (stopRequested || connectionLost) break;
    if (tavplatform::clock::NowNs() < deadline) continue;
    deadline = tavplatform::clock::DeadlineAfterNs(periodNs(pingPeriodSeconds));
    lock.unlock();
    {
      std::lock_guard liveLock(liveMutex);
      if (live) live->Send(R"({"event":"jolt.ping"})");
    }
    lock.lock();
  }
  if (stopRequested) return;
  receiving = false;
  lock.unlock();
  tav::LogWarning("[PCO] The live connection ended; polling every 5 seconds");
  RunUpdateTimer(5);
}

PCOConsumer::PCOConsumer(std::shared_ptr<tav::IWebFetch> fetcher)
    : data_(std::make_unique<Data>(fetcher ? std::move(fetcher) : std::make_shared<tav::WebFetch>())) {}

PCOConsumer::~PCOConsumer() = default;

void PCOConsumer::SetCookies(const Cookies& cookies) {
  std::lock_guard lock(data_->credentialsMutex);
  data_->cookies = cookies;
}

void PCOConsumer::SetAccessToken(std::string_view token) {
  std::lock_guard lock(data_->credentialsMutex);
  data_->accessToken = std::string(token);
}

bool PCOConsumer::GetPlanTimes(std::vector<PlanTime>& out, std::string_view serviceTypeId,
                               std::string_view planId) {
  return data_->FetchResource(out, PlanPath(serviceTypeId, planId, "/plan_times"), std::string(),
                              ReadPlanTimes, true);
}

bool PCOConsumer::GetLiveChannel(std::string& out, std::string_view serviceTypeId, std::string_view planId) {
  return data_->FetchResource(out, PlanPath(serviceTypeId, planId, "/live"), std::string(), ReadLiveChannel);
}

bool PCOConsumer::GetPlanItems(std::vector<PlanItem>& out, std::string_view serviceTypeId,
                               std::string_view planId) {
  return data_->FetchResource(out, PlanPath(serviceTypeId, planId, "/items?include=item_times"),
                              std::string(), ReadPlanItems, true);
}

bool PCOConsumer::GetOrganization(Organization& out) {
  return data_->FetchResource(out, ApiBase() + "/services/v2", std::string(), ReadOrganization);
}

bool PCOConsumer::JoltAuthorize(JoltGrant& out) {
  return data_->FetchResource(out, ApiBase() + "/services/v2/me/jolt_authorize",
                              R"({"data":{"attributes":{}}})", ReadJoltGrant);
}

bool PCOConsumer::JoltSubscribe(JoltGrant& out, const std::vector<std::string>& channels) {
  std::string joined;
  for (const std::string& channel : channels) {
    if (!joined.empty()) joined += ',';
    joined += channel;
  }
  rapidjson::Document body(rapidjson::kObjectType);
  auto& allocator = body.GetAllocator();
  rapidjson::Value attributes(rapidjson::kObjectType);
  std::string connection;
  {
    std::lock_guard lock(data_->taskMutex);
    connection = data_->connectionId;
  }
  attributes.AddMember("channels", rapidjson::Value(joined.c_str(), allocator), allocator);
  attributes.AddMember("cid", rapidjson::Value(connection.c_str(), allocator), allocator);
  rapidjson::Value inner(rapidjson::kObjectType);
  inner.AddMember("attributes", attributes, allocator);
  body.AddMember("data", inner, allocator);
  return data_->FetchResource(out, ApiBase() + "/services/v2/me/jolt_subscribe", tav::JsonToString(body),
                              ReadJoltGrant);
}

void PCOConsumer::Close() { data_->Close(); }

void PCOConsumer::SetWebsocketURI(std::string_view uri, std::string_view token) {
  if (data_->closing.load()) return;
  bool open = false;
  {
    std::lock_guard lock(data_->liveMutex);
    open = data_->live != nullptr;
  }
  // A new connection replaces the old one and whatever task was running.
  if (open) data_->StopBackgroundTask();
  data_->CloseLive();
  // The token travels in the address: the address never reaches a log line.
  const std::string address = std::string(uri) + "?token=" + tav::PercentEncode(token);
  Data* data = data_.get();
  int32_t firstPeriod = 0;
  {
    // Messages may come as soon as the socket is open, before the loop runs.
    std::lock_guard lock(data_->taskMutex);
    firstPeriod = data_->pingPeriodSeconds;
    data_->receiving = true;
    data_->connectedGiven = false;
    data_->connectionLost = false;
  }
  std::string reason;
  std::unique_ptr<LiveSocket> socket = LiveSocket::Open(
      address, WebOrigin(),
      [data](const std::string* message) {
        if (message) {
          data->HandleMessage(*message);
          return;
        }
        std::lock_guard lock(data->taskMutex);
        data->connectionLost = true;
        data->taskWake.notify_all();
      },
      reason);
  if (!socket) {
    tav::LogWarning("[PCO] Error initializing websocket connection: \"%s\"",
                    tav::EscapeForLog(reason).c_str());
    return;
  }
  data_->StopBackgroundTask();
  {
    std::lock_guard lock(data_->liveMutex);
    data_->live = std::move(socket);
  }
  data_->backgroundTask =
      std::thread(tav::BoundToStartersDoor([data, firstPeriod] { data->RunLiveLoop(firstPeriod); }));
  std::unique_lock lock(data_->taskMutex);
  tavplatform::clock::WaitForMs(lock, data_->taskWake, 10'000, [data] {
    return data->connectedGiven || data->connectionLost || data->closing.load();
  });
}

void PCOConsumer::SetUpdateTimer(int64_t periodSeconds) {
  if (data_->closing.load()) return;
  data_->StopBackgroundTask();
  {
    // The connection stays open for SubscribeChannels, but nothing reads from it any more.
    std::lock_guard lock(data_->taskMutex);
    data_->receiving = false;
  }
  data_->backgroundTask = std::thread(
      tav::BoundToStartersDoor([data = data_.get(), periodSeconds] { data->RunUpdateTimer(periodSeconds); }));
}

void PCOConsumer::SetEventHandler(EventHandler handler) {
  std::lock_guard lock(data_->handlerMutex);
  data_->eventHandler = std::move(handler);
}

void PCOConsumer::SubscribeChannels(std::string_view token, const std::vector<std::string>& channels) {
  std::lock_guard lock(data_->liveMutex);
  if (!data_->live) return;
  rapidjson::Document tokenObject(rapidjson::kObjectType);
  tokenObject.AddMember("token", rapidjson::Value(std::string(token).c_str(), tokenObject.GetAllocator()),
                        tokenObject.GetAllocator());
  const std::string tokenText = tav::JsonToString(tokenObject);
  for (const std::string& channel : channels) {
    rapidjson::Document message(rapidjson::kObjectType);
    auto& allocator = message.GetAllocator();
    message.AddMember("event", "jolt.subscribe", allocator);
    message.AddMember("channel", rapidjson::Value(channel.c_str(), allocator), allocator);
    message.AddMember("data", rapidjson::Value(tokenText.c_str(), allocator), allocator);
    data_->live->Send(tav::JsonToString(message));
  }
}

}  // namespace pco
