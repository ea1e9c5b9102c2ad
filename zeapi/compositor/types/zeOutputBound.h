#pragma once
// How many outputs a compositor binds at most (hardware outputs and target previews together): the
// output set's slots and the mixer's per-output programs and views are arrays of this size.
namespace zecomp {
inline constexpr int kMaxOutputs = 32;
}  // namespace zecomp
