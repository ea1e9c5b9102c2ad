#pragma once
namespace bh::data {
class Cue;
}  // namespace bh::data

void Use(const bh::data::Cue& cue);
