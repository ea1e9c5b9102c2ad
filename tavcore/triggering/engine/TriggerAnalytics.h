#pragma once
// The usage events of the trigger actions: what a slide shows (scrolling text, feeds, text
// effects) and what a clear takes off. Each event goes to the engine's analytics sink at once.
#include <cstdint>
#include <functional>
#include <set>

namespace bh::analytics {
class Event;
}  // namespace bh::analytics
namespace bh::data {
class Action_ClearType;
class Cue;
class Slide;
class TavAudienceLook;
}  // namespace bh::data


namespace tav::triggering {

using AnalyticsSink = std::function<void(const bh::analytics::Event&)>;

// The special elements of a slide, one event each; destination is the analytics destination layer.
void RecordSlideAnalytics(const AnalyticsSink& sink, const bh::data::Slide& slide, int32_t destination);
// The slide itself: its elements by kind, and the actions of its cue (none without a cue).
void RecordSlideCueAnalytics(const AnalyticsSink& sink, const bh::data::Slide& slide, const bh::data::Cue* cue);
void RecordClearAnalytics(const AnalyticsSink& sink, const bh::data::Action_ClearType& clear);
// The layers a clear group took off (layer 8, sound effects, has no field).
void RecordClearGroupAnalytics(const AnalyticsSink& sink, const std::set<int32_t>& layers);
// How many screens of the look show each thing: none, some or all.
void RecordLookAnalytics(const AnalyticsSink& sink, const bh::data::TavAudienceLook& look);

}  // namespace tav::triggering
