#pragma once
// The process-wide store of the live state of a running show. Never destroyed; values survive the
// instance that set them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/runtime/DataWrapper.h"
#include "tavcore/runtime/Uuid.h"

namespace bh::data {
class ClearGroupsDocument_ClearGroup;
class Media;
class PCOData;
class TestPatternState;
class TimerRuntimeState;
class TriggerTransferRenderState_CaptureState;
class TriggerTransferRenderState_MediaState;
class TriggerTransferRenderState_SlideState;
class TriggerTransferRenderState_TimecodeState;
class UUID;
}  // namespace bh::data

namespace tav_data {

// Identifiers compare as parsed values; one that does not parse (the empty one too) equals nothing.
template <>
struct ValueComparer<bh::data::UUID, void> {
  static bool Equal(const bh::data::UUID& a, const bh::data::UUID& b) { return tav::uuid::Equals(a, b); }
};

// A media state whose change is only its two times raises the media-time event instead of the change event.
class MediaStateProperty : public DataWrapper<std::optional<bh::data::TriggerTransferRenderState_MediaState>> {
 public:
  using Value = std::optional<bh::data::TriggerTransferRenderState_MediaState>;
  bool Set(Value value);
  Event<float, float> timeChanged;  // current time, time remaining
};

// A slide state with its two operations.
class SlideStateProperty : public DataWrapper<std::optional<bh::data::TriggerTransferRenderState_SlideState>> {
 public:
  using Value = std::optional<bh::data::TriggerTransferRenderState_SlideState>;
  // The function may change the state in place and says whether it did.
  bool Update(const std::function<bool(Value&)>& update);
  // Stops the auto-advance of a held state; raises only when it was active or had time left.
  bool StopAutoAdvance();
};

}  // namespace tav_data

// The first entry with that timer UUID, else the first with that name.
bh::data::TimerRuntimeState* FindTimerRuntimeState(std::vector<bh::data::TimerRuntimeState>& states,
                                                   const bh::data::UUID& uuid, const std::string& name);

class RuntimeStateStore {
 public:
  static RuntimeStateStore& Instance();

  tav_data::DataWrapper<bh::data::TriggerTransferRenderState_CaptureState> capture;
  tav_data::MediaStateProperty presentation_media;
  tav_data::MediaStateProperty announcement_media;
  tav_data::MediaStateProperty audio_media;
  tav_data::DataWrapper<std::optional<bh::data::Media>> live_video_media;
  tav_data::DataWrapper<std::string> stage_message;
  tav_data::DataWrapper<bh::data::TriggerTransferRenderState_TimecodeState> timecode;
  tav_data::SlideStateProperty presentation;
  tav_data::SlideStateProperty announcement;
  tav_data::DataWrapper<std::vector<bh::data::TimerRuntimeState>> timer_runtime_states;
  tav_data::DataWrapper<std::optional<bh::data::TestPatternState>> test_pattern_state;
  tav_data::DataWrapper<std::vector<bh::data::UUID>> active_props;
  tav_data::DataWrapper<bh::data::UUID> active_audio_item_uuid;
  tav_data::DataWrapper<bh::data::UUID> active_media_item_uuid;
  tav_data::DataWrapper<bh::data::UUID> active_live_video_item_uuid;
  tav_data::DataWrapper<bh::data::UUID> audio_playlist_focus_uuid;
  tav_data::DataWrapper<bh::data::UUID> media_playlist_focus_uuid;
  tav_data::DataWrapper<bh::data::UUID> library_playlist_focus_uuid;
  tav_data::DataWrapper<bh::data::UUID> library_playlist_item_focus_uuid;
  tav_data::DataWrapper<bh::data::PCOData> pco_data;
  tav_data::DataWrapper<std::optional<bh::data::ClearGroupsDocument_ClearGroup>> last_clear_group;

  // Removes the entry found by UUID, else by name; raises only when one was removed.
  bool RemoveTimerRuntimeState(const bh::data::UUID& uuid, const std::string& name);
  // Adds the prop when no equal UUID is listed, removes it otherwise; raises only on a change.
  bool SetPropActive(const bh::data::UUID& prop, bool active);

  // Waits for the pending deliveries of properties 1 to 20 (not the clear group, not the media times).
  void Shutdown();

 private:
  RuntimeStateStore() = default;
};

namespace tav_data {
// Marks the instance as being destroyed and lets both stores' deliveries finish.
void ShutdownStores();
}  // namespace tav_data
