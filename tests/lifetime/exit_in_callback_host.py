"""A host written in Python whose process exits from inside one of the instance's callbacks while its main
thread destroys the instance: a view's frame callback under way as the destruction begins, or the view's last
call, calls the C library's exit(0), as a quit path run from a callback does. The exit goes on at once: it
does not wait for the destruction the exiting thread is itself inside, and which waits for that thread.

Each row is a process of its own. The destruction's waits are raised to two minutes (the test core's seam),
so that an exit that waits for the destruction it is inside stands out as a hang: from the moment the host
calls exit the process must end, with status 0, within a limit of its own far below that.

usage: exit_in_callback_host.py <test core library> <install folder> <proto folder> [row]
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, load_core, load_schema, workspace_on_air  # noqa: E402
from pyhost.testcore import declare_test_core  # noqa: E402
from pyhost.view import declare_view_calls, told_sink  # noqa: E402

SCREEN = "5d3a1c7e-2b4f-4e6a-8c9d-0000000000b1"
WIDTH, HEIGHT = 320, 180
ROWS = ("frame callback", "last call")
EXITING = "exiting now"
HELD_WAIT_MS = 120_000  # each wait of the destruction's
EXIT_LIMIT = 30 * PATIENCE  # from the host's exit to the process's end
START_LIMIT = 120 * PATIENCE  # the host's set-up, to its exit


def leave():
    print(EXITING, flush=True)
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.exit.argtypes = [ctypes.c_int]
    libc.exit(0)


def inner(library, install, proto_dir, row):
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    declare_test_core(core)
    declare_view_calls(core)
    core.tavtest_SetStopWaits(HELD_WAIT_MS, 5000)
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, install=install)
    instance = engine.instance
    if instance is None:
        return checks.report()
    frames = threading.Event()
    inside = threading.Event()  # a frame callback is under way and holds on
    armed = threading.Event()

    def on_frame():
        frames.set()
        if row == "frame callback" and armed.is_set():
            inside.set()
            # Long enough for the main thread to be inside tavDestroyInstance, which waits for this call.
            time.sleep(0.5)
            leave()

    def on_last():
        if row == "last call":
            leave()

    window = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
    record = told_sink(window, WIDTH, HEIGHT, on_frame, on_last)
    view = core.tavCreateRenderView(instance, 0, ctypes.addressof(record), None)
    expect("view", bool(view))
    if not (view and workspace_on_air(core, engine.host, instance, workspace_pb2, SCREEN, expect)):
        return checks.report()
    expect("sidebar screen", core.tavSetSidebarPreviewScreenID(instance, uuid.UUID(SCREEN).bytes_le) == 0)
    if not expect("the view presents", frames.wait(30 * PATIENCE)):
        return checks.report()
    if row == "frame callback":
        armed.set()
        if not expect("a frame callback holds on", inside.wait(30 * PATIENCE)):
            return checks.report()
    # The view is left to the instance: its last call comes inside this destruction.
    core.tavDestroyInstance(instance)
    expect("the process exits inside the destruction", False)
    return checks.report()


def run_row(argv, row):
    """The row's process: its status, or a text saying how it went wrong."""
    env = dict(os.environ)
    if sanitizer.PRELOADED:
        env["LD_PRELOAD"] = sanitizer.PRELOADED
    child = subprocess.Popen([sys.executable, *argv, row], env=env, stdout=subprocess.PIPE, text=True)
    exiting = threading.Event()

    def read():
        for line in child.stdout:
            sys.stdout.write(line)
            if line.strip() == EXITING:
                exiting.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        deadline = time.monotonic() + START_LIMIT
        while not exiting.is_set() and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if not exiting.is_set():
            child.wait(5)
            return f"no exit from the callback (status {child.poll()})"
        try:
            status = child.wait(EXIT_LIMIT)
        except subprocess.TimeoutExpired:
            return f"the exit still runs {EXIT_LIMIT} s after the host called it"
        return status
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        reader.join(5)


def main():
    if len(sys.argv) > 4:
        return inner(*sys.argv[1:5])
    checks = Checks(echo="FAIL:")
    for row in ROWS:
        outcome = run_row([os.path.abspath(__file__), *sys.argv[1:4]], row)
        print(f"{row}: {outcome}", flush=True)
        checks.expect(f"{row}: {outcome}", outcome == 0)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
