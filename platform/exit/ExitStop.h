#pragma once

namespace tavplatform {

// Runs `stop` when the process exits, before the exit handlers of libraries loaded later. exit() runs the
// exiting thread's thread_local destructors before any exit handler, and the GL libraries and other
// late-loaded libraries register their handlers lazily, after ours, so theirs would run first and tear down
// what our threads still use. Called on the main thread, a thread_local guard runs `stop` first; an exit
// handler, registered once per function, covers an exit called on another thread. `stop` must be idempotent.
void StopAtExit(void (*stop)());

}  // namespace tavplatform
