#pragma once
// The core's side of the remote stage display protocol: keeps what stage displays show, lets in the
// clients that give the stage password, answers their requests, pushes every change to them and
// serves the slide and chord chart pictures, which the host draws on demand and which are kept until
// the slide or chart changes. Registered as tav::IRemoteStage.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavcore/network/IRemoteInterface.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/network/RemoteStageLayout.h"
#include "tavcore/runtime/Uuid.h"

struct TavImageRequest;

namespace tav {

struct RemoteStageFieldValue {
  TavUUID uuid{};
  std::string text;
};

struct RemoteStageImage {
  int32_t kind = 0;  // 1 current slide, 2 next slide, 9 chord chart
  TavUUID uuid{};
  std::shared_ptr<const std::string> data;  // null until the host gave bytes
};

class RemoteStageService final : public IRemoteStage {
 public:
  // Asks the host for a picture; it may fill the record's data and length.
  using ImageRequestFunction = std::function<void(TavImageRequest*)>;
  // Requests longer than this are not read.
  static constexpr size_t kRequestLimit = size_t{1} << 20;

  explicit RemoteStageService(std::weak_ptr<IRemoteInterface> remote, ImageRequestFunction imageRequest = {});
  ~RemoteStageService() override;

  void SetPassword(std::string password) override;
  void SetApplicationVersion(const int32_t (&version)[4]) override;
  void Start() override;
  void Stop() override;
  bool HasClients() const override;
  void SetStageLayouts(const bh::data::Stage_Document& document) override;
  void SetScreenAssignments(const std::vector<RemoteStageScreenAssignment>& assignments) override;
  void SetSlides(const TavUUID& current, const std::string& currentText, const std::string& currentNotes,
                 std::string currentRtfNotes, const TavUUID& next, const std::string& nextText,
                 const std::string& nextNotes, std::string nextRtfNotes) override;
  void ClearSlides() override;
  void ClearCurrentSlide() override;
  void SetStageMessage(const std::string& text) override;
  void SetSystemTime(uint64_t seconds) override;
  void ClearVideoCountdown() override;
  void SetVideoCountdown(double seconds) override;
  void UpdateTimer(const TavUUID& timer, double seconds, int32_t mode) override;
  void ChordChartChanged() override;
  std::string GetImage(const std::string& request) override;

  // The host's picture callback; set before clients ask.
  void SetImageRequestFunction(ImageRequestFunction imageRequest);
  // Test seam: runs in each push between taking its targets and sending to them, with no lock held.
  void SetBeforePushSendHook(std::function<void()> hook);

  // "%02d:%02d:%02d" of whole hours, minutes and seconds of |seconds|, "-" in front when negative; a
  // value that is no finite number reads 00:00:00.
  static std::string FormatTimeText(double seconds);

  // What the stage handler's callables do: a client comes (not authenticated) or goes (all of them
  // for the all-ones identifier); the reply to one request, empty for none.
  void OnClientConnected(uint64_t client);
  void OnClientDisconnected(uint64_t client);
  std::string HandleRequest(uint64_t client, ByteView bytes);

 private:
  std::string Handshake(uint64_t client, const rapidjson::Value& request);
  std::string FieldValuesReply(const rapidjson::Value& request) const;
  std::string AssignmentsMessage() const;
  std::string FieldValuesMessage(std::initializer_list<int32_t> types) const;
  std::string FieldMessage(int32_t type) const;
  // Builds the message under the shared side and sends it to the authenticated clients after
  // releasing it; pushes leave in the order they were built.
  template <typename Build>
  void Push(const Build& build);
  void PushField(int32_t type);

  std::array<uint8_t, 32> passwordDigest_{};
  int32_t appVersion_[4] = {0, 0, 0, 0};
  mutable std::shared_mutex lock_;
  std::vector<RemoteStageLayout> layouts_;
  std::unordered_map<int32_t, RemoteStageFieldValue> fieldValues_;
  std::unordered_map<TavUUID, std::string, uuid::Hasher> timerTexts_;
  std::vector<RemoteStageImage> images_;
  std::vector<RemoteStageScreenAssignment> screenAssignments_;
  std::unordered_map<uint64_t, bool> clients_;
  bool running_ = false;
  // Counts starts and stops: a push sends only within the run it took its targets in.
  uint64_t run_ = 0;
  // Held shared while a push sends, exclusively while a start or stop moves the run on: a push of an
  // ended run is never written once the next run's connection is in place.
  std::shared_mutex sending_;
  std::function<void()> beforePushSend_;
  ImageRequestFunction imageRequest_;
  const std::weak_ptr<IRemoteInterface> remote_;
  std::mutex pushOrder_;
};

}  // namespace tav
