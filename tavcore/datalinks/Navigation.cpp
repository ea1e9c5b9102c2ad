#include "tavcore/datalinks/Navigation.h"

#include <algorithm>

#include "tavcore/runtime/Uuid.h"

namespace tav {

const bh::data::Presentation_Arrangement* FindArrangement(const bh::data::Presentation& presentation,
                                                          const bh::data::UUID& arrangement) {
  for (const auto& candidate : presentation.arrangements())
    if (uuid::Equals(candidate.uuid(), arrangement)) return &candidate;
  return nullptr;
}

const bh::data::Presentation_CueGroup* FindCueGroup(const bh::data::Presentation& presentation,
                                                    const bh::data::UUID& group) {
  for (const auto& candidate : presentation.cue_groups())
    if (uuid::Equals(candidate.group().uuid(), group)) return &candidate;
  return nullptr;
}

TimelineCues SortedTimelineCues(const bh::data::Presentation& presentation) {
  const auto& timeline = presentation.timeline();
  TimelineCues cues = timeline.cues_v2_size() > 0 ? timeline.cues_v2() : timeline.cues();
  std::sort(cues.begin(), cues.end(),
            [](const auto& a, const auto& b) { return a.trigger_time() < b.trigger_time(); });
  return cues;
}

int CountArrangementSlides(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement) {
  int count = 0;
  ForEachSequenceGroup(presentation, arrangement, [&](const bh::data::Presentation_CueGroup& group, int) {
    count += group.cue_identifiers_size();
    return true;
  });
  return count;
}

int CountTimelineSlides(const TimelineCues& cues) {
  return static_cast<int>(std::count_if(cues.begin(), cues.end(), [](const auto& cue) { return cue.has_cue_id(); }));
}

SlidePosition SlideAt(const bh::data::Presentation& presentation, int index, const bh::data::UUID& arrangement) {
  SlidePosition result;
  if (index < 0) return result;
  int before = 0;
  ForEachSequenceGroup(presentation, arrangement, [&](const bh::data::Presentation_CueGroup& group, int position) {
    const int size = group.cue_identifiers_size();
    if (before + size > index) {
      result = {&group, index - before, position, true};
      return false;
    }
    before += size;
    return true;
  });
  return result;
}

const bh::data::Presentation_CueGroup* FindCueGroupOfCue(const bh::data::Presentation& presentation,
                                                         const bh::data::UUID& cue) {
  for (const auto& group : presentation.cue_groups())
    for (const auto& identifier : group.cue_identifiers())
      if (uuid::Equals(identifier, cue)) return &group;
  return nullptr;
}

const bh::data::Cue* FindCue(const bh::data::Presentation& presentation, const bh::data::UUID& cue) {
  for (const auto& candidate : presentation.cues())
    if (uuid::Equals(candidate.uuid(), cue)) return &candidate;
  return nullptr;
}

IndexedCue FirstEnabledSlideFrom(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement,
                                 int index) {
  for (;; ++index) {
    const SlidePosition position = SlideAt(presentation, index, arrangement);
    if (!position.found) return {};
    const bh::data::Cue* cue = FindCue(presentation, position.cue_group->cue_identifiers(position.index_in_group));
    if (!cue) return {};
    if (cue->isenabled()) return {index, cue->uuid()};
  }
}

const bh::data::Cue* TimelineSlideCue(const bh::data::Presentation& presentation, const TimelineCues& cues, int index) {
  if (index < 0) return nullptr;
  int count = 0;
  for (const auto& cue : cues) {
    if (!cue.has_cue_id()) continue;
    if (count++ == index) return FindCue(presentation, cue.cue_id());
  }
  return nullptr;
}

const bh::data::PlaylistItem_Presentation* PlaylistPresentationItem(
    const bh::data::TriggerTransferRenderState_SlideState& state) {
  if (!state.has_playlist() || !state.playlist().has_items()) return nullptr;
  const auto& items = state.playlist().items().items();
  const int index = state.current_playlist_index();
  if (index < 0 || index >= items.size()) return nullptr;
  const bh::data::PlaylistItem* item = &items[index];
  for (;;) {
    switch (item->ItemType_case()) {
      case bh::data::PlaylistItem::kPresentation:
        return &item->presentation();
      case bh::data::PlaylistItem::kPlanningCenter:
        if (!item->planning_center().has_linked_data()) return nullptr;
        item = &item->planning_center().linked_data();
        break;
      case bh::data::PlaylistItem::kPlaceholder:
        if (!item->placeholder().has_linked_data()) return nullptr;
        item = &item->placeholder().linked_data();
        break;
      default:
        return nullptr;
    }
  }
}

const bh::data::UUID& ArrangementInEffect(const bh::data::TriggerTransferRenderState_SlideState& state) {
  if (const auto* item = PlaylistPresentationItem(state)) return item->arrangement();
  return state.presentation().selected_arrangement();
}

}  // namespace tav
