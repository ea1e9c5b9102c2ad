#pragma once
// The remote stage service: the name and version it announces. Registered as tav::IRemoteStage.
#include <cstdint>
#include <mutex>
#include <string>

namespace tav {

class IRemoteStage {
 public:
  virtual ~IRemoteStage() = default;
  virtual void SetServiceName(const std::string& name) = 0;
  virtual void SetServiceVersion(const int32_t (&version)[4]) = 0;
};

class StageNetworkHandler final : public IRemoteStage {
 public:
  void SetServiceName(const std::string& name) override;
  void SetServiceVersion(const int32_t (&version)[4]) override;
  std::string ServiceName() const;

 private:
  mutable std::mutex mutex_;
  std::string name_;
  int32_t version_[4] = {0, 0, 0, 0};
};

}  // namespace tav
