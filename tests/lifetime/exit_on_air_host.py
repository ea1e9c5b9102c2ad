"""A host written in Python whose quit path calls the C library's exit(0) with its instance alive: a workspace
on air, a 720 x 405 view presenting, and a looping 1080p30 Matroska background (made by ffmpeg) on air for a
second. Every process must end with status 0: no signal, no heap corruption glibc aborts on.

The exit stops the engine's threads before the GL libraries' exit-time destructors run; a view's thread that
is only told to stop ends (its context, EGL's state for the thread) beside those destructors, which free the
same state and take the driver down under it. That comes rarely (a few processes in a thousand beside busy
ones): the processes here run two at a time beside two busy loops, so that a build that lets it happen is
seen now and then. `exit_host view` (lifetime_tests) holds a view's thread past the exit every time.

usage: exit_on_air_host.py <core library> <proto folder>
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
sys.path.insert(0, os.path.join(HERE, "..", "tavcore", "triggering", "engine"))
from pyhost import sanitizer, scratch  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, load_core, load_schema, preroll, shows_one_screen  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from media_host import looping_background_cue  # noqa: E402

SCREEN = "4e2b6d8f-1a3c-4b5d-9e7f-0000000000c1"
MEDIA = "4e2b6d8f-1a3c-4b5d-9e7f-0000000000e1"
CLIP_SECONDS = 2.0
PROCESSES = 8  # two at a time beside busy processes
LIMIT = 120 * PATIENCE  # a process's hang guard


def make_clip(folder):
    clip = os.path.join(folder, "background.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    f"testsrc2=size=1920x1080:rate=30:duration={CLIP_SECONDS}", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", clip], check=True)
    return clip


def inner(library, proto_dir, clip):
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    instance = engine.instance
    if instance is None:
        return checks.report()
    view = open_view(core, instance, 720, 405, expect)
    if not shows_one_screen(core, engine.host, instance, view, workspace_pb2, SCREEN, expect):
        return checks.report()
    cue = looping_background_cue(cue_pb2, MEDIA, clip, CLIP_SECONDS)
    if not engine.goes_on_air(preroll(core, instance, cue, "background", expect), "background"):
        return checks.report()
    time.sleep(1.0)
    if checks.failures:
        return checks.report()
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.exit.argtypes = [ctypes.c_int]
    libc.exit(0)


def run(argv):
    """One process: its status, or "a hang"."""
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
    if sanitizer.PRELOADED:
        env["LD_PRELOAD"] = sanitizer.PRELOADED
    try:
        return subprocess.run([sys.executable, *argv], env=env, timeout=LIMIT).returncode
    except subprocess.TimeoutExpired:
        return "a hang"


def main():
    if sys.argv[1:2] == ["--inner"]:
        return inner(*sys.argv[2:5])
    library, proto_dir = sys.argv[1:3]
    checks = Checks(echo="FAIL:")
    clip = make_clip(scratch.folder())
    argv = [os.path.abspath(__file__), "--inner", library, proto_dir, clip]
    load = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(2)]
    try:
        for pair in range(0, PROCESSES, 2):
            outcomes = [None, None]

            def one(i):
                outcomes[i] = run(argv)

            threads = [threading.Thread(target=one, args=(i,)) for i in range(2)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            for i, outcome in enumerate(outcomes, pair + 1):
                print(f"process {i}: {outcome}", flush=True)
                checks.expect(f"process {i}: ended with {outcome}", outcome == 0)
    finally:
        for process in load:
            process.kill()
            process.wait()
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
