"""A windowless Python host making and destroying CYCLES instances of libTavCore.so one after another, each
used for SECONDS by eight host threads at once, as a host's UI, its preview pane and its device settings
do: each thread prerolls cues (slides, and media cues of an H.264 clip, whose players decode 1280x720
pictures) and puts them on air, reads the sidebar preview at 320x180 into the one buffer they share and
lists the devices of each kind. After each destruction the host runs its collector and malloc_trim(0) and
reads its resident memory.

Like a host that bounds what its many threads keep, it sets glibc's allocator up itself before it loads the
core (HOST_SETTINGS: blocks of 16 MiB and more mapped on their own, an arena's top above 32 MiB given back,
at most eight arenas); the instances leave those settings as they are. Left at glibc's defaults, its
mapping threshold rises to the size of the decoders' and the GL driver's pictures, which then come from
the arenas of the threads using them, one arena for each thread that found the others busy (up to eight a
core): their freed space stays resident as the tops of those arenas, which malloc_trim does not give back,
800 MB to 1.3 GB after each destruction on fifteen cores.

It fails when a destruction leaves more than KEPT_MB above the memory before the first instance, or when
the memory after each destruction rises by more than SLOPE_MB a cycle (a least-squares line over the cycles
from SETTLED on). Under a sanitizer the allocator's quarantine holds freed memory: two cycles run and their
figures are printed, not held to the bounds.

usage: host_threads_cycles_host.py <core library> <proto folder> [cycles] [seconds]
"""
import ctypes
import gc
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "triggering", "engine"))
from pyhost import sanitizer, scratch  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.view import open_view, sink  # noqa: E402
from pyhost.core import SlideEngine, add_slide, load_core, load_schema, close, shows_one_screen  # noqa: E402
from media_host import make_clip, media_cue  # noqa: E402

SCREEN = "5d2e8a1c-3f4b-4e6d-9a7b-000000000101"
CLIP_ID = "5d2e8a1c-3f4b-4e6d-9a7b-0000000000f1"
CUE, SLIDE = "5d2e8a1c-3f4b-4e6d-9a7b-0000001c%04x", "5d2e8a1c-3f4b-4e6d-9a7b-0000001b%04x"
HOST_THREADS, WIDTH, HEIGHT = 8, 320, 180
CUES = 32  # half of them slides, half the media cue
DEVICE_KINDS = (0, 1, 3)
SETTLED = 4
# Measured here: 100 to 200 MB left by each destruction (the libraries' pages, Mesa's screen, the
# process-wide threads, the arenas' tops), a slope of 1.6 to 2 MB a cycle over 24 cycles.
KEPT_MB = 420
# The figure after a destruction swings by some 30 MB from cycle to cycle with nothing kept: over the
# cycles from SETTLED on a kept pool's rise stands out of that.
SLOPE_MB = 5
CYCLES = 24

LIBC = ctypes.CDLL("libc.so.6")
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD, M_ARENA_MAX = -1, -3, -8
HOST_SETTINGS = ((M_MMAP_THRESHOLD, 16 << 20), (M_TRIM_THRESHOLD, 32 << 20), (M_ARENA_MAX, 8))
DeviceFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


def resident_mb():
    """The resident memory once the host's garbage is gone and the allocator has given back what it can."""
    gc.collect()
    LIBC.malloc_trim(0)
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def slope(values):
    """The least-squares rise per step of `values`."""
    n = len(values)
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    return (sum((x - mean_x) * (y - mean_y) for x, y in enumerate(values)) /
            sum((x - mean_x) ** 2 for x in range(n)))


def cue_list(cue_pb2, clip):
    """The cues' bytes: slides without elements and the media cue, by turns."""
    media = media_cue(cue_pb2, CLIP_ID, clip, "video", 0.0).SerializeToString()
    cues = []
    for n in range(CUES):
        if n % 2:
            cues.append(media)
            continue
        cue = cue_pb2.Cue()
        cue.uuid.string = CUE % n
        add_slide(cue, SLIDE % n)
        cues.append(cue.SerializeToString())
    return cues


class Calls:
    """What the host threads' calls gave, counted."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def note(self, what, ok):
        with self.lock:
            key = (what, ok)
            self.counts[key] = self.counts.get(key, 0) + 1

    def count(self, what, ok=True):
        return self.counts.get((what, ok), 0)


def use(core, instance, cues, seconds, expect):
    """HOST_THREADS threads calling at once for `seconds`; the previews written into one buffer."""
    picture = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
    target = sink(picture, WIDTH, HEIGHT)
    listed = DeviceFn(lambda _record, _user: None)
    calls = Calls()
    start = threading.Barrier(HOST_THREADS)

    def host_thread(index):
        start.wait()
        end = time.monotonic() + seconds
        n = index
        while time.monotonic() < end:
            data = cues[n % len(cues)]
            n += HOST_THREADS
            handle = core.tavAcquireTriggerHandle(instance)
            prerolled = core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0
            calls.note("preroll", prerolled)
            if prerolled:
                calls.note("activate", core.tavTriggerActivateWithHandle(instance, handle) == 0)
            calls.note("preview", core.tavRenderPreview(instance, 0, ctypes.addressof(target), WIDTH, HEIGHT) == 0)
            for kind in DEVICE_KINDS:
                calls.note("devices", core.tavEnumerateDevices(instance, kind, None, listed) == 0)
            time.sleep(0.01)

    running = [threading.Thread(target=host_thread, args=(i,)) for i in range(HOST_THREADS)]
    for thread in running:
        thread.start()
    for thread in running:
        thread.join()
    for what in ("preroll", "activate", "preview", "devices"):
        failed, went = calls.count(what, False), calls.count(what)
        expect(f"{what} calls that failed: {failed} of {failed + went}", failed == 0 and went > 0)
    return calls


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cycles = int(sys.argv[3]) if len(sys.argv) > 3 else 2 if sanitizer.SANITIZED else CYCLES
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 3.0
    # A sanitizer's allocator stands in for glibc's and takes no settings.
    for option, value in HOST_SETTINGS if not sanitizer.SANITIZED else ():
        if LIBC.mallopt(option, value) != 1:
            print(f"FAIL: mallopt({option}, {value}) refused")
            return 1
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    core.tavRenderPreview.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                      ctypes.c_int32]
    core.tavEnumerateDevices.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, DeviceFn]
    checks = Checks(echo="FAIL:")
    cues = cue_list(cue_pb2, make_clip(scratch.folder()))
    before = resident_mb()
    after = []
    for n in range(cycles):
        expect = (lambda what, ok, n=n: checks.expect(f"cycle {n + 1}: {what}", ok))
        engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
        if engine.instance is None:
            break
        view = open_view(core, engine.instance, WIDTH, HEIGHT, expect)
        calls = None
        if shows_one_screen(core, engine.host, engine.instance, view, workspace_pb2, SCREEN, expect):
            calls = use(core, engine.instance, cues, seconds, expect)
            # The instance still answers after the threads' load: a frame of the view comes.
            expect("a frame presented after the host threads' calls", view.presented_from_now() is not None)
        close(core, engine.instance, view, expect)
        del engine, view
        after.append(resident_mb())
        activated = calls.count("activate") if calls else 0
        print(f"cycle {n + 1}: {activated} cues put on air, {after[-1]:.0f} MB after destroy "
              f"({after[-1] - before:+.0f} MB)", flush=True)
        if not sanitizer.SANITIZED:
            checks.expect(f"cycle {n + 1}: the destruction leaves {after[-1] - before:.0f} MB, bound {KEPT_MB} MB",
                          after[-1] - before <= KEPT_MB)
    print(f"before the first instance {before:.0f} MB")
    if len(after) > SETTLED:
        rise = slope(after[SETTLED - 1:])
        print(f"after each destruction from cycle {SETTLED} on: {rise:+.1f} MB a cycle (bound {SLOPE_MB} MB)")
        if not sanitizer.SANITIZED:
            checks.expect(f"memory after each destruction rises {rise:.1f} MB a cycle, bound {SLOPE_MB} MB",
                          rise <= SLOPE_MB)
    if sanitizer.SANITIZED:
        print("under a sanitizer: the figures are not held to the bounds")
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
