"""A host written in Python whose callbacks wait for the thread that destroys its instance: a one-screen
workspace on air, then tavDestroyInstance on the host's UI thread (the main one). Each case is a process of
its own under a time-out of its own (a destroy that never returns is a hang):

- "at-once": the log callback writes each line at once, on whatever thread.
- "hand-over": from any thread but the UI thread, the log callback hands its line to the UI thread and waits
  until the UI thread has written it, as a toolkit's blocking invoke does; the UI thread serves those lines
  only once the destroy has returned.
- "host-lock": the host holds one reentrant lock of its own around each call into the core, and the log
  callback takes it too (from the destruction's first stop on: see WaitingLog).
- "c-host-lock": the same in C with a recursive pthread mutex (destroy_waiting_callbacks_host.c), on the
  workspace this host writes for it.

In every Python case the destroy returns, each line of the destruction from its first stop on reaches the host
on the UI thread inside the destroy, every controller stops within its wait (none is left behind), and none of the engine's
EGL make-current calls during the destroy is made on the UI thread: the teardown's GL work, whose per-thread
state the libraries keep until the thread ends, runs on a thread of the engine's own (libepoxy's entry point
is wrapped for the destroy to see where each call is made).

usage: destroy_waiting_callbacks_host.py <core library> <proto folder> <C host> [case]
"""
import ctypes
import os
import queue
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import LOG, LogFn, SlideEngine, load_core, load_schema, one_screen_workspace, point_at, \
    workspace_on_air  # noqa: E402

SCREEN = "6b2e4d1c-7a3f-4e5d-9c8b-000000000071"
FIRST_STOP = "Starting shutdown of controller class"
CASES = ("at-once", "hand-over", "host-lock", "c-host-lock")
LIMIT_S = 60  # a case's own time-out: a destroy that waits for its host's callbacks never returns
EGLMakeCurrentFn = ctypes.CFUNCTYPE(ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                    ctypes.c_void_p)


class WaitingLog:
    """The host's log: the lines with the thread each was written on, and whether it was inside the destroy.
    Once armed, from the destruction's first stop on, a line from another thread than the UI thread is queued
    for the UI thread and its caller waits until the UI thread has written it (`hand_over`), or each line is
    written under the host's lock (`lock`). A line begun on another thread before the destroy was called waits
    for it in such a host whatever the core does (the stop that waits for that thread gives up at its limit):
    arming at the first stop keeps the case from depending on when the engine's loops last spoke."""

    def __init__(self, lock=None, hand_over=False):
        self.ui = threading.get_ident()
        self.lock = lock
        self.hand_over = hand_over
        self.armed = False
        self.destroying = False
        self.queued = queue.Queue()
        self.lines = []  # (text, thread ident, inside the destroy from its first stop on)
        self.mutex = threading.Lock()
        self.function = LogFn(self.on_log)

    def write(self, text):
        with self.mutex:
            self.lines.append((text, threading.get_ident(), self.destroying and self.armed))

    def on_log(self, level, text, user):
        text = text.decode(errors="replace")
        if self.destroying and text.startswith(FIRST_STOP):
            self.armed = True
        if not self.armed:
            self.write(text)
        elif self.lock is not None:
            with self.lock:
                self.write(text)
        elif self.hand_over and threading.get_ident() != self.ui:
            written = threading.Event()
            self.queued.put((text, written))
            written.wait(LIMIT_S)  # bounded only so that a process left behind ends
        else:
            self.write(text)

    def serve(self):
        """On the UI thread: writes the lines handed to it."""
        while True:
            try:
                text, written = self.queued.get_nowait()
            except queue.Empty:
                return
            self.write(text)
            written.set()


class MakeCurrentWatch:
    """Wraps libepoxy's eglMakeCurrent entry point (the pointer the engine calls through, resolved by the
    engine's first calls) to count, while armed, the calls that bind a context, by thread."""

    def __init__(self):
        epoxy = ctypes.CDLL("libepoxy.so.0")
        self.slot = ctypes.c_void_p.in_dll(epoxy, "epoxy_eglMakeCurrent")
        self.real = EGLMakeCurrentFn(self.slot.value)
        self.armed = False
        self.binds = {}  # native thread id: calls that bound a context
        self.hook = EGLMakeCurrentFn(self.on_call)
        self.slot.value = ctypes.cast(self.hook, ctypes.c_void_p).value

    def on_call(self, display, draw, read, context):
        if self.armed and context:
            thread = threading.get_native_id()
            self.binds[thread] = self.binds.get(thread, 0) + 1
        return self.real(display, draw, read, context)

    def restore(self):
        self.slot.value = ctypes.cast(self.real, ctypes.c_void_p).value


def run_python_case(case, library, proto_dir, expect):
    _, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    lock = threading.RLock() if case == "host-lock" else None
    log = WaitingLog(lock, hand_over=case == "hand-over")
    held = lock if lock is not None else threading.Lock()  # held around each call into the core
    with held:
        engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, pointers=((LOG, log.function),))
    if engine.instance is None:
        return

    class Locked:
        """The core's exports each called under the host's lock."""

        def __getattr__(self, name):
            export = getattr(core, name)

            def call(*args):
                with held:
                    return export(*args)
            return call

    if not workspace_on_air(Locked(), engine.host, engine.instance, workspace_pb2, SCREEN, expect):
        core.tavDestroyInstance(engine.instance)
        return
    watch = MakeCurrentWatch()
    log.destroying = watch.armed = True
    with held:
        core.tavDestroyInstance(engine.instance)
    log.destroying = watch.armed = log.armed = False
    log.serve()
    watch.restore()

    ui_native = threading.get_native_id()
    expect(f"the engine binds its contexts during the destroy: {watch.binds}", sum(watch.binds.values()) > 0)
    expect(f"no context is bound on the UI thread during the destroy ({watch.binds.get(ui_native, 0)} calls)",
           ui_native not in watch.binds)
    inside = [(text, thread) for text, thread, destroying in log.lines if destroying]
    stops = [text for text, _ in inside if text.startswith(FIRST_STOP)]
    expect(f"the destruction's lines inside the destroy: {len(stops)} stops begun", len(stops) == 8)
    elsewhere = [text for text, thread in inside if thread != log.ui]
    expect(f"every line inside the destroy on the UI thread; elsewhere: {elsewhere}", not elsewhere)
    expect("the destruction completes inside the destroy", any(text == "Shutdown complete." for text, _ in inside))
    late = [text for text, _, _ in log.lines if "timed out" in text]
    expect(f"no controller's stop outlives its wait: {late}", not late)


def run_c_case(library, proto_dir, c_host, folder, expect):
    _, workspace_pb2 = load_schema(proto_dir)
    path = os.path.join(folder, "workspace.pb")
    with open(path, "wb") as out:
        out.write(one_screen_workspace(workspace_pb2, SCREEN, "c-output").SerializeToString())
    try:
        child = subprocess.run([c_host, library, path], timeout=LIMIT_S)
        expect(f"the C host ends with 0 (status {child.returncode})", child.returncode == 0)
    except subprocess.TimeoutExpired:
        expect("the C host hangs", False)


def main():
    library, proto_dir, c_host = sys.argv[1:4]
    case = sys.argv[4] if len(sys.argv) > 4 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        sanitizer.run_cases(checks, sys.argv[:4], CASES, LIMIT_S + 10)
    elif case == "c-host-lock":
        from pyhost import scratch
        run_c_case(library, proto_dir, c_host, scratch.folder(), checks.expect)
    else:
        run_python_case(case, library, proto_dir, checks.expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
