#include "tavcore/rendering/IRenderEngine.h"

#include "effects.pb.h"
#include "tavClockSource.pb.h"

namespace rendering {

// Out of line: a list of messages needs the messages complete.
std::vector<bh::data::TavClockSource> IRenderEngine::ClockSources() { return {}; }
std::vector<bh::data::Transition> IRenderEngine::AvailableTransitions() { return {}; }
std::vector<bh::data::Effect> IRenderEngine::AvailableEffects() { return {}; }

}  // namespace rendering
