#pragma once
// The remote stage service: the name and version it announces, the slide data and chord chart it
// serves. Registered as tav::IRemoteStage.
#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavcore/runtime/Uuid.h"

namespace tav {

class RidAriroNetworkHandler;
struct ByteView;

}  // namespace tav
namespace bh::data {
class Stage_Document;
}  // namespace bh::data
namespace tav {

// One stage screen's layout, as a stage layout action names them (either by UUID or by name).
struct StageAssignment {
  TavUUID layout{};
  std::string layoutName;
  TavUUID screen{};
  std::string screenName;
};

// printf-style formatting into a text of exactly the formatted characters.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the host tells remote stage clients of the slide on air: three texts, a 16-byte value and
// three more texts, in the host's order.
struct StageSlideData {
  TavUUID owner{};
  std::array<std::string, 3> leading;
  std::array<uint8_t, 16> value{};
  std::array<std::string, 3> trailing;
};

class IRemoteStage {
 public:
  virtual ~IRemoteStage() = default;
  virtual void SetServiceName(const std::string& name) = 0;
  virtual void SetServiceVersion(const int32_t (&version)[4]) = 0;
  virtual void SetSlideData(StageSlideData) {}
  // Gives the chord chart a new identity, so that clients fetch it again.
  virtual void RefreshChordChart() {}
  // The stage layouts, and which stage screen shows which, that stage clients are served.
  virtual void SetStageDocument(const bh::data::Stage_Document&) {}
  virtual void SetStageAssignments(std::vector<StageAssignment>) {}
  // Empties the slide entries of the served content (1 to 4, 11 and 12), or only those of the
  // current slide (1, 3 and 11).
  virtual void ResetSlides() {}
  virtual void ResetContent() {}
};

class StageNetworkHandler final : public IRemoteStage {
 public:
  void SetServiceName(const std::string& name) override;
  void SetServiceVersion(const int32_t (&version)[4]) override;
  void SetSlideData(StageSlideData data) override;
  void RefreshChordChart() override;
  void SetStageDocument(const bh::data::Stage_Document& document) override;
  void SetStageAssignments(std::vector<StageAssignment> assignments) override;
  void ResetSlides() override;
  void ResetContent() override;
  // Serialized; empty before the first layout action.
  std::string StageDocument() const;
  std::vector<StageAssignment> StageAssignments() const;
  // The served content entries by number; the host's texts.
  void SetContentEntry(int32_t entry, std::string content);
  std::map<int32_t, std::string> ContentEntries() const;
  std::string ServiceName() const;
  StageSlideData SlideData() const;
  TavUUID ChordChart() const;

  // Installs the client callbacks in the stage clients' handler, which the service reaches weakly.
  void AttachHandler(const std::shared_ptr<RidAriroNetworkHandler>& handler);
  void Start();
  // Forgets every client.
  void Stop();
  void SetStagePassword(std::string password);
  // Client id to 0 (connected) or 1 (authenticated).
  std::unordered_map<uint64_t, uint64_t> Clients() const;
  // The answer to one client message; empty when there is nothing to answer.
  std::string HandleClientRequest(uint64_t client, const ByteView& bytes);

  void OnStageClientConnected(uint64_t client);
  void OnStageClientDisconnected(uint64_t client);

 private:
  mutable std::shared_mutex tableLock_;
  std::unordered_map<uint64_t, uint64_t> clients_;
  std::string password_;
  bool enabled_ = false;
  std::weak_ptr<RidAriroNetworkHandler> handler_;

  mutable std::mutex mutex_;
  std::string name_;
  int32_t version_[4] = {0, 0, 0, 0};
  StageSlideData slide_;
  TavUUID chordChart_{};
  std::string stageDocument_;
  std::vector<StageAssignment> assignments_;
  std::map<int32_t, std::string> content_;
};

}  // namespace tav
