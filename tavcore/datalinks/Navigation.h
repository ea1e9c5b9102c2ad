#pragma once
// Walks over a presentation's slides: an arrangement's groups and their cues, or its timeline.
#include <google/protobuf/repeated_ptr_field.h>

#include "cue.pb.h"
#include "playlist.pb.h"
#include "presentation.pb.h"
#include "tavCore.pb.h"

namespace tav {

using TimelineCues = google::protobuf::RepeatedPtrField<bh::data::Presentation_Timeline_Cue>;

struct SlidePosition {
  const bh::data::Presentation_CueGroup* cue_group = nullptr;
  int index_in_group = 0;
  int group_position = 0;
  bool found = false;
};

struct IndexedCue {
  int index = -1;
  bh::data::UUID cue_uuid;
};

// The groups of the slide sequence in order, with their group positions; stops at an identifier that
// names no cue group. The visitor returns false to stop.
template <typename F>
void ForEachSequenceGroup(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement, F visit);

TimelineCues SortedTimelineCues(const bh::data::Presentation& presentation);
int CountArrangementSlides(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement);
int CountTimelineSlides(const TimelineCues& cues);
SlidePosition SlideAt(const bh::data::Presentation& presentation, int index, const bh::data::UUID& arrangement);
const bh::data::Presentation_CueGroup* FindCueGroupOfCue(const bh::data::Presentation& presentation,
                                                         const bh::data::UUID& cue);
const bh::data::Cue* FindCue(const bh::data::Presentation& presentation, const bh::data::UUID& cue);
IndexedCue FirstEnabledSlideFrom(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement,
                                 int index);
const bh::data::Cue* TimelineSlideCue(const bh::data::Presentation& presentation, const TimelineCues& cues, int index);
const bh::data::PlaylistItem_Presentation* PlaylistPresentationItem(
    const bh::data::TriggerTransferRenderState_SlideState& state);
const bh::data::UUID& ArrangementInEffect(const bh::data::TriggerTransferRenderState_SlideState& state);

// The arrangement with that UUID; null when none (the sequence is then every cue group).
const bh::data::Presentation_Arrangement* FindArrangement(const bh::data::Presentation& presentation,
                                                          const bh::data::UUID& arrangement);
const bh::data::Presentation_CueGroup* FindCueGroup(const bh::data::Presentation& presentation,
                                                    const bh::data::UUID& group);

template <typename F>
void ForEachSequenceGroup(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement, F visit) {
  if (const auto* found = FindArrangement(presentation, arrangement)) {
    int position = 0;
    for (const auto& identifier : found->group_identifiers()) {
      const auto* group = FindCueGroup(presentation, identifier);
      if (!group) return;
      if (!visit(*group, position++)) return;
    }
    return;
  }
  int position = 0;
  for (const auto& group : presentation.cue_groups())
    if (!visit(group, position++)) return;
}

}  // namespace tav
