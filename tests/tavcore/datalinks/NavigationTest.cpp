#include <gtest/gtest.h>

#include "tavcore/datalinks/Navigation.h"
#include "PresentationBuilder.h"

namespace {

using namespace linktest;

TEST(Navigation, ArrangementsStopAtAMissingGroupAndRepeatGroups) {
  PresentationBuilder b;
  const int v1 = b.Cue({}), v2 = b.Cue({}), c1 = b.Cue({}), d1 = b.Cue({}, false), d2 = b.Cue({});
  const int verse = b.Group("Verse", {v1, v2});
  const int chorus = b.Group("Chorus", {c1});
  const int disabled = b.Group("Bridge", {d1, d2});
  const int missing = 999;
  const int broken = b.Arrangement("broken", {verse, missing, chorus});
  const int repeated = b.Arrangement("repeated", {verse, chorus, verse});
  const auto& p = b.presentation;

  struct Count {
    bh::data::UUID arrangement;
    int slides;
  };
  for (const Count& c : {Count{UuidOf(broken), 2}, Count{UuidOf(repeated), 5}, Count{bh::data::UUID(), 5},
                         Count{UuidOf(4242), 5}})
    EXPECT_EQ(tav::CountArrangementSlides(p, c.arrangement), c.slides) << c.arrangement.string();

  struct At {
    int index;
    bool found;
    int group_position, index_in_group;
  };
  const At positions[] = {{-1, false, 0, 0}, {0, true, 0, 0}, {2, true, 1, 0}, {3, true, 2, 0}, {4, true, 2, 1},
                          {5, false, 0, 0}};
  for (const At& at : positions) {
    const auto position = tav::SlideAt(p, at.index, UuidOf(repeated));
    EXPECT_EQ(position.found, at.found) << at.index;
    if (!at.found) continue;
    EXPECT_EQ(position.group_position, at.group_position) << at.index;
    EXPECT_EQ(position.index_in_group, at.index_in_group) << at.index;
  }
  EXPECT_FALSE(tav::SlideAt(p, 2, UuidOf(broken)).found);

  // All groups: v1 v2 c1 d1(disabled) d2.
  EXPECT_EQ(tav::FirstEnabledSlideFrom(p, {}, 3).index, 4);
  EXPECT_EQ(tav::FirstEnabledSlideFrom(p, {}, 3).cue_uuid.string(), Id(d2));
  EXPECT_EQ(tav::FirstEnabledSlideFrom(p, {}, 5).index, -1);
  b.presentation.mutable_cue_groups(2)->mutable_cue_identifiers(0)->set_string(Id(777));  // names no cue
  EXPECT_EQ(tav::FirstEnabledSlideFrom(b.presentation, {}, 3).index, -1);
  EXPECT_EQ(tav::FindCueGroupOfCue(p, UuidOf(c1))->group().name(), "Chorus");
  EXPECT_EQ(tav::FindCueGroupOfCue(p, bh::data::UUID()), nullptr);
  (void)disabled;
}

TEST(Navigation, TimelinesSortTheirChosenListAndCountCueEntries) {
  PresentationBuilder b;
  const int x = b.Cue({}), y = b.Cue({});
  auto* timeline = b.presentation.mutable_timeline();
  for (int i = 0; i < 3; ++i) timeline->add_cues()->set_trigger_time(i);
  auto add = [&](double time, int cue) {
    auto* entry = timeline->add_cues_v2();
    entry->set_trigger_time(time);
    if (cue) *entry->mutable_cue_id() = UuidOf(cue);
    else entry->mutable_action();
  };
  add(1.0, 0);
  add(2.0, x);
  add(0.5, y);
  const auto cues = tav::SortedTimelineCues(b.presentation);
  ASSERT_EQ(cues.size(), 3);
  EXPECT_EQ(cues[0].cue_id().string(), Id(y));
  EXPECT_TRUE(cues[1].has_action());
  EXPECT_EQ(tav::CountTimelineSlides(cues), 2);
  EXPECT_EQ(tav::TimelineSlideCue(b.presentation, cues, 0)->uuid().string(), Id(y));
  EXPECT_EQ(tav::TimelineSlideCue(b.presentation, cues, 1)->uuid().string(), Id(x));
  EXPECT_EQ(tav::TimelineSlideCue(b.presentation, cues, 2), nullptr);
  EXPECT_EQ(tav::TimelineSlideCue(b.presentation, cues, -1), nullptr);
}

TEST(Navigation, ThePlaylistItemDecidesTheArrangement) {
  PresentationBuilder b;
  *b.presentation.mutable_selected_arrangement() = UuidOf(50);
  auto state = b.State(1, 0);
  EXPECT_EQ(tav::ArrangementInEffect(state).string(), Id(50));
  auto* items = state.mutable_playlist()->mutable_items();
  auto* placeholder = items->add_items()->mutable_placeholder()->mutable_linked_data();
  *placeholder->mutable_presentation()->mutable_arrangement() = UuidOf(60);
  state.set_current_playlist_index(0);
  EXPECT_EQ(tav::ArrangementInEffect(state).string(), Id(60));
  state.set_current_playlist_index(-1);
  EXPECT_EQ(tav::ArrangementInEffect(state).string(), Id(50));
  state.set_current_playlist_index(0);
  state.mutable_playlist()->mutable_playlists();
  EXPECT_EQ(tav::ArrangementInEffect(state).string(), Id(50));
}

}  // namespace
