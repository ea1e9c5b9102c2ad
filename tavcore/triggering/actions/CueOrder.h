#pragma once
// The playing order of a presentation's cues: an arrangement's groups when one is named, else the
// cue groups as stored.
#include <cstdint>

namespace bh::data {
class Presentation;
class UUID;
}  // namespace bh::data

namespace tav {

// The cue identifier at a position counted from 0; an empty identifier when there is none, a
// negative position included.
bh::data::UUID CueIdentifierAtPosition(const bh::data::Presentation& presentation, const bh::data::UUID& arrangement,
                                       int32_t position);

}  // namespace tav
