#include "tavcore/triggering/actions/CueOrder.h"

#include "presentation.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "uuid.pb.h"

namespace tav {
namespace {

// Counts down through one group's cues; true with the result set when the position lies inside.
bool TakeFrom(const bh::data::Presentation::CueGroup& group, int32_t& remaining, bh::data::UUID& result) {
  if (remaining < group.cue_identifiers_size()) {
    result = group.cue_identifiers(remaining);
    return true;
  }
  remaining -= group.cue_identifiers_size();
  return false;
}

const bh::data::Presentation::CueGroup* FindGroup(const bh::data::Presentation& presentation,
                                                  const bh::data::UUID& id) {
  for (const auto& group : presentation.cue_groups())
    if (uuid::Equals(group.group().uuid(), id)) return &group;
  return nullptr;
}

}  // namespace

bh::data::UUID CueIdentifierAtPosition(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement,
                                       int32_t position) {
  bh::data::UUID result;
  if (position < 0) return result;
  int32_t remaining = position;
  for (const auto& candidate : presentation.arrangements()) {
    if (!uuid::Equals(candidate.uuid(), arrangement)) continue;
    // A group named twice plays twice; the walk ends at the first name that is no group.
    for (const auto& id : candidate.group_identifiers()) {
      const auto* group = FindGroup(presentation, id);
      if (group == nullptr || TakeFrom(*group, remaining, result)) break;
    }
    return result;
  }
  for (const auto& group : presentation.cue_groups())
    if (TakeFrom(group, remaining, result)) break;
  return result;
}

}  // namespace tav
