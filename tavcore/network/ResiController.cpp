#include "tavcore/network/ResiController.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tavcore/network/HttpClient.h"
#include "tavcore/network/IpcClient.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/ConfigFile.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"

namespace tav {

namespace {

constexpr int64_t kStartCheck = 5'000'000'000;
constexpr int64_t kStatusPoll = 1'000'000'000;
constexpr uint32_t kGet = 1;
constexpr uint32_t kPost = 3;

bool Succeeded(const HTTP::Response& response) { return response.status >= 200 && response.status <= 204; }

std::string StringOf(const rapidjson::Value& object, const char* name) {
  std::string text;
  if (object.IsObject()) JsonGetString(object, name, text);
  return text;
}

uint32_t UintOf(const rapidjson::Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found != object.MemberEnd() && found->value.IsUint() ? found->value.GetUint() : 0;
}

int32_t StreamState(const rapidjson::Value& root, const char* name) {
  const std::string text = StringOf(root, name);
  if (text == "STARTING") return 0;
  if (text == "STARTED") return 2;
  if (text == "STOPPING") return 4;
  if (text == "STOPPED") return 6;
  return 8;
}

int32_t ErrorFlag(const std::string& code, bool stopped) {
  static const char* const kCodes[] = {"CENTRAL_START_ERROR", "FOLDER_START_ERROR",       "UNKNOWN_START_ERROR",
                                       "CENTRAL_STOP_ERROR",  "FOLDER_STOP_ERROR",        "UNKNOWN_STOP_ERROR",
                                       "DESTINATION_GROUP_IN_USE", "NETWORK_OFFLINE"};
  for (int32_t bit = 0; bit < 8; ++bit)
    if (code == kCodes[bit]) return bit == 7 && stopped ? 0 : 1 << bit;
  return code == "DESTINATION_GROUP_NOT_FOUND" ? 0x200 : 0x100;
}

float Framerate(const std::string& text) {
  const size_t slash = text.find('/');
  const std::string numerator = slash == std::string::npos ? text : text.substr(0, slash);
  const std::string denominator = slash == std::string::npos ? text : text.substr(slash + 1);
  const float value = std::strtof(numerator.c_str(), nullptr) / std::strtof(denominator.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

ResiController::ResiController(const TavCoreInstanceCreateInfo& info, std::weak_ptr<TavIPCHub> hub,
                               std::shared_ptr<event_loop::LoopClock> clock)
    : Controller(ControllerRole::Resi, "Resi"),
      hub_(std::move(hub)),
      loop_(std::move(clock)),
      self_(std::make_shared<ResiController*>(this)) {
  const int32_t* v = info.applicationVersion;
  std::copy(v, v + 4, versionNumbers_);
  clientVersion_ = "Velq-" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
}

ResiController::~ResiController() {
  self_.reset();
  loop_.Stop();
}

TavResult ResiController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  loop_.Start(0);
  return 0;
}

TavResult ResiController::OnShutdown() {
  loop_.WaitEvent([this] { OnShutdownProcess(); });
  loop_.Stop();
  return 0;
}

std::string ResiController::WorkingFolder() const {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return (temp / "Brenhollow" / "Tavimo" / "Resi").string();
}

void ResiController::Raise(TavResiEvent& event) const {
  if (notices_.resi) notices_.resi(&event);
}

void ResiController::RaiseValue(int32_t type, int32_t value) const {
  TavResiEvent event;
  event.type = type;
  event.value = value;
  Raise(event);
}

// ----------------------------------------------------------------------------------------- Process

bool ResiController::StartAllowed() const {
  std::lock_guard lock(settingsMutex_);
  return !processLocation_.empty() && !accessToken_.empty() && accessToken_ != " " && !updateInProgress_ &&
         !pluginRemovalInProgress_;
}

void ResiController::CheckProcess() {
  if (processRunning_)
    loop_.Post([this] { RestartProcess(); });
  else if (StartAllowed())
    loop_.Post([this] { OnStartProcess(); });
}

void ResiController::SetProcessLocation(std::string location) {
  {
    std::lock_guard lock(settingsMutex_);
    if (location == processLocation_) return;
    processLocation_ = std::move(location);
  }
  CheckProcess();
}

void ResiController::SetAccessToken(std::string token) {
  {
    std::lock_guard lock(settingsMutex_);
    if (token == accessToken_) return;
    accessToken_ = std::move(token);
  }
  CheckProcess();
}

std::vector<std::string> ResiController::BuildProcessEnvironment(const std::string& location) const {
  std::unordered_map<std::string, std::string> entries;
  entries["HTTP_PORT"] = std::to_string(kEncoderPort);
  {
    std::lock_guard lock(settingsMutex_);
    entries["CENTRAL_TOKEN"] = accessToken_;
  }
  entries["CLIENT_VERSION"] = clientVersion_;
  const size_t separator = location.find_last_of("/\\");
  const std::string folder = separator == std::string::npos ? std::string() : location.substr(0, separator + 1);
  ReadConfigFile(folder + "../resi.config", entries);
  std::vector<std::string> environment;
  for (const auto& [name, value] : entries) environment.push_back(name + "=" + value);
  return environment;
}

uint16_t ResiController::RequestPort(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.rfind("HTTP_PORT=", 0) == 0) {
      char* end = nullptr;
      const long value = std::strtol(entry.c_str() + 10, &end, 10);
      return value >= 1 && value <= 65535 && end != entry.c_str() + 10 && *end == '\0'
                 ? static_cast<uint16_t>(value)
                 : kEncoderPort;
    }
  return kEncoderPort;
}

void ResiController::OnStartProcess() {
  if (processRunning_) return;  // a start posted twice: the first one holds
  std::string location;
  {
    std::lock_guard lock(settingsMutex_);
    location = processLocation_;
  }
  const std::vector<std::string> environment = BuildProcessEnvironment(location);
  // Requests go where the process listens.
  port_ = RequestPort(environment);
  // The check's time counts from the start asked for, not from whenever the start call returns.
  WaitForProcess();
  if (auto hub = hub_.lock()) {
    std::weak_ptr<ResiController*> self = self_;
    const uint64_t generation = ++generation_;
    starting_ = true;
    // Running from before the call: an encoder that dies before the call returns has already said so.
    processRunning_ = true;
    const bool started = hub->StartResiController(
        location, environment,
        [self, generation] {
          if (auto alive = self.lock()) (*alive)->OnStarted(generation);
        },
        [self, generation](bool final, int64_t code) {
          auto alive = self.lock();
          return alive == nullptr || (*alive)->OnProcessExit(final, code, generation);
        });
    if (!started) processRunning_ = false;
    starting_ = false;
  }
}

// Also called when the manager restarted the encoder by itself: it runs, and is polled again.
void ResiController::OnStarted(uint64_t generation) {
  if (generation != generation_) return;
  processRunning_ = true;
  if (!starting_) loop_.Post([this] { StartupEventStatusTimer(); });
}

void ResiController::WaitForProcess() {
  waitTimer_ = loop_.CreateTimer(
      [this] {
        RaiseValue(kResiProcessStartResult, processRunning_ ? 1 : 0);
        if (processRunning_) StartupEventStatusTimer();
      },
      kStartCheck, true);
}

void ResiController::StartupEventStatusTimer() {
  accountWasOk_ = false;
  Reset(profilesState_);
  Reset(groupsState_);
  Reset(aboutState_);
  if (statusTimer_ != nullptr) loop_.RemoveTimer(statusTimer_);
  statusTimer_ = loop_.CreateTimer([this] { GetStatus(); }, kStatusPoll, false);
}

void ResiController::OnShutdownProcess() {
  LogInfo("[Resi] %s", "tav::ResiController::OnShutdownProcess");
  if (!processRunning_.exchange(false)) return;
  if (auto hub = hub_.lock()) hub->StopResiController();
}

void ResiController::RestartProcess() {
  if (statusTimer_ != nullptr) loop_.RemoveTimer(statusTimer_);
  if (waitTimer_ != nullptr) loop_.RemoveTimer(waitTimer_);
  OnShutdownProcess();
  RaiseValue(updateInProgress_          ? kResiReadyForUpdate
             : pluginRemovalInProgress_ ? kResiReadyForPluginRemoval
                                        : kResiProcessStopped,
             1);
  CheckProcess();
}

bool ResiController::OnProcessExit(bool /*final*/, int64_t code, uint64_t generation) {
  LogInfo("[Resi] %s - %i", "tav::ResiController::OnProcessExit", static_cast<int>(code));
  // A process stopped here and already replaced says nothing of the one that runs now.
  if (generation != generation_) return true;
  processRunning_ = false;
  // Unless the exit was final, the manager restarts the encoder itself; its start callback marks it running.
  // A final exit is a stop asked for here, or the manager giving up on an encoder that crashes at start:
  // starting it again at once would only begin the next round of crashes; the host's next change starts it.
  return true;
}

void ResiController::BeginPluginRemoval() {
  pluginRemovalInProgress_ = true;
  if (processRunning_) {
    {
      std::lock_guard lock(settingsMutex_);
      accessToken_.clear();
    }
    loop_.Post([this] { RestartProcess(); });
  } else {
    RaiseValue(kResiReadyForPluginRemoval, 1);
  }
}

void ResiController::BeginUpdate() {
  updateInProgress_ = true;
  pluginRemovalInProgress_ = false;
  if (processRunning_)
    loop_.Post([this] { RestartProcess(); });
  else
    RaiseValue(kResiReadyForUpdate, 1);
}

void ResiController::EndUpdate() {
  updateInProgress_ = false;
  CheckProcess();
}

void ResiController::PrepareForShutdown() { preparingForShutdown_ = true; }

// ---------------------------------------------------------------------------------------- Requests

void ResiController::SendEncoderRequest(uint32_t method, const std::string& path, const std::string& body,
                                        Answer answer, std::function<void()> failure) {
  if (!processRunning_) {
    answer(HTTP::Response(500));
    return;
  }
  auto request = std::make_unique<HTTP::Request>(method, "127.0.0.1", path, body.empty() ? 0 : 6, body, false);
  std::weak_ptr<ResiController*> self = self_;
  auto* connection = new HTTP::Connection(
      std::move(request),
      [self, answer](const HTTP::Request&, const HTTP::Response& response) {
        if (self.lock() != nullptr) answer(response);
      },
      [self, failure](const HTTP::Request&) {
        if (self.lock() != nullptr && failure) failure();
      });
  if (!HTTP::SendRequest(connection, "127.0.0.1", port_, std::chrono::milliseconds(5000))) {
    delete connection;
    answer(HTTP::Response(500));
  }
}

void ResiController::Reset(std::atomic<int32_t>& state) {
  int32_t value = state.load();
  while (!state.compare_exchange_weak(value, value & ~2)) {
  }
}

void ResiController::Settle(std::atomic<int32_t>& state) {
  int32_t value = state.load();
  while (!state.compare_exchange_weak(value, value == Invalidated ? Needed : Received)) {
  }
}

void ResiController::GetStatus() {
  SendEncoderRequest(
      kGet, "/api/v1/status", {},
      [this](const HTTP::Response& response) {
        rapidjson::Document root;
        if (!ParseHelperJson(response.body.data(), response.body.size(), root) || !root.IsObject()) return;
        TavResiEventStatus status;
        status.currentState = StreamState(root, "currentState");
        status.requestedState = StreamState(root, "requestedState");
        const std::string account = StringOf(root, "accountStatus");
        status.accountStatus = account.empty() && !root.HasMember("accountStatus") ? 3
                               : account == "INVALID"                              ? 1
                               : account == "INACTIVE"                             ? 2
                               : account == "UNKNOWN"                              ? 3
                               : root["accountStatus"].IsString()                  ? 0
                                                                                   : 3;
        const auto codes = root.FindMember("errorCodes");
        if (codes != root.MemberEnd() && codes->value.IsArray())
          for (const auto& code : codes->value.GetArray())
            if (code.IsString()) status.errorCodes |= ErrorFlag(code.GetString(), status.currentState == 6);
        const auto details = root.FindMember("streamDetails");
        if (details != root.MemberEnd() && details->value.IsObject()) {
          const std::string health = StringOf(details->value, "uploadHealth");
          status.uploadHealth = health == "HEALTHY" ? 0 : health == "WARNING" ? 1 : health == "ERROR" ? 2 : 3;
          const auto remaining = details->value.FindMember("remainingUploadCount");
          status.remainingUploadCount =
              remaining != details->value.MemberEnd() && remaining->value.IsInt() ? remaining->value.GetInt() : -1;
          if (preparingForShutdown_) {
            int32_t peak = peakRemainingUploadCount_.load();
            while ((peak == -1 || peak < status.remainingUploadCount) &&
                   !peakRemainingUploadCount_.compare_exchange_weak(peak, status.remainingUploadCount)) {
            }
          }
        } else {
          status.uploadHealth = 3;
          status.remainingUploadCount = peakRemainingUploadCount_;
        }
        status.peakRemainingUploadCount = peakRemainingUploadCount_;
        statusFailureCount_ = 0;
        HandleStatus(status);
      },
      [this] {
        // The third failure in a row tells the host once that the encoder no longer answers.
        if (++statusFailureCount_ == 3) {
          TavResiEvent event;
          event.type = kResiProcessStatus;
          event.value = 0;
          event.status = GetLastStatus();
          Raise(event);
        }
      });
}

void ResiController::HandleStatus(const TavResiEventStatus& status) {
  const bool ok = status.accountStatus == 0;
  if (ok != accountWasOk_.exchange(ok)) Reset(aboutState_);
  int32_t needed = Needed;
  if (aboutState_.compare_exchange_strong(needed, Requested)) RequestAboutInfo();
  needed = Needed;
  if (profilesState_.compare_exchange_strong(needed, Requested)) RequestEncoderProfiles();
  needed = Needed;
  if (groupsState_.compare_exchange_strong(needed, Requested)) RequestDestinationGroups(false);
  pendingRemoteStart_ = status.requestedState == 2 && status.currentState == 6;
  {
    std::lock_guard lock(statusMutex_);
    lastStatus_ = status;
  }
  TavResiEvent event;
  event.type = kResiProcessStatus;
  event.value = statusFailureCount_ < 3 ? 1 : 0;
  event.status = status;
  Raise(event);
}

void ResiController::RequestEncoderProfiles() {
  SendEncoderRequest(
      kGet, "/api/v1/encoderprofiles", {},
      [this](const HTTP::Response& response) {
        rapidjson::Document root;
        if (!ParseHelperJson(response.body.data(), response.body.size(), root)) {
          RaiseValue(kResiEncoderProfilesUpdated, 0);
          profilesState_ = Needed;
          return;
        }
        std::list<Profile> list;
        if (root.IsArray()) {
          for (const auto& element : root.GetArray()) {
            Profile& p = list.emplace_back();
            if (!element.IsObject()) continue;
            p.id = StringOf(element, "id");
            p.format = StringOf(element, "format");
            p.record.resolution = UintOf(element, "resolution");
            p.record.framerate = element.HasMember("framerate") && element["framerate"].IsString()
                                     ? Framerate(element["framerate"].GetString())
                                     : 0.0f;
            const auto interlaced = element.FindMember("interlaced");
            if (interlaced != element.MemberEnd() && interlaced->value.IsTrue()) continue;
            const auto bitrate = element.FindMember("videoBitrateMbps");
            if (bitrate != element.MemberEnd() && bitrate->value.IsDouble())
              p.record.videoBitrateMbps = static_cast<float>(bitrate->value.GetDouble());
            p.record.videoBufSizeKbps = UintOf(element, "videoBufSizeKbps");
            p.record.videoMinRateKbps = UintOf(element, "videoMinRateKbps");
            p.record.videoMaxRateKbps = UintOf(element, "videoMaxRateKbps");
            p.record.gop = UintOf(element, "gop");
            if (element.HasMember("segmentDurationMs"))
              p.record.segmentDuration = UintOf(element, "segmentDurationMs") / 1000;
            else if (element.HasMember("segmentSizeUs"))
              p.record.segmentDuration = UintOf(element, "segmentSizeUs") / 1000000;
          }
        }
        for (Profile& p : list) {
          p.record.id = p.id.c_str();
          p.record.format = p.format.c_str();
        }
        {
          std::unique_lock lock(profilesLock_);
          profiles_ = std::move(list);
        }
        RaiseValue(kResiEncoderProfilesUpdated, Succeeded(response) ? 1 : 0);
        Settle(profilesState_);
      },
      [this] { profilesState_ = Needed; });
}

void ResiController::RequestDestinationGroups(bool refresh) {
  SendEncoderRequest(
      kGet, std::string("/api/v1/destinationgroups?refresh=") + (refresh ? "true" : "false"), {},
      [this](const HTTP::Response& response) {
        rapidjson::Document root;
        if (!ParseHelperJson(response.body.data(), response.body.size(), root)) {
          RaiseValue(kResiDestinationGroupsUpdated, 0);
          groupsState_ = Needed;
          return;
        }
        std::list<Group> list;
        if (root.IsArray())
          for (const auto& element : root.GetArray()) {
            Group& g = list.emplace_back();
            g.uuid = StringOf(element, "uuid");
            g.name = StringOf(element, "name");
          }
        for (Group& g : list) g.record = {g.uuid.c_str(), g.name.c_str()};
        {
          std::unique_lock lock(groupsLock_);
          groups_ = std::move(list);
        }
        RaiseValue(kResiDestinationGroupsUpdated, Succeeded(response) ? 1 : 0);
        Settle(groupsState_);
      },
      [this] { groupsState_ = Needed; });
}

void ResiController::RequestAboutInfo() {
  SendEncoderRequest(
      kGet, "/api/v1/about", {},
      [this](const HTTP::Response& response) {
        rapidjson::Document root;
        TavResiEvent event;
        event.type = kResiAboutInfo;
        if (!ParseHelperJson(response.body.data(), response.body.size(), root)) {
          event.about = {"", "", "", ""};
          Raise(event);
          aboutState_ = Needed;
          return;
        }
        const std::string texts[4] = {StringOf(root, "customerName"), StringOf(root, "encoderName"),
                                      StringOf(root, "encoderVersion"), StringOf(root, "manageUrl")};
        event.value = Succeeded(response) ? 1 : 0;
        event.about = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
        Raise(event);
        Settle(aboutState_);
      },
      [this] { aboutState_ = Needed; });
}

TavResult ResiController::RefreshDestinationGroups() {
  int32_t received = Received;
  if (groupsState_.compare_exchange_strong(received, Requested)) RequestDestinationGroups(true);
  return kOk;
}

TavResult ResiController::AbortRemoteRequest() {
  pendingRemoteStart_ = false;
  SendEncoderRequest(kPost, "/api/v1/abortremoterequest", {}, [](const HTTP::Response&) {}, nullptr);
  return kOk;
}

TavResult ResiController::AbortFileUpload() {
  SendEncoderRequest(kPost, "/api/v1/abort", {}, [](const HTTP::Response&) {}, nullptr);
  return kOk;
}

void ResiController::StartStream(const std::string& folder, const std::string& groupId, const std::string& name,
                                 const std::string& description) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  writer.StartObject();
  writer.Key("folderPath");
  writer.String(folder.c_str(), static_cast<rapidjson::SizeType>(folder.size()));
  writer.Key("destination");
  writer.StartObject();
  writer.Key("name");
  writer.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
  writer.Key("description");
  writer.String(description.c_str(), static_cast<rapidjson::SizeType>(description.size()));
  writer.EndObject();
  if (!pendingRemoteStart_) {
    writer.Key("destinationGroupId");
    writer.String(groupId.c_str(), static_cast<rapidjson::SizeType>(groupId.size()));
  }
  writer.EndObject();
  pendingRemoteStart_ = false;
  SendEncoderRequest(
      kPost, "/api/v1/start", text.GetString(),
      [this](const HTTP::Response& response) {
        const bool started = Succeeded(response);
        RaiseValue(kResiStartStreamResult, started ? 1 : 0);
        // A stream the encoder refused (or could not take, not running) leaves nothing to capture for.
        if (started) return;
        if (auto factory = InterfaceRegistry::Current().Get<rendering::IRenderFactory>())
          factory->StopAllOutputRecordings([](const rendering::StartStopData&) {});
      },
      [this] {
        RaiseValue(kResiStartStreamResult, 0);
        CheckProcess();
      });
}

void ResiController::StopStream() {
  pendingRemoteStart_ = false;
  SendEncoderRequest(
      kPost, "/api/v1/stop", {},
      [this](const HTTP::Response& response) { RaiseValue(kResiStopStreamResult, Succeeded(response) ? 1 : 0); },
      [this] {
        RaiseValue(kResiStopStreamResult, 0);
        CheckProcess();
      });
}

// ------------------------------------------------------------------------------------------- Lists

TavResiEventStatus ResiController::GetLastStatus() const {
  std::lock_guard lock(statusMutex_);
  return lastStatus_;
}

TavResiEncoderProfile ResiController::FindEncoderProfile(const std::string& id) const {
  std::shared_lock lock(profilesLock_);
  for (const Profile& p : profiles_)
    if (p.id == id) return p.record;
  return {};
}

void ResiController::EnumerateEncoderProfiles(TavResiRecordFunction function, void* user) {
  std::shared_lock lock(profilesLock_);
  for (const Profile& p : profiles_) function(&p.record, user);
}

void ResiController::EnumerateDestinationGroups(TavResiRecordFunction function, void* user) {
  std::shared_lock lock(groupsLock_);
  for (const Group& g : groups_) function(&g.record, user);
}

}  // namespace tav
