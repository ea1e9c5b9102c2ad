#pragma once
// The remote stage service: the name and version it announces, the slide data and chord chart it
// serves. Registered as tav::IRemoteStage.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "tavcore/runtime/Uuid.h"

namespace tav {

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
};

class StageNetworkHandler final : public IRemoteStage {
 public:
  void SetServiceName(const std::string& name) override;
  void SetServiceVersion(const int32_t (&version)[4]) override;
  void SetSlideData(StageSlideData data) override;
  void RefreshChordChart() override;
  std::string ServiceName() const;
  StageSlideData SlideData() const;
  TavUUID ChordChart() const;

 private:
  mutable std::mutex mutex_;
  std::string name_;
  int32_t version_[4] = {0, 0, 0, 0};
  StageSlideData slide_;
  TavUUID chordChart_{};
};

}  // namespace tav
