#pragma once

namespace tav::host {

// Bounds what glibc keeps resident for the process's threads once an instance is gone. Left to itself its
// mapping threshold rises to the largest block freed so far (the trim threshold to twice that), so that
// decoded pictures and their copies come from the arena of each thread that asks, and a new arena is made
// for each thread that finds the others busy: every arena then keeps up to 64 MiB of freed space resident
// as its top, which malloc_trim gives back only for the main one (800 MB to 1.2 GB after an instance with
// eight busy host threads was destroyed). Held: blocks of 16 MiB and more are mapped on their own, an
// arena's top above 32 MiB goes back as blocks are freed, and the threads share at most eight arenas. A
// process that chose the allocator's settings itself (its environment's tunables) keeps them. Once per
// process.
void HoldMallocSettings();

}  // namespace tav::host
