"""A host written in Python whose process exits while the instance is being destroyed on another of its
threads, as a quit path with a deadline does: an OpenGL engine with a workspace on air, a render view, a
recording of the screen, the network helper (the stand-in) and its listener running; one thread calls
tavDestroyInstance while the main thread calls the C library's exit() a moment into the destruction (a
table of moments, each a process of its own). Every process must end with status 0: no signal, no
heap corruption glibc aborts on, no sanitizer report.

With "thread-state" for the moments, one process destroys the instance on a thread of its own and does not
exit meanwhile: that thread must end with no more per-thread state of the libraries (pthread keys set)
than it began with; then it makes a second instance and destroys it on one more thread, which must end
without EGL's per-thread state. EGL's dispatcher frees that state of every thread still alive in its
exit-time destructor, and again as each thread ends: what an engine left on a host's thread that ends
while the process exits is freed twice.

With "quit", the host leaves as a Python host's quit path does, by the interpreter's own way out with the
instance alive: tavDestroyInstance handed to a daemon thread and then sys.exit (two processes), or an
uncaught exception (one, which ends with the interpreter's status 1). The host support destroys what it made
before the interpreter finalizes, so that no callback of the core reaches a finalizing interpreter: no
signal, no heap corruption. Two more daemon processes let the instance go from the support's hands, as a
ctypes host of its own would: the core, which learns that the process leaves only at the C library's exit,
after the finalization, calls that host no more from then on.

usage: exit_destroy_host.py <core library> <proto folder> <stand-in script> [moment ms ... | thread-state | quit]
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tavcore", "network"))
sys.path.insert(0, os.path.join(HERE, "..", "tavcore", "triggering", "engine"))
import network_host as nh  # noqa: E402
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, load_core, load_schema, workspace_on_air  # noqa: E402
from pyhost.view import open_view  # noqa: E402

SCREEN = "6b2e4d1c-7a3f-4e5d-9c8b-000000000031"
STREAM = "6b2e4d1c-7a3f-4e5d-9c8b-0000000000f3"
CAPTURE_STATUS = 160  # offset of the ScreenCaptureStatusChanged callback in the creation record
StatusFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
# Milliseconds between the destruction's start and the exit: at once, within the first stops, between
# them, and late in a destruction that a recording and the helper make long.
MOMENTS = (0, 1, 5, 20, 50, 100, 200, 300)
RUNS = 30  # processes in all, over the moments in turn
# The interpreter's ways out: (name, processes, the status each must end with).
QUITS = (("daemon", 2, 0), ("exception", 1, 1), ("daemon, not the support's", 2, 0))


def thread_keys():
    """The pthread keys with a value on the calling thread, by key."""
    libc = ctypes.CDLL(None)
    libc.pthread_getspecific.restype = ctypes.c_void_p
    libc.pthread_getspecific.argtypes = [ctypes.c_uint]
    return {key: value for key in range(1024) if (value := libc.pthread_getspecific(key))}  # PTHREAD_KEYS_MAX


def described(value):
    """A key's value, and the first words it points at when it may be an address (a sanitizer's runtime keeps
    a count in one of its keys)."""
    if value < 1 << 16:
        return hex(value)
    return f"{value:#x} -> " + " ".join(hex(word) for word in (ctypes.c_uint64 * 4).from_address(value))


def keys_added_on_a_thread(work):
    """Runs `work()` on a new thread of the host's own: the pthread keys it left a value in there (key: value
    described), read on that thread before it ends and frees what they point at."""
    added = {}

    def run():
        before = thread_keys()
        work()
        added.update((key, described(value)) for key, value in thread_keys().items() if key not in before)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return added


def destroy_on_a_thread(core, instance, expect):
    """tavDestroyInstance on a thread of the host's own, which ends as it found itself."""
    left = keys_added_on_a_thread(lambda: core.tavDestroyInstance(instance))
    expect(f"the destroying thread ends with per-thread state the destruction left (key: value): {left}", not left)


def egl_key():
    """The pthread key EGL's dispatcher keeps a thread's state under: the one an eglBindAPI sets on a new
    thread."""
    egl = ctypes.CDLL("libEGL.so.1")
    # EGL_OPENGL_API: binding the API a new thread has makes no state.
    found = keys_added_on_a_thread(lambda: egl.eglBindAPI(0x30A2))
    return next(iter(found)) if len(found) == 1 else None


def make_and_destroy_on_a_thread(core, library, feature_flags_pb2, expect):
    """An instance made and destroyed on one thread of the host's (an engine thread of its own): that thread
    ends without EGL's per-thread state, though the engine bound its contexts there as it started."""
    key = egl_key()
    if not expect("EGL's dispatcher keeps a thread's state under one key", key is not None):
        return

    def make_and_destroy():
        engine = SlideEngine(core, library, feature_flags_pb2, expect)
        if engine.instance is not None:
            core.tavDestroyInstance(engine.instance)

    left = keys_added_on_a_thread(make_and_destroy).get(key)
    expect(f"the thread that made and destroyed the instance ends with EGL's state: {left}", left is None)


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    moment = os.environ.get("EXIT_MOMENT_MS")
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402
    from capture_host import screen_recording_request  # noqa: E402
    core = load_core(library)
    core.tavStartScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                           ctypes.POINTER(ctypes.c_int32)]
    core.tavNetStartListener.argtypes = [ctypes.c_void_p]
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    checks = Checks(echo="FAIL:")
    expect = checks.expect

    capturing = threading.Event()
    on_status = StatusFn(lambda record, _user: capturing.set() if ctypes.c_int32.from_address(record + 16).value == 1
                         else None)
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, pointers=((CAPTURE_STATUS, on_status),))
    instance = engine.instance
    if instance is None:
        return checks.report()
    view = open_view(core, instance, 320, 180, expect)
    if not workspace_on_air(core, engine.host, instance, workspace_pb2, SCREEN, expect):
        return checks.report()
    expect("sidebar screen", view.show_screen(SCREEN))
    recordings = os.path.join(folder, "recordings")
    os.mkdir(recordings)
    data = screen_recording_request(tavCore_pb2, recording_pb2, STREAM, SCREEN, recordings, (320, 180),
                                    1_000_000).SerializeToString()
    error = ctypes.c_int32(7)
    expect("capture started", core.tavStartScreenCapture(instance, data, len(data), ctypes.byref(error)) == 0)
    expect("the capture runs", capturing.wait(30 * PATIENCE))
    on = nh.protoc(proto_dir, "encode", "bh.data.TavApiNetworkConfiguration", b"enable_network: true")
    expect("network configuration", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("listener", core.tavNetStartListener(instance) == 0)
    starts = nh.Host(folder)
    expect("helper started", starts.wait(lambda: len(starts.starts()) == 1, 30 * PATIENCE))
    if checks.failures:
        return checks.report()
    quit = os.environ.get("EXIT_QUIT")
    if quit == "daemon, not the support's":
        import pyhost.core  # noqa: E402
        pyhost.core._MADE.clear()
        quit = "daemon"
    if quit == "daemon":
        # As a quit path that must not block its UI: the destroy on a thread of its own, not waited for.
        threading.Thread(target=core.tavDestroyInstance, args=(instance,), daemon=True).start()
        sys.exit(checks.report())
    if quit == "exception":
        raise RuntimeError("the host fails with its instance alive")
    if moment is None:
        destroy_on_a_thread(core, instance, expect)
        make_and_destroy_on_a_thread(core, library, tavCoreFeatureFlags_pb2, expect)
        return checks.report()
    moment = int(moment) / 1000.0

    begun = threading.Event()

    def destroy():
        begun.set()
        core.tavDestroyInstance(instance)

    threading.Thread(target=destroy, daemon=True).start()
    begun.wait()
    time.sleep(moment)
    print(f"exit {moment * 1000:.0f} ms into the destruction", flush=True)
    # The C library's exit, as a host written in C calls it: its handlers and the libraries' destructors
    # run while the destruction goes on.
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.exit.argtypes = [ctypes.c_int]
    libc.exit(0)


def outer():
    # Each process under the sanitizer's runtime this one was started with (importing the host support took
    # it away from the environment), and without a leak report: a process that exits leaves its objects.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0")}
    if sanitizer.PRELOADED:
        env["LD_PRELOAD"] = sanitizer.PRELOADED
    if sys.argv[4:] == ["thread-state"]:
        return nh.outer_runs(os.path.abspath(__file__), "xd", 180 * PATIENCE, [("destroyed on a thread", env)])
    if sys.argv[4:] == ["quit"]:
        failures = 0
        for quit, processes, status in QUITS:
            for n in range(processes):
                try:
                    code = nh.outer(os.path.abspath(__file__), "xd", timeout=180 * PATIENCE, EXIT_QUIT=quit, **env)
                except subprocess.TimeoutExpired:
                    code = "a hang"
                print(f"{quit} {n + 1}: {code}", flush=True)
                if code != status:
                    print(f"FAIL: {quit} {n + 1}: ended with {code}, not {status}", flush=True)
                    failures += 1
        return 1 if failures else 0
    moments = [int(m) for m in sys.argv[4:]] or list(MOMENTS)
    runs = []
    for n in range(RUNS if not sys.argv[4:] else len(moments)):
        moment = moments[n % len(moments)]
        runs.append((f"run {n + 1}, exit at {moment} ms", dict(env, EXIT_MOMENT_MS=str(moment))))
    return nh.outer_runs(os.path.abspath(__file__), "xd", 180 * PATIENCE, runs)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--inner"]:
        sys.exit(inner())
    sys.exit(outer())
