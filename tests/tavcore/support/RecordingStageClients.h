#pragma once
// Plays the stage clients' hub handler for the remote stage service: keeps the service's callables,
// lets tests connect clients and send requests as the hub would, and records every push.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavcore/network/IRemoteInterface.h"
#include "tavcore/network/RemoteStageService.h"

namespace tav::test {

class RecordingStageClients final : public IRemoteInterface {
 public:
  void SetCallbacks(ClientFunction connected, ClientFunction disconnected, DataFunction data) override {
    connected_ = std::move(connected);
    disconnected_ = std::move(disconnected);
    data_ = std::move(data);
  }
  void Send(uint64_t client, ByteView bytes) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(client, std::string(bytes.data, bytes.size));
  }

  void Connect(uint64_t client) const { connected_(client); }
  void Disconnect(uint64_t client) const { disconnected_(client); }
  std::string Request(uint64_t client, const std::string& text) const {
    return data_ ? data_(client, {text.data(), text.size()}) : std::string();
  }
  // Connects the client and authenticates it with the password.
  void LetIn(uint64_t client, const std::string& password) const {
    Connect(client);
    Request(client, R"({"acn":"ath","ptl":610,"pwd":")" + password + "\"}");
  }

  std::vector<std::pair<uint64_t, std::string>> Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // The messages pushed to one client, in order.
  std::vector<std::string> SentTo(uint64_t client) const {
    std::vector<std::string> texts;
    for (const auto& [to, text] : Sent())
      if (to == client) texts.push_back(text);
    return texts;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  ClientFunction connected_;
  ClientFunction disconnected_;
  DataFunction data_;
  mutable std::mutex mutex_;
  std::vector<std::pair<uint64_t, std::string>> sent_;
};

// A running service on recording clients; the clients outlive it.
struct StageServiceOnRecorder {
  std::shared_ptr<RecordingStageClients> clients = std::make_shared<RecordingStageClients>();
  std::shared_ptr<RemoteStageService> service = Make(clients);

  static std::shared_ptr<RemoteStageService> Make(const std::shared_ptr<RecordingStageClients>& clients) {
    auto made = std::make_shared<RemoteStageService>(std::weak_ptr<IRemoteInterface>(clients));
    made->Start();
    return made;
  }
};

}  // namespace tav::test
