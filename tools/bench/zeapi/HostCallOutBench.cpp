// A call into host code on a thread the engine has its context bound on (a view's frame callback, a log
// line), followed by the engine's next bind of its context, as a frame's next draw does. Bracketed as every
// such call is (the engine's binding read before and looked at after, bound again only when the host's code
// changed it) against the same call unbracketed, where the engine's next bind finds a change itself: with
// host code that does nothing with GL (the bracket's whole cost) and with host code that releases the
// engine's context (the rebind).
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>

#include "BenchGL.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/gl/zeGLContext.h"

namespace {

using HostCode = void (*)();

void HostDoesNothing() {}

void HostReleases() {
  eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void BM_HostCall(benchmark::State& state, HostCode code, bool bracketed) {
  bench::GL& gl = bench::Shared();
  // Called through a pointer the compiler cannot see through, as a host's callback is.
  benchmark::DoNotOptimize(code);
  for (auto _ : state) {
    if (bracketed) {
      const zeHostCallOutScope callOut;
      code();
    } else {
      code();
    }
    MakeContextCurrent(gl.context);
  }
  state.counters["engine_bound"] = eglGetCurrentContext() == gl.context->rc;
}
BENCHMARK_CAPTURE(BM_HostCall, Reference_NothingUnbracketed, &HostDoesNothing, false);
BENCHMARK_CAPTURE(BM_HostCall, NothingBracketed, &HostDoesNothing, true);
BENCHMARK_CAPTURE(BM_HostCall, Reference_ReleasesUnbracketed, &HostReleases, false);
BENCHMARK_CAPTURE(BM_HostCall, ReleasesBracketed, &HostReleases, true);

// The same call on a thread with nothing of the engine's bound (a host's thread inside an export, a log line
// of an engine thread that draws nothing): the bracket reads what EGL has and looks at it again after, so
// that the thread keeps its own binding whatever the host's code did.
void BM_HostCallUnbound(benchmark::State& state, bool bracketed) {
  bench::GL& gl = bench::Shared();
  MakeContextCurrent(nullptr);
  for (auto _ : state) {
    if (bracketed) {
      const zeHostCallOutScope callOut;
      HostDoesNothing();
    } else {
      HostDoesNothing();
    }
  }
  state.counters["nothing_bound"] = eglGetCurrentContext() == EGL_NO_CONTEXT;
  MakeContextCurrent(gl.context);
}
BENCHMARK_CAPTURE(BM_HostCallUnbound, Reference_Unbracketed, false);
BENCHMARK_CAPTURE(BM_HostCallUnbound, Bracketed, true);

}  // namespace
