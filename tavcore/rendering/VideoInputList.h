#pragma once
// The host's video inputs kept in step with the engine's numbered video-input slots: a new list from
// the host becomes removals, new slots, moves and updates of the engine's inputs, each input with an
// optional audio object that monitors its sound.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavcore/runtime/DataWrapper.h"
#include "tavcore/runtime/ParallelProtoList.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/zeAudioTypes.h"

namespace bh::data {
class VideoInput;
}  // namespace bh::data

class IBHRender;

namespace rendering {

struct VideoInput {
  TavUUID identifier{};
  std::string userDescription;
  std::string deviceName;
  std::string deviceUniqueId;
  bool useDefaultAudio = false;
  std::string audioDeviceName;
  std::string audioKey;
  void* monitorObject = nullptr;
  bool monitoring = false;
  int32_t modeIndex = 0;
  double level = 0.0;
  std::array<_audioChannelInfo, 64> channels{};
  int32_t channelCount = 0;
  int32_t alphaType = 0;
};

class VideoInputList final : public tav::ParallelProtoList<bh::data::VideoInput, VideoInput> {
 public:
  VideoInputList();
  ~VideoInputList() override;
  VideoInputList(const VideoInputList&) = delete;
  VideoInputList& operator=(const VideoInputList&) = delete;

  // Until the engine is given, changes of the host's list are ignored.
  void SetEngine(IBHRender* engine);
  // The engine's status of an input: its mode reaches the engine with the input's next update.
  void UpdateModeIndex(const char* deviceId, int modeIndex);
  bool StartMonitoringAudio(IBHRender* engine, int index);
  bool StopMonitoringAudio(IBHRender* engine, int index);

  struct PreviewFacts {
    int32_t modeIndex = 0;
    std::string audioKey;
    std::array<_audioChannelInfo, 64> channels{};
  };
  // The mode, audio key and channel routing of the entry at the index, none outside the list or for a
  // missing entry.
  std::optional<PreviewFacts> FactsOf(int index) const;

 private:
  bool Matches(const bh::data::VideoInput& record, const VideoInput& item) override;
  void OnCreateItem(std::unique_ptr<VideoInput>& out, const bh::data::VideoInput& record) override;
  void OnRemoveItem(int oldIndex, std::unique_ptr<VideoInput>& item) override;
  void OnUpdateItem(int oldIndex, int newIndex, const bh::data::VideoInput& record, VideoInput* item) override;
  void OnBeginItemUpdates() override;
  void Apply(const std::vector<bh::data::VideoInput>& inputs);

  // Held by the update, the monitoring and the lookups; never while the engine reports a status.
  mutable std::mutex lock_;
  // The modes the engine reported since each device's last update, by device id.
  mutable std::mutex modeLock_;
  std::map<std::string, int32_t> reportedModes_;
  IBHRender* engine_ = nullptr;
  tav_data::EventId subscription_{};
};

}  // namespace rendering
