#pragma once
// The host's audio inputs as engine audio objects: one item per settings record, each with its
// device key, behaviour mode, level and channels, its audio object and, while monitored, a second
// object on the inspector output. Foreground media turns auto-off inputs down.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/runtime/ParallelProtoList.h"
#include "zeapi/public/zeAudioTypes.h"

class IBHRender;

namespace bh::data {
class AudioInput;
class AudioInputSettings;
class DigitalAudio_Device_Routing;
}  // namespace bh::data

namespace rendering {

class IMedia;

struct AudioInput {
  TavUUID id{};
  std::string description;
  std::string key;
  void* object = nullptr;
  void* monitor = nullptr;
  bool monitoring = false;
  int32_t mode = 0;
  std::vector<int32_t> linkedVideoInputs;
  double level = 0.0;
  std::array<_audioChannelInfo, 64> channels{};
  int32_t channelCount = 0;
};

class AudioInputList : public tav::ParallelProtoList<bh::data::AudioInput, AudioInput> {
 public:
  ~AudioInputList() override;

  void ApplySettings(IBHRender* engine, const bh::data::AudioInputSettings& settings);
  bool StartMonitoring(IBHRender* engine, int index);
  bool StopMonitoring(IBHRender* engine, int index);
  void SetForegroundMedia(IBHRender* engine, IMedia* media);
  void Clear(IBHRender* engine);

 protected:
  bool Matches(const bh::data::AudioInput& record, const AudioInput& item) override;
  void OnCreateItem(std::unique_ptr<AudioInput>& out, const bh::data::AudioInput& record) override;
  void OnRemoveItem(int oldIndex, std::unique_ptr<AudioInput>& item) override;
  void OnUpdateItem(int oldIndex, int newIndex, const bh::data::AudioInput& record, AudioInput* item) override;

 private:
  void WireBehaviour(IBHRender* engine);
  void* Alloc(const std::string& key, bool monitor);

  double transitionTime_ = 0.0;
  IBHRender* engine_ = nullptr;
  // The foreground media's engine object, not the media: the media may go before the list hears of
  // another, and the engine refuses an object it no longer tracks.
  void* foreground_ = nullptr;
};

}  // namespace rendering
