#include "tavcore/network/StageNetworkHandler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <cstring>
#include <utility>

#include "stage.pb.h"
#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/runtime/JsonHelpers.h"

namespace tav {

void StageNetworkHandler::SetServiceName(const std::string& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

void StageNetworkHandler::SetServiceVersion(const int32_t (&version)[4]) {
  std::lock_guard lock(mutex_);
  std::copy(version, version + 4, version_);
}

std::string StageNetworkHandler::ServiceName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void StageNetworkHandler::SetSlideData(StageSlideData data) {
  std::lock_guard lock(mutex_);
  slide_ = std::move(data);
}

void StageNetworkHandler::RefreshChordChart() {
  TavUUID fresh;
  uuid::Create(&fresh);
  std::lock_guard lock(mutex_);
  chordChart_ = fresh;
}

void StageNetworkHandler::SetStageDocument(const bh::data::Stage_Document& document) {
  std::string bytes = document.SerializeAsString();
  std::lock_guard lock(mutex_);
  stageDocument_ = std::move(bytes);
}

void StageNetworkHandler::SetStageAssignments(std::vector<StageAssignment> assignments) {
  std::lock_guard lock(mutex_);
  assignments_ = std::move(assignments);
}

void StageNetworkHandler::ResetSlides() {
  std::lock_guard lock(mutex_);
  for (int32_t entry : {1, 3, 2, 4, 11, 12}) content_.erase(entry);
}

void StageNetworkHandler::ResetContent() {
  std::lock_guard lock(mutex_);
  for (int32_t entry : {1, 3, 11}) content_.erase(entry);
}

std::string StageNetworkHandler::StageDocument() const {
  std::lock_guard lock(mutex_);
  return stageDocument_;
}

std::vector<StageAssignment> StageNetworkHandler::StageAssignments() const {
  std::lock_guard lock(mutex_);
  return assignments_;
}

void StageNetworkHandler::SetContentEntry(int32_t entry, std::string content) {
  std::lock_guard lock(mutex_);
  content_[entry] = std::move(content);
}

std::map<int32_t, std::string> StageNetworkHandler::ContentEntries() const {
  std::lock_guard lock(mutex_);
  return content_;
}

StageSlideData StageNetworkHandler::SlideData() const {
  std::lock_guard lock(mutex_);
  return slide_;
}

TavUUID StageNetworkHandler::ChordChart() const {
  std::lock_guard lock(mutex_);
  return chordChart_;
}

}  // namespace tav

// ------------------------------------------------------------------------------------- Stage clients

namespace tav {

std::string StringFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) {
    va_end(args);
    throw std::length_error("StringFormat");
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  return text;
}

void StageNetworkHandler::AttachHandler(const std::shared_ptr<RidAriroNetworkHandler>& handler) {
  handler_ = handler;
  handler->SetCallbacks([this](uint64_t client) { OnStageClientConnected(client); },
                        [this](uint64_t client) { OnStageClientDisconnected(client); },
                        [this](uint64_t client, ByteView bytes) {
                          const std::string answer = HandleClientRequest(client, bytes);
                          return std::vector<char>(answer.begin(), answer.end());
                        });
}

void StageNetworkHandler::Start() {
  std::unique_lock lock(tableLock_);
  enabled_ = true;
}

void StageNetworkHandler::Stop() {
  std::unique_lock lock(tableLock_);
  enabled_ = false;
  clients_.clear();
}

void StageNetworkHandler::SetStagePassword(std::string password) {
  std::unique_lock lock(tableLock_);
  password_ = std::move(password);
}

std::unordered_map<uint64_t, uint64_t> StageNetworkHandler::Clients() const {
  std::shared_lock lock(tableLock_);
  return clients_;
}

void StageNetworkHandler::OnStageClientConnected(uint64_t client) {
  std::unique_lock lock(tableLock_);
  clients_[client] = 0;
}

void StageNetworkHandler::OnStageClientDisconnected(uint64_t client) {
  std::unique_lock lock(tableLock_);
  if (client == kAllClients)
    clients_.clear();
  else
    clients_.erase(client);
}

std::string StageNetworkHandler::HandleClientRequest(uint64_t client, const ByteView& bytes) {
  const char* data = bytes.data;
  size_t size = bytes.size;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  rapidjson::Document request;
  if (!ParseHelperJson(data, size, request) || !request.IsObject()) return {};
  std::string action;
  if (!JsonGetString(request, "acn", action)) return {};
  std::unique_lock lock(tableLock_);
  if (action == "ath") {
    std::string password;
    JsonGetString(request, "pwd", password);
    const bool accepted = password == password_;
    if (accepted) clients_[client] = 1;
    int32_t version[4];
    std::copy(version_, version_ + 4, version);
    lock.unlock();
    rapidjson::Document answer(rapidjson::kObjectType);
    auto& alloc = answer.GetAllocator();
    answer.AddMember("acn", "ath", alloc);
    answer.AddMember("ath", accepted, alloc);
    answer.AddMember("majorVersion", version[0], alloc);
    answer.AddMember("minorVersion", version[1], alloc);
    answer.AddMember("err", rapidjson::StringRef(accepted ? "" : "Invalid Password"), alloc);
    return JsonToString(answer);
  }
  // Other actions come with the stage display service; unauthenticated clients get nothing either way.
  return {};
}

}  // namespace tav
