#include "tavcore/network/RemoteStageService.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "stage.pb.h"
#include "tavcore/network/RemoteStageText.h"
#include "tavcore/runtime/JsonHelpers.h"

namespace tav {

namespace {

using StageWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr const char* kNoCountdown = "--:--:--";
constexpr int32_t kAcceptedLevel = 610;
constexpr int32_t kMajorVersion = 7;
constexpr int32_t kTimerType = 7;
constexpr const char* kHandshakeErrors[] = {"Invalid Request Received", "Your Stage Display application is out of date",
                                            "Your Password is incorrect", ""};

const char* FieldCode(int32_t type) {
  static constexpr const char* kCodes[] = {"",    "cs",  "ns",  "csn", "nsn", "msg",           "sys",
                                           "tmr", "vid", "cc",  "pco", "currentRTFNotes", "nextRTFNotes"};
  return type >= 1 && type <= 12 ? kCodes[type] : "";
}

// Digests are compared, not texts, so that the time taken shows neither the bytes nor the length.
std::array<uint8_t, 32> PasswordDigest(std::string_view text) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

void StageText(StageWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void StageEntry(StageWriter& writer, int32_t type, const TavUUID& id, const std::string& text) {
  writer.StartObject();
  writer.Key("acn");
  writer.String(FieldCode(type));
  writer.Key("uid");
  StageText(writer, uuid::ToString(id));
  writer.Key("txt");
  StageText(writer, text);
  writer.EndObject();
}

std::string Written(const rapidjson::StringBuffer& buffer) { return std::string(buffer.GetString(), buffer.GetSize()); }

// The member's string, whole, when the request has one of that name.
bool StageMember(const rapidjson::Value& object, const char* name, std::string_view& out) {
  const auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) return false;
  out = {member->value.GetString(), member->value.GetStringLength()};
  return true;
}

bool ReadStageRequest(ByteView bytes, rapidjson::Document& document) {
  const char* data = bytes.data;
  uint64_t size = bytes.size;
  if (data == nullptr) return false;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  return size <= RemoteStageService::kRequestLimit && ParseHelperJson(data, size, document) && document.IsObject();
}

}  // namespace

RemoteStageService::RemoteStageService(std::weak_ptr<IRemoteInterface> remote, ImageRequestFunction imageRequest)
    : passwordDigest_(PasswordDigest({})), imageRequest_(std::move(imageRequest)), remote_(std::move(remote)) {
  for (int32_t type : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}) fieldValues_[type] = {};
  fieldValues_[8].text = kNoCountdown;
  for (int32_t kind : {1, 2, 9}) images_.push_back({kind, {}, nullptr});
  if (const auto handler = remote_.lock())
    handler->SetCallbacks([this](uint64_t client) { OnClientConnected(client); },
                          [this](uint64_t client) { OnClientDisconnected(client); },
                          [this](uint64_t client, ByteView bytes) { return HandleRequest(client, bytes); });
}

RemoteStageService::~RemoteStageService() {
  if (const auto handler = remote_.lock()) handler->SetCallbacks({}, {}, {});
}

void RemoteStageService::SetPassword(std::string password) {
  const auto digest = PasswordDigest(password);
  OPENSSL_cleanse(password.data(), password.size());
  std::unique_lock exclusive(lock_);
  passwordDigest_ = digest;
}

void RemoteStageService::SetApplicationVersion(const int32_t (&version)[4]) {
  std::unique_lock exclusive(lock_);
  std::copy(version, version + 4, appVersion_);
}

void RemoteStageService::SetImageRequestFunction(ImageRequestFunction imageRequest) {
  std::unique_lock exclusive(lock_);
  imageRequest_ = std::move(imageRequest);
}

void RemoteStageService::Start() {
  std::unique_lock sending(sending_);
  std::unique_lock exclusive(lock_);
  ++run_;
  running_ = true;
}

void RemoteStageService::Stop() {
  std::unique_lock sending(sending_);
  std::unique_lock exclusive(lock_);
  ++run_;
  running_ = false;
  clients_.clear();
}

void RemoteStageService::SetBeforePushSendHook(std::function<void()> hook) {
  std::lock_guard order(pushOrder_);
  beforePushSend_ = std::move(hook);
}

bool RemoteStageService::HasClients() const {
  std::shared_lock shared(lock_);
  return !clients_.empty();
}

void RemoteStageService::OnClientConnected(uint64_t client) {
  std::unique_lock exclusive(lock_);
  clients_[client] = false;
}

void RemoteStageService::OnClientDisconnected(uint64_t client) {
  std::unique_lock exclusive(lock_);
  if (client == kAllClients)
    clients_.clear();
  else
    clients_.erase(client);
}

// ----------------------------------------------------------------------------------------- Requests

std::string RemoteStageService::HandleRequest(uint64_t client, ByteView bytes) {
  rapidjson::Document request;
  std::string_view action;
  if (!ReadStageRequest(bytes, request) || !StageMember(request, "acn", action)) return {};
  if (action == "ath") return Handshake(client, request);
  std::shared_lock shared(lock_);
  const auto known = clients_.find(client);
  if (known == clients_.end() || !known->second) return {};
  if (action == "fv") return FieldValuesReply(request);
  if (action == "asl") return RemoteStageLayoutsMessage(layouts_);
  if (action == "saa") return AssignmentsMessage();
  return {};
}

std::string RemoteStageService::Handshake(uint64_t client, const rapidjson::Value& request) {
  int32_t result = 0;
  const auto level = request.FindMember("ptl");
  if (level != request.MemberEnd() && (level->value.IsInt64() || level->value.IsUint64())) {
    result = 1;
    std::string_view password;
    if (level->value.IsInt() && level->value.GetInt() == kAcceptedLevel) {
      result = 0;
      if (StageMember(request, "pwd", password)) {
        // The text up to its first zero byte is the password given.
        const auto digest = PasswordDigest(password.substr(0, std::strlen(password.data())));
        std::unique_lock exclusive(lock_);
        result = CRYPTO_memcmp(digest.data(), passwordDigest_.data(), digest.size()) == 0 ? 3 : 2;
        if (result == 3) clients_[client] = true;
      }
    }
  }
  int32_t minor = 0;
  {
    std::shared_lock shared(lock_);
    minor = appVersion_[0];
  }
  rapidjson::StringBuffer buffer;
  StageWriter writer(buffer);
  writer.StartObject();
  writer.Key("acn");
  writer.String("ath");
  writer.Key("ath");
  writer.Bool(result == 3);
  writer.Key("majorVersion");
  writer.Int(kMajorVersion);
  writer.Key("minorVersion");
  writer.Int(minor);
  writer.Key("err");
  writer.String(kHandshakeErrors[result]);
  writer.EndObject();
  return Written(buffer);
}

std::string RemoteStageService::FieldValuesReply(const rapidjson::Value& request) const {
  std::string_view text;
  TavUUID id{};
  if (!StageMember(request, "uid", text) || !uuid::FromString(std::string(text), &id)) return "null";
  rapidjson::StringBuffer buffer;
  StageWriter writer(buffer);
  writer.StartObject();
  writer.Key("acn");
  writer.String("fv");
  writer.Key("ary");
  writer.StartArray();
  for (const auto& layout : layouts_) {
    if (!(layout.uuid == id)) continue;
    uint32_t listed = 0;
    for (const auto& frame : layout.frames) {
      if (frame.type < 1 || frame.type > 12 || (listed & (1u << frame.type)) != 0) continue;
      listed |= 1u << frame.type;
      if (frame.type == kTimerType) {
        const auto timer = timerTexts_.find(frame.uuid);
        StageEntry(writer, kTimerType, frame.uuid, timer != timerTexts_.end() ? timer->second : std::string());
      } else {
        const auto& field = fieldValues_.at(frame.type);
        StageEntry(writer, frame.type, field.uuid, field.text);
      }
    }
    break;
  }
  writer.EndArray();
  writer.EndObject();
  return Written(buffer);
}

std::string RemoteStageService::AssignmentsMessage() const {
  rapidjson::StringBuffer buffer;
  StageWriter writer(buffer);
  writer.StartObject();
  writer.Key("acn");
  writer.String("saa");
  writer.Key("asgns");
  writer.StartArray();
  for (const auto& assignment : screenAssignments_) {
    writer.StartObject();
    writer.Key("scnnme");
    StageText(writer, assignment.screen_name);
    writer.Key("scnuid");
    StageText(writer, uuid::ToString(assignment.screen_uuid));
    writer.Key("lytnme");
    StageText(writer, assignment.layout_name);
    writer.Key("lytuid");
    StageText(writer, uuid::ToString(assignment.layout_uuid));
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return Written(buffer);
}

std::string RemoteStageService::FieldValuesMessage(std::initializer_list<int32_t> types) const {
  rapidjson::StringBuffer buffer;
  StageWriter writer(buffer);
  writer.StartObject();
  writer.Key("acn");
  writer.String("fv");
  writer.Key("ary");
  writer.StartArray();
  for (int32_t type : types) {
    const auto& field = fieldValues_.at(type);
    StageEntry(writer, type, field.uuid, field.text);
  }
  writer.EndArray();
  writer.EndObject();
  return Written(buffer);
}

std::string RemoteStageService::FieldMessage(int32_t type) const {
  rapidjson::StringBuffer buffer;
  StageWriter writer(buffer);
  const auto& field = fieldValues_.at(type);
  StageEntry(writer, type, field.uuid, field.text);
  return Written(buffer);
}

// ------------------------------------------------------------------------------------------- Pushes

template <typename Build>
void RemoteStageService::Push(const Build& build) {
  std::lock_guard order(pushOrder_);
  std::string message;
  std::vector<uint64_t> targets;
  uint64_t run = 0;
  {
    std::shared_lock shared(lock_);
    if (!running_) return;
    for (const auto& [client, authenticated] : clients_)
      if (authenticated) targets.push_back(client);
    if (targets.empty()) return;
    message = build();
    run = run_;
  }
  if (beforePushSend_) beforePushSend_();
  // Written without the lock: a helper that reads slowly holds up only the pushes behind this one.
  // A client number of an ended run may be a new client's of the next run, not yet let in.
  std::shared_lock sending(sending_);
  {
    std::shared_lock shared(lock_);
    if (run != run_) return;
  }
  const auto handler = remote_.lock();
  if (handler == nullptr) return;
  for (uint64_t client : targets) handler->Send(client, {message.data(), message.size()});
}

void RemoteStageService::PushField(int32_t type) {
  Push([&] { return FieldMessage(type); });
}

void RemoteStageService::SetStageLayouts(const bh::data::Stage_Document& document) {
  std::vector<RemoteStageLayout> layouts = MakeRemoteStageLayouts(document);
  {
    std::unique_lock exclusive(lock_);
    layouts_.swap(layouts);
  }
  Push([&] { return RemoteStageLayoutsMessage(layouts_); });
}

void RemoteStageService::SetScreenAssignments(const std::vector<RemoteStageScreenAssignment>& assignments) {
  {
    std::unique_lock exclusive(lock_);
    screenAssignments_ = assignments;
  }
  Push([&] { return AssignmentsMessage(); });
}

void RemoteStageService::SetSlides(const TavUUID& current, const std::string& currentText,
                                   const std::string& currentNotes, std::string currentRtfNotes, const TavUUID& next,
                                   const std::string& nextText, const std::string& nextNotes,
                                   std::string nextRtfNotes) {
  {
    std::unique_lock exclusive(lock_);
    fieldValues_[1] = {current, currentText};
    fieldValues_[3].text = currentNotes;
    fieldValues_[2] = {next, nextText};
    fieldValues_[4].text = nextNotes;
    fieldValues_[11].text = std::move(currentRtfNotes);
    fieldValues_[12].text = std::move(nextRtfNotes);
    bool nextSet = false;
    bool currentSet = false;
    for (auto& image : images_) {
      if (image.kind == 2 && !nextSet) {
        image = {2, next, nullptr};
        nextSet = true;
      } else if (image.kind == 1 && !currentSet) {
        image = {1, current, nullptr};
        currentSet = true;
      }
    }
  }
  Push([&] { return FieldValuesMessage({1, 3, 2, 4, 11, 12}); });
}

void RemoteStageService::ClearSlides() {
  {
    std::unique_lock exclusive(lock_);
    fieldValues_[1].uuid = uuid::Null();
    fieldValues_[2].uuid = uuid::Null();
    for (int32_t type : {1, 3, 2, 4, 11, 12}) fieldValues_[type].text.clear();
  }
  Push([&] { return FieldValuesMessage({1, 3, 2, 4, 11, 12}); });
}

void RemoteStageService::ClearCurrentSlide() {
  {
    std::unique_lock exclusive(lock_);
    fieldValues_[1].uuid = uuid::Null();
    for (int32_t type : {1, 3, 11}) fieldValues_[type].text.clear();
  }
  Push([&] { return FieldValuesMessage({1, 3, 11}); });
}

void RemoteStageService::SetStageMessage(const std::string& text) {
  {
    std::unique_lock exclusive(lock_);
    if (fieldValues_[5].text == text) return;
    fieldValues_[5].text = text;
  }
  PushField(5);
}

void RemoteStageService::SetSystemTime(uint64_t seconds) {
  {
    std::unique_lock exclusive(lock_);
    fieldValues_[6].text = std::to_string(seconds);
  }
  PushField(6);
}

void RemoteStageService::ClearVideoCountdown() {
  {
    std::unique_lock exclusive(lock_);
    if (fieldValues_[8].text == kNoCountdown) return;
    fieldValues_[8].text = kNoCountdown;
  }
  PushField(8);
}

void RemoteStageService::SetVideoCountdown(double seconds) {
  std::string text = FormatTimeText(seconds);
  {
    std::shared_lock shared(lock_);
    if (fieldValues_.at(8).text == text) return;
  }
  {
    std::unique_lock exclusive(lock_);
    if (fieldValues_[8].text == text) return;
    fieldValues_[8].text = std::move(text);
  }
  PushField(8);
}

void RemoteStageService::UpdateTimer(const TavUUID& timer, double seconds, int32_t mode) {
  std::string text = FormatTimeText(seconds);
  // Called for every timer on every 16 ms update: only a changed text takes the exclusive side.
  {
    std::shared_lock shared(lock_);
    const auto stored = timerTexts_.find(timer);
    if (stored != timerTexts_.end() && stored->second == text) return;
  }
  {
    std::unique_lock exclusive(lock_);
    std::string& stored = timerTexts_[timer];
    if (stored == text) return;
    stored = std::move(text);
  }
  Push([&] {
    rapidjson::StringBuffer buffer;
    StageWriter writer(buffer);
    writer.StartObject();
    writer.Key("acn");
    writer.String("tmr");
    writer.Key("uid");
    StageText(writer, uuid::ToString(timer));
    writer.Key("txt");
    StageText(writer, timerTexts_.at(timer));
    writer.Key("timerMode");
    writer.Int(mode);
    writer.EndObject();
    return Written(buffer);
  });
}

void RemoteStageService::ChordChartChanged() {
  TavUUID fresh{};
  uuid::Create(&fresh);
  {
    std::unique_lock exclusive(lock_);
    fieldValues_[9].uuid = fresh;
    for (auto& image : images_)
      if (image.kind == 9) {
        image = {9, fresh, nullptr};
        break;
      }
  }
  PushField(9);
}

// "%02d:%02d:%02d" written by hand: every timer is formatted on every 16 ms update.
std::string RemoteStageService::FormatTimeText(double seconds) {
  if (!std::isfinite(seconds)) return "00:00:00";
  const double a = std::fabs(seconds);
  // No hour count beyond what 64 bits hold.
  const auto hours = static_cast<long long>(std::min(std::floor(a / 3600), 9.0e18));
  const int parts[] = {static_cast<int>(std::floor(std::fmod(a / 60, 60))), static_cast<int>(std::floor(std::fmod(a, 60)))};
  char text[40];
  char* end = text;
  if (seconds < 0) *end++ = '-';
  if (hours < 10) *end++ = '0';
  end = std::to_chars(end, text + sizeof text, hours).ptr;
  for (int part : parts) {
    *end++ = ':';
    *end++ = static_cast<char>('0' + part / 10);
    *end++ = static_cast<char>('0' + part % 10);
  }
  return std::string(text, end);
}

// ----------------------------------------------------------------------------------------- Pictures

std::string RemoteStageService::GetImage(const std::string& request) {
  rapidjson::Document document;
  std::string_view text;
  TavUUID id{};
  if (!ReadStageRequest({request.data(), request.size()}, document) || !StageMember(document, "id", text) ||
      !uuid::FromString(std::string(text), &id) || id == uuid::Null())
    return {};
  for (size_t from = 0;;) {
    size_t index = 0;
    int32_t kind = 0;
    ImageRequestFunction ask;
    {
      std::shared_lock shared(lock_);
      index = from;
      while (index < images_.size() && !(images_[index].uuid == id)) ++index;
      if (index == images_.size()) return {};
      if (const auto cached = images_[index].data) {
        shared.unlock();
        return *cached;
      }
      kind = images_[index].kind;
      ask = imageRequest_;
    }
    // The host draws without the lock held: the trigger loop's updates go on meanwhile.
    TavImageRequest record{};
    record.kind = kind == 1 ? 0 : kind == 2 ? 1 : 2;
    if (ask) ask(&record);
    std::shared_ptr<const std::string> bytes;
    if (record.data != nullptr) {
      if (record.length != 0) bytes = std::make_shared<const std::string>(static_cast<const char*>(record.data), record.length);
      std::free(record.data);
    }
    if (bytes) {
      {
        std::unique_lock exclusive(lock_);
        // Kept only when the record still stands for that picture.
        if (index < images_.size() && images_[index].uuid == id && images_[index].data == nullptr)
          images_[index].data = bytes;
      }
      return *bytes;
    }
    from = index + 1;
  }
}

}  // namespace tav
