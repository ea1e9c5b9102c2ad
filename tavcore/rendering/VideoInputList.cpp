#include "tavcore/rendering/VideoInputList.h"

#include "alphaType.pb.h"
#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

VideoInputList::VideoInputList() {
  subscription_ = DocumentStateStore::Instance().video_inputs.changed.Add(
      [this](const std::vector<bh::data::VideoInput>& inputs) { Apply(inputs); });
}

VideoInputList::~VideoInputList() { subscription_.Remove(); }

void VideoInputList::SetEngine(IBHRender* engine) {
  std::lock_guard lock(lock_);
  engine_ = engine;
}

void VideoInputList::Apply(const std::vector<bh::data::VideoInput>& inputs) {
  std::lock_guard lock(lock_);
  if (engine_ == nullptr) return;
  google::protobuf::RepeatedPtrField<bh::data::VideoInput> records(inputs.begin(), inputs.end());
  Update(records);
}

bool VideoInputList::Matches(const bh::data::VideoInput& record, const VideoInput& item) {
  TavUUID id{};
  return tav::uuid::FromMessage(record.uuid(), &id) && id == item.identifier;
}

void VideoInputList::OnCreateItem(std::unique_ptr<VideoInput>& out, const bh::data::VideoInput& record) {
  TavUUID id{};
  if (!tav::uuid::FromMessage(record.uuid(), &id)) return;
  out = std::make_unique<VideoInput>();
  out->identifier = id;
}

void VideoInputList::OnBeginItemUpdates() { engine_->StartUpdateInputs(); }

void VideoInputList::OnRemoveItem(int oldIndex, std::unique_ptr<VideoInput>& item) {
  engine_->RemoveVideoInput(oldIndex);
  item.reset();
}

void VideoInputList::OnUpdateItem(int oldIndex, int newIndex, const bh::data::VideoInput& record, VideoInput* item) {
  if (item == nullptr) return;
  const auto& device = record.video_input_device();
  item->userDescription = record.user_description();
  item->deviceName = device.name();
  item->deviceUniqueId = device.unique_id();
  item->modeIndex = static_cast<int32_t>(device.format_index());
  {
    // The record's mode replaces one the engine reported before.
    std::lock_guard mode(modeLock_);
    reportedModes_.erase(item->deviceUniqueId);
  }
  item->useDefaultAudio = false;
  item->alphaType = record.alpha_type() == bh::data::ALPHA_TYPE_PREMULTIPLIED ? 1 : 0;

  using Type = bh::data::VideoInput;
  std::string key;
  const bh::data::DigitalAudio_Device_Routing* routing = nullptr;
  const bh::data::DigitalAudio_Device_Routing empty;
  if (record.audio_type() == Type::AUDIO_DEVICE_TYPE_DEFAULT) {
    item->useDefaultAudio = true;
    item->audioDeviceName = "default";
    key = device.unique_id();
    routing = device.has_audio_routing() ? &device.audio_routing() : &empty;
  } else if (record.audio_type() == Type::AUDIO_DEVICE_TYPE_ALTERNATE && record.has_audio_device()) {
    item->audioDeviceName = record.audio_device().name();
    key = record.audio_device().renderid();
    routing = &record.audio_device().routing();
  } else if (record.audio_type() == Type::AUDIO_DEVICE_TYPE_ALTERNATE && record.has_video_device()) {
    item->audioDeviceName = record.video_device().name();
    key = record.video_device().unique_id();
    routing = &record.video_device().audio_routing();
  } else {
    item->audioDeviceName.clear();
  }
  const bool changed = key != item->audioKey;
  item->audioKey = key;
  if ((changed || key.empty()) && item->monitorObject != nullptr) {
    engine_->RemoveAudioObject(item->monitorObject);
    item->monitorObject = nullptr;
  }
  ApplyDeviceRouting(key.empty() ? nullptr : routing, &item->level, &item->channels, &item->channelCount);

  IBHRender::VideoInput input;
  input.renderIndex = newIndex;
  input.deviceID = item->deviceUniqueId;
  input.modeIndex = item->modeIndex;
  input.audioDeviceID = item->useDefaultAudio ? "default" : item->audioKey;
  input.numAudioChannels = item->channelCount;
  input.audioChannels = item->channels.data();
  input.audioLevel = item->level;
  input.alphaType = item->alphaType;
  if (oldIndex == -1)
    engine_->SetVideoInput(input);
  else if (oldIndex == newIndex)
    engine_->UpdateVideoInput(input);
  else
    engine_->SwitchVideoInput(oldIndex, newIndex);

  if (!key.empty() && item->monitoring && item->monitorObject == nullptr) {
    item->monitorObject = engine_->AllocAudioObj(key.c_str(), true);
    if (item->monitorObject != nullptr) engine_->AddAudioObj(item->monitorObject);
  }
  if (item->monitorObject != nullptr)
    engine_->UpdateAudioObj(item->monitorObject, item->channels.data(), item->channelCount, item->level,
                            static_cast<zeAudioInBehaviorMode>(1));
}

void VideoInputList::UpdateModeIndex(const char* deviceId, int modeIndex) {
  if (deviceId == nullptr) return;
  // Noted apart from the items: the status comes on an engine thread that may hold a lock an update
  // waits for while it calls the engine.
  std::lock_guard mode(modeLock_);
  reportedModes_[deviceId] = modeIndex;
}

bool VideoInputList::StartMonitoringAudio(IBHRender* engine, int index) {
  std::lock_guard lock(lock_);
  VideoInput* item = index >= 0 ? At(static_cast<size_t>(index)) : nullptr;
  if (item == nullptr || engine == nullptr) return false;
  if (item->monitoring) return true;
  item->monitoring = true;
  if (item->audioKey.empty()) return true;
  item->monitorObject = engine->AllocAudioObj(item->audioKey.c_str(), true);
  if (item->monitorObject == nullptr) return false;  // the flag stays: a later update tries again
  engine->AddAudioObj(item->monitorObject);
  engine->UpdateAudioObj(item->monitorObject, item->channels.data(), item->channelCount, item->level,
                         static_cast<zeAudioInBehaviorMode>(1));
  return true;
}

bool VideoInputList::StopMonitoringAudio(IBHRender* engine, int index) {
  std::lock_guard lock(lock_);
  VideoInput* item = index >= 0 ? At(static_cast<size_t>(index)) : nullptr;
  if (item == nullptr) return false;
  if (!item->monitoring) return true;
  item->monitoring = false;
  if (item->monitorObject != nullptr && engine != nullptr) engine->RemoveAudioObject(item->monitorObject);
  item->monitorObject = nullptr;
  return true;
}

std::optional<VideoInputList::PreviewFacts> VideoInputList::FactsOf(int index) const {
  std::lock_guard lock(lock_);
  const VideoInput* item = index >= 0 ? At(static_cast<size_t>(index)) : nullptr;
  if (item == nullptr) return std::nullopt;
  std::lock_guard mode(modeLock_);
  const auto reported = reportedModes_.find(item->deviceUniqueId);
  return PreviewFacts{reported != reportedModes_.end() ? reported->second : item->modeIndex, item->audioKey,
                      item->channels};
}

}  // namespace rendering
