#include "tavcore/runtime/RuntimeStateStore.h"

#include <algorithm>

#include "clearGroups.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "testPattern.pb.h"

namespace tav_data {

bool MediaStateProperty::Set(Value value) {
  return Change([&](Value& stored) {
    if (stored && value &&
        (!(stored->current_time() == value->current_time()) ||
         !(stored->time_remaining() == value->time_remaining()))) {
      stored->set_current_time(value->current_time());
      stored->set_time_remaining(value->time_remaining());
      if (MessagesEqual(*stored, *value)) {
        // Raised here, under the exclusive lock, so that times and the stored value agree.
        timeChanged.Raise(value->current_time(), value->time_remaining());
        return false;
      }
      stored = std::move(value);
      return true;
    }
    if (ValueComparer<Value>::Equal(stored, value)) return false;
    stored = std::move(value);
    return true;
  });
}

bool SlideStateProperty::Update(const std::function<bool(Value&)>& update) { return Change(update); }

bool SlideStateProperty::StopAutoAdvance() {
  return Change([](Value& state) {
    if (!state) return false;
    auto* advance = state->mutable_auto_advance();
    const bool changed = advance->active() || advance->remaining_time() != 0;
    advance->set_active(false);
    advance->set_remaining_time(0);
    return changed;
  });
}

void ShutdownStores() {
  SetShuttingDown();
  // The handlers waited for below may be waiting for the host, whose answers are refused from now on.
  tav::EndHostRequests();
  DocumentStateStore::Instance().Shutdown();
  RuntimeStateStore::Instance().Shutdown();
}

}  // namespace tav_data

bh::data::TimerRuntimeState* FindTimerRuntimeState(std::vector<bh::data::TimerRuntimeState>& states,
                                                   const bh::data::UUID& uuid, const std::string& name) {
  for (auto& state : states)
    if (tav::uuid::Equals(state.timer_uuid(), uuid)) return &state;
  for (auto& state : states)
    if (state.timer_name() == name) return &state;
  return nullptr;
}

RuntimeStateStore& RuntimeStateStore::Instance() {
  static RuntimeStateStore* const store = new RuntimeStateStore();
  return *store;
}

bool RuntimeStateStore::RemoveTimerRuntimeState(const bh::data::UUID& uuid, const std::string& name) {
  return timer_runtime_states.Change([&](std::vector<bh::data::TimerRuntimeState>& states) {
    bh::data::TimerRuntimeState* found = FindTimerRuntimeState(states, uuid, name);
    if (found == nullptr) return false;
    states.erase(states.begin() + (found - states.data()));
    return true;
  });
}

bool RuntimeStateStore::SetPropActive(const bh::data::UUID& prop, bool active) {
  return active_props.Change([&](std::vector<bh::data::UUID>& props) {
    auto it =
        std::find_if(props.begin(), props.end(), [&](const auto& p) { return tav::uuid::Equals(p, prop); });
    if (active == (it != props.end())) return false;
    if (active) {
      props.push_back(prop);
    } else {
      props.erase(it);
    }
    return true;
  });
}

void RuntimeStateStore::Shutdown() {
  capture.changed.WaitForPendingRaise();
  presentation_media.changed.WaitForPendingRaise();
  announcement_media.changed.WaitForPendingRaise();
  audio_media.changed.WaitForPendingRaise();
  live_video_media.changed.WaitForPendingRaise();
  stage_message.changed.WaitForPendingRaise();
  timecode.changed.WaitForPendingRaise();
  presentation.changed.WaitForPendingRaise();
  announcement.changed.WaitForPendingRaise();
  timer_runtime_states.changed.WaitForPendingRaise();
  test_pattern_state.changed.WaitForPendingRaise();
  active_props.changed.WaitForPendingRaise();
  active_audio_item_uuid.changed.WaitForPendingRaise();
  active_media_item_uuid.changed.WaitForPendingRaise();
  active_live_video_item_uuid.changed.WaitForPendingRaise();
  audio_playlist_focus_uuid.changed.WaitForPendingRaise();
  media_playlist_focus_uuid.changed.WaitForPendingRaise();
  library_playlist_focus_uuid.changed.WaitForPendingRaise();
  library_playlist_item_focus_uuid.changed.WaitForPendingRaise();
  pco_data.changed.WaitForPendingRaise();
}
