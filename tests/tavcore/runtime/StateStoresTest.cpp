#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "preferences.pb.h"
#include "tavCore.pb.h"
#include "tavMask.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavworkspace.pb.h"

namespace {

// Counts deliveries of one event until destroyed.
template <typename Event>
struct Counter {
  explicit Counter(Event& e) : event(e), id(e.Add([this](const auto&...) { ++count; })) {}
  int Settle() {
    event.WaitForPendingRaise();
    return count.load();
  }
  Event& event;
  std::atomic<int> count{0};
  tav_data::EventId id;
};

bh::data::TavimoWorkspace SmallWorkspace() {
  bh::data::TavimoWorkspace w;
  w.add_tav_screens()->set_name("Main");
  w.set_selected_library_name("Library");
  w.set_audio_input_transition_time(1.5);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  w.mutable_audio_settings();  // kept by no property, still carried by the workspace event
#pragma GCC diagnostic pop
  return w;
}

bh::data::UUID Uuid(const char* text) {
  bh::data::UUID u;
  u.set_string(text);
  return u;
}

TEST(DocumentStateStore, WorkspaceRaisesOnlyWhatChanged) {
  DocumentStateStore& store = DocumentStateStore::Instance();
  store.workspace.Set(SmallWorkspace());
  Counter screens(store.tav_screens.changed);
  Counter time(store.audio_input_transition_time.changed);
  Counter name(store.selected_library_name.changed);
  bh::data::TavimoWorkspace received;
  std::atomic<int> workspaces{0};
  tav_data::EventId id = store.workspace.changed.Add([&](const bh::data::TavimoWorkspace& w) {
    received = w;
    ++workspaces;
  });

  store.workspace.Set(SmallWorkspace());  // all eleven equal: nothing at all
  bh::data::TavimoWorkspace changed = SmallWorkspace();
  changed.set_audio_input_transition_time(2.5);
  store.workspace.Set(changed);
  store.workspace.changed.WaitForPendingRaise();
  EXPECT_EQ(time.Settle(), 1);
  EXPECT_EQ(screens.Settle(), 0);
  EXPECT_EQ(name.Settle(), 0);
  EXPECT_EQ(workspaces.load(), 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  EXPECT_TRUE(received.has_audio_settings());  // the message as received, though no property keeps it
#pragma GCC diagnostic pop
  EXPECT_EQ(store.audio_input_transition_time.Get(), 2.5);
}

TEST(DocumentStateStore, OrderNanAndEmptyVectors) {
  DocumentStateStore& store = DocumentStateStore::Instance();
  bh::data::TavimoWorkspace w = SmallWorkspace();
  w.add_tav_screens()->set_name("Stage");
  store.workspace.Set(w);
  Counter screens(store.tav_screens.changed);
  Counter time(store.audio_input_transition_time.changed);
  std::swap(*w.mutable_tav_screens(0), *w.mutable_tav_screens(1));
  store.workspace.Set(w);  // same screens, other order: a change
  w.set_audio_input_transition_time(std::numeric_limits<double>::quiet_NaN());
  store.workspace.Set(w);
  store.workspace.Set(w);  // NaN never equals itself
  EXPECT_EQ(screens.Settle(), 1);
  EXPECT_EQ(time.Settle(), 2);
  EXPECT_FALSE(store.masks.Set(std::vector<bh::data::TavMask>{}));
}

TEST(DocumentStateStore, ValuesOutliveAShutdownAndQuietChangesStayQuiet) {
  DocumentStateStore& store = DocumentStateStore::Instance();
  bh::data::Preferences preferences;
  preferences.mutable_general()->set_language("de");
  store.preferences.Set(preferences);
  Counter counter(store.preferences.changed);
  tav_data::ShutdownStores();
  preferences.mutable_general()->set_language("fr");
  EXPECT_TRUE(store.preferences.Set(preferences));  // stored, not delivered
  tav_data::ClearShuttingDown();
  EXPECT_FALSE(store.preferences.Set(preferences));
  EXPECT_EQ(store.preferences.Get().general().language(), "fr");
  EXPECT_EQ(counter.Settle(), 0);
}

TEST(RuntimeStateStore, MediaStateTimesOnlyRaiseTheTimeEvent) {
  tav_data::MediaStateProperty& media = RuntimeStateStore::Instance().audio_media;
  media.Set(std::nullopt);
  Counter changes(media.changed);
  std::vector<std::pair<float, float>> times;
  tav_data::EventId id = media.timeChanged.Add([&](float current, float remaining) { times.push_back({current, remaining}); });

  bh::data::TriggerTransferRenderState_MediaState state;
  state.set_current_time(1);
  state.set_time_remaining(9);
  EXPECT_TRUE(media.Set(state));
  state.set_current_time(2);
  state.set_time_remaining(8);
  EXPECT_FALSE(media.Set(state));  // only the times moved
  EXPECT_EQ(media.Get()->current_time(), 2);
  state.set_current_time(3);
  state.mutable_current_media();  // and something else: a change
  EXPECT_TRUE(media.Set(state));
  EXPECT_TRUE(media.Set(std::nullopt));
  EXPECT_FALSE(media.Set(std::nullopt));
  media.timeChanged.WaitForPendingRaise();
  EXPECT_EQ(changes.Settle(), 3);
  EXPECT_EQ(times, (std::vector<std::pair<float, float>>{{2, 8}}));
}

TEST(RuntimeStateStore, TimersPropsUuidsAndSlides) {
  RuntimeStateStore& store = RuntimeStateStore::Instance();
  std::vector<bh::data::TimerRuntimeState> timers(2);
  timers[0].set_timer_name("one");
  *timers[0].mutable_timer_uuid() = Uuid("00000000-0000-0000-0000-000000000001");
  timers[1].set_timer_name("two");
  store.timer_runtime_states.Set(timers);
  Counter timerEvents(store.timer_runtime_states.changed);
  EXPECT_TRUE(store.RemoveTimerRuntimeState(Uuid("00000000-0000-0000-0000-000000000009"), "two"));  // by name
  EXPECT_FALSE(store.RemoveTimerRuntimeState(Uuid(""), "three"));
  EXPECT_EQ(timerEvents.Settle(), 1);
  EXPECT_EQ(store.timer_runtime_states.Get().size(), 1u);

  store.active_props.Set({});
  EXPECT_TRUE(store.SetPropActive(Uuid("00000000-0000-0000-0000-00000000000A"), true));
  EXPECT_FALSE(store.SetPropActive(Uuid("00000000-0000-0000-0000-00000000000a"), true));
  EXPECT_TRUE(store.SetPropActive(Uuid("00000000-0000-0000-0000-00000000000a"), false));

  Counter focus(store.media_playlist_focus_uuid.changed);
  EXPECT_TRUE(store.media_playlist_focus_uuid.Set(Uuid("00000000-0000-0000-0000-000000000002")));
  EXPECT_FALSE(store.media_playlist_focus_uuid.Set(Uuid("00000000-0000-0000-0000-000000000002")));
  EXPECT_TRUE(store.media_playlist_focus_uuid.Set(Uuid("")));
  EXPECT_TRUE(store.media_playlist_focus_uuid.Set(Uuid("")));  // an empty id equals nothing
  EXPECT_EQ(focus.Settle(), 3);

  store.presentation.Set(std::nullopt);
  EXPECT_FALSE(store.presentation.StopAutoAdvance());
  bh::data::TriggerTransferRenderState_SlideState slide;
  slide.mutable_auto_advance()->set_active(true);
  store.presentation.Set(slide);
  EXPECT_TRUE(store.presentation.StopAutoAdvance());
  EXPECT_FALSE(store.presentation.StopAutoAdvance());
  EXPECT_FALSE(store.presentation.Update([](auto&) { return false; }));
}

}  // namespace
