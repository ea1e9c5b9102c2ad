#include "tavcore/rendering/AudioInputList.h"

#include <cmath>

#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "input.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {

enum : int32_t { kModeOff = 0, kModeOn = 1, kModeAutoOff = 2, kModeAutoOn = 3 };

// The record's source: its key and routing (none for neither kind).
std::string SourceKey(const bh::data::AudioInput& record, const bh::data::DigitalAudio_Device_Routing** routing) {
  if (routing) *routing = nullptr;
  switch (record.Source_case()) {
    case bh::data::AudioInput::kAudioDevice:
      if (routing) *routing = &record.audio_device().routing();
      return record.audio_device().renderid();
    case bh::data::AudioInput::kVideoDevice:
      if (routing) *routing = &record.video_device().audio_routing();
      return record.video_device().unique_id();
    default:
      return {};
  }
}

}  // namespace

AudioInputList::~AudioInputList() = default;

bool AudioInputList::Matches(const bh::data::AudioInput& record, const AudioInput& item) {
  TavUUID id;
  return tav::uuid::FromMessage(record.uuid(), &id) && std::equal(id.bytes, id.bytes + 16, item.id.bytes);
}

void* AudioInputList::Alloc(const std::string& key, bool monitor) {
  void* object = engine_->AllocAudioObj(key.c_str(), monitor);
  if (object) engine_->AddAudioObj(object);
  return object;
}

void AudioInputList::OnCreateItem(std::unique_ptr<AudioInput>& out, const bh::data::AudioInput& record) {
  TavUUID id;
  if (!tav::uuid::FromMessage(record.uuid(), &id)) return;
  out = std::make_unique<AudioInput>();
  out->id = id;
  const std::string key = SourceKey(record, nullptr);
  if (engine_ && (out->object = Alloc(key, false))) out->key = key;
}

void AudioInputList::OnRemoveItem(int, std::unique_ptr<AudioInput>& item) {
  if (item && engine_ && item->object) engine_->RemoveAudioObject(item->object);
  item.reset();
}

void AudioInputList::OnUpdateItem(int, int, const bh::data::AudioInput& record, AudioInput* item) {
  if (!item || !engine_) return;
  const bh::data::DigitalAudio_Device_Routing* routing = nullptr;
  const std::string key = SourceKey(record, &routing);
  const bool changed = key != item->key;
  item->description = record.user_description();
  item->key = key;
  if (changed || key.empty()) {
    for (void** object : {&item->object, &item->monitor}) {
      if (*object) engine_->RemoveAudioObject(*object);
      *object = nullptr;
    }
  }
  if (!key.empty()) {
    if (!item->object) item->object = Alloc(key, false);
    if (item->monitoring && !item->monitor) item->monitor = Alloc(key, true);
  }
  item->linkedVideoInputs.clear();
  item->mode = kModeOff;
  if (record.has_behavior_mode()) {
    const auto& behaviour = record.behavior_mode();
    switch (behaviour.Mode_case()) {
      case bh::data::AudioInput_BehaviorMode::kAutoOff:
        item->mode = kModeAutoOff;
        break;
      case bh::data::AudioInput_BehaviorMode::kAutoOn:
        item->mode = kModeAutoOn;
        for (uint32_t input : behaviour.auto_on().linked_video_inputs()) {
          item->linkedVideoInputs.push_back(static_cast<int32_t>(input));
        }
        break;
      case bh::data::AudioInput_BehaviorMode::kOn:
        item->mode = kModeOn;
        break;
      default:
        break;
    }
  }
  ApplyDeviceRouting(key.empty() ? nullptr : routing, &item->level, &item->channels, &item->channelCount);
  if (item->object) {
    engine_->SetAudioInputModeTransitionDuration(transitionTime_);
    engine_->UpdateAudioObj(item->object, item->channels.data(), item->channelCount, item->level,
                            static_cast<zeAudioInBehaviorMode>(item->mode));
  }
  // Monitoring always hears the input switched on.
  if (item->monitor) {
    engine_->UpdateAudioObj(item->monitor, item->channels.data(), item->channelCount, item->level,
                            static_cast<zeAudioInBehaviorMode>(kModeOn));
  }
}

void AudioInputList::ApplySettings(IBHRender* engine, const bh::data::AudioInputSettings& settings) {
  transitionTime_ = settings.transitiontime();
  engine_ = engine;
  Update(settings.inputs());
  engine_ = nullptr;
  WireBehaviour(engine);
}

void AudioInputList::WireBehaviour(IBHRender* engine) {
  if (!engine) return;
  for (const auto& item : items_) {
    if (!item) continue;
    if (item->mode == kModeAutoOff) {
      if (foreground_) engine->EnableAudioInputAutoOff(item->object, foreground_);
    } else {
      engine->DisableAudioInputAutoOff(item->object);
    }
    if (item->mode == kModeAutoOn) {
      engine->EnableAudioInputAutoOn(item->object, item->linkedVideoInputs.data(),
                                     static_cast<int>(item->linkedVideoInputs.size()));
    } else {
      engine->DisableAudioInputAutoOn(item->object);
    }
  }
}

void AudioInputList::SetForegroundMedia(IBHRender* engine, IMedia* media) {
  if (!media) return;
  media->SetConsideredForegroundForAudioInput(true);
  foreground_ = media->GetEngineObject();
  WireBehaviour(engine);
}

bool AudioInputList::StartMonitoring(IBHRender* engine, int index) {
  AudioInput* item = index >= 0 ? At(static_cast<size_t>(index)) : nullptr;
  if (!item || !engine) return false;
  if (item->monitoring) return true;
  item->monitoring = true;
  if (item->key.empty()) return true;
  item->monitor = engine->AllocAudioObj(item->key.c_str(), true);
  if (!item->monitor) return false;
  engine->AddAudioObj(item->monitor);
  engine->UpdateAudioObj(item->monitor, item->channels.data(), item->channelCount, item->level,
                         static_cast<zeAudioInBehaviorMode>(kModeOn));
  return true;
}

bool AudioInputList::StopMonitoring(IBHRender* engine, int index) {
  AudioInput* item = index >= 0 ? At(static_cast<size_t>(index)) : nullptr;
  if (!item || !engine) return false;
  if (!item->monitoring) return true;
  item->monitoring = false;
  if (item->monitor) engine->RemoveAudioObject(item->monitor);
  item->monitor = nullptr;
  return true;
}

void AudioInputList::Clear(IBHRender* engine) {
  engine_ = engine;
  for (size_t i = items_.size(); i-- > 0;) OnRemoveItem(static_cast<int>(i), items_[i]);
  items_.clear();
  engine_ = nullptr;
}

}  // namespace rendering
