#include "tavcore/runtime/DocumentStateStore.h"

#include "ccli.pb.h"
#include "digitalAudio.pb.h"
#include "effects.pb.h"
#include "input.pb.h"
#include "macros.pb.h"
#include "messages.pb.h"
#include "playlist.pb.h"
#include "preferences.pb.h"
#include "propDocument.pb.h"
#include "recording.pb.h"
#include "stage.pb.h"
#include "tavAudienceLook.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavMask.pb.h"
#include "tavscreen.pb.h"
#include "tavworkspace.pb.h"
#include "timers.pb.h"

namespace {

template <typename T>
std::vector<T> Copies(const google::protobuf::RepeatedPtrField<T>& items) {
  return std::vector<T>(items.begin(), items.end());
}

}  // namespace

DocumentStateStore& DocumentStateStore::Instance() {
  static DocumentStateStore* const store = new DocumentStateStore();
  return *store;
}

void DocumentStateStore::WorkspaceProperty::Set(const bh::data::TavimoWorkspace& w) {
  std::lock_guard lock(setterLock_);
  DocumentStateStore& s = store_;
  // Every part is set, whatever the earlier ones reported.
  bool changed_any = false;
  changed_any |= s.tav_screens.Set(Copies(w.tav_screens()));
  changed_any |= s.audience_looks.Set(Copies(w.audience_looks()));
  changed_any |= s.live_audience_look.Set(w.live_audience_look());
  changed_any |= s.masks.Set(Copies(w.masks()));
  changed_any |= s.video_inputs.Set(Copies(w.videoinputs()));
  changed_any |= s.stage_layout_mappings.Set(Copies(w.stage_layout_mappings()));
  changed_any |= s.selected_library_name.Set(w.selected_library_name());
  changed_any |= s.record_settings.Set(w.record_settings());
  changed_any |= s.digital_audio_setup.Set(w.digital_audio_setup());
  changed_any |= s.audio_inputs.Set(Copies(w.audio_inputs()));
  changed_any |= s.audio_input_transition_time.Set(w.audio_input_transition_time());
  if (changed_any) changed.Raise(w);
}

void DocumentStateStore::Shutdown() {
  tav_screens.changed.WaitForPendingRaise();
  audience_looks.changed.WaitForPendingRaise();
  live_audience_look.changed.WaitForPendingRaise();
  masks.changed.WaitForPendingRaise();
  video_inputs.changed.WaitForPendingRaise();
  stage_layout_mappings.changed.WaitForPendingRaise();
  selected_library_name.changed.WaitForPendingRaise();
  record_settings.changed.WaitForPendingRaise();
  digital_audio_setup.changed.WaitForPendingRaise();
  audio_inputs.changed.WaitForPendingRaise();
  audio_input_transition_time.changed.WaitForPendingRaise();
  workspace.changed.WaitForPendingRaise();
  timers_document.changed.WaitForPendingRaise();
  stage_document.changed.WaitForPendingRaise();
  macros_document.changed.WaitForPendingRaise();
  message_document.changed.WaitForPendingRaise();
  prop_document.changed.WaitForPendingRaise();
  ccli_document.changed.WaitForPendingRaise();
  copyright_layout.changed.WaitForPendingRaise();
  global_background_transition.changed.WaitForPendingRaise();
  global_messages_transition.changed.WaitForPendingRaise();
  global_foreground_transition.changed.WaitForPendingRaise();
  global_props_transition.changed.WaitForPendingRaise();
  global_audio_transition.changed.WaitForPendingRaise();
  preferences.changed.WaitForPendingRaise();
  audio_playlist.changed.WaitForPendingRaise();
  library_playlist.changed.WaitForPendingRaise();
  media_playlist.changed.WaitForPendingRaise();
  live_video_playlist.changed.WaitForPendingRaise();
  macro_icons.changed.WaitForPendingRaise();
  feature_flags.changed.WaitForPendingRaise();
}
