"""A Python host on the manual-clock core (on the real clock) with one audience screen on the virtual
display: `tavSetOnScreenStatsVisible`(1) puts the statistics line at the top left of the frames the audience
output presents, and (0) takes it off again. The presented pictures come through the virtual display's
present hook; nothing is on the screen, so any lit pixel there is the line.

The core is installed in a folder of links to the build's library folder (shaders, effects) and to the
build's misc.ark (the line's font): the build keeps misc.ark apart from the libraries.

usage: stats_switch_host.py <manual clock core library> <the core's library folder> <misc.ark> <proto folder>
"""
import ctypes
import os
import shutil
import sys
import threading
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import (SlideEngine, PATIENCE, goes_on_air, install_with_ark, load_core, load_schema,  # noqa: E402
                         one_screen_workspace)

MONITOR = "\\\\?\\DISPLAY#TAV0001#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"
SCREEN = "5b3e1d2c-6a4f-4e8b-9c7d-000000000301"
# Where the first line goes (it starts at (20, 10), one 16-pixel line), with a margin; and the corner the
# graphics vendor's name goes to (bottom left), which comes with it.
LINE = (18, 8, 700, 30)  # left, top, right, bottom
VENDOR = (0, 1030, 400, 1080)
PresentedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32,
                               ctypes.c_int32, ctypes.c_double, ctypes.c_int64)


class Presented:
    """Counts the lit pixels in the line's place, and outside it and the vendor's corner, of each picture the
    audience output presents."""

    def __init__(self):
        self.lock = threading.Condition()
        self.frames = []  # (lit in the line's place, lit elsewhere)
        self.hook = PresentedFn(self._presented)

    def _presented(self, user, title, rgba, width, height, render_time, offset):
        if not title.startswith(b"zeDVIOutputGL") or b"Overlay" in title or width < LINE[2] or height < LINE[3]:
            return
        picture = numpy.frombuffer(ctypes.string_at(rgba, width * height * 4), dtype=numpy.uint8)
        lit = numpy.any(picture.reshape(height, width, 4)[:, :, :3] > 0, axis=2)
        left, top, right, bottom = LINE
        inside = int(lit[top:bottom, left:right].sum())
        left, top, right, bottom = VENDOR
        elsewhere = int(lit.sum()) - inside - int(lit[top:bottom, left:right].sum())
        with self.lock:
            self.frames.append((inside, elsewhere))
            self.lock.notify_all()

    def wait(self, test, limit):
        """Waits for a picture presented from now on that passes `test`; gives it, or the last one seen."""
        deadline = time.monotonic() + limit
        with self.lock:
            start = len(self.frames)
            while True:
                for frame in self.frames[start:]:
                    if test(frame):
                        return True, frame
                start = len(self.frames)
                left = deadline - time.monotonic()
                if left <= 0:
                    return False, self.frames[-1] if self.frames else None
                self.lock.wait(left)


def main():
    library, libraries, ark, proto_dir = sys.argv[1:5]
    install = install_with_ark(libraries, ark)
    _, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    core.tavtest_SetPresentHook.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    core.tavSetOnScreenStatsVisible.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    core.tavShowOutputs.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    presented = Presented()
    core.tavtest_SetPresentHook(ctypes.cast(presented.hook, ctypes.c_void_p), None)
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, install=install)
    host, instance = engine.host, engine.instance
    if instance is None:
        return checks.report()
    workspace = one_screen_workspace(workspace_pb2, SCREEN, MONITOR)
    display = workspace.tav_screens[0].arrangement_single.screens[0].output_display
    display.type = display.TYPE_SCREEN
    data = workspace.SerializeToString()
    handle = core.tavAcquireTriggerHandle(instance)
    limit = 20 * PATIENCE
    if (expect("workspace", core.tavTriggerWorkspace(instance, handle, data, len(data), 0) == 0)
            and goes_on_air(core, host, instance, handle, "workspace", expect)
            and expect("outputs shown", core.tavShowOutputs(instance, 1) == 0)):
        dark, frame = presented.wait(lambda f: f == (0, 0), limit)
        expect(f"a dark audience picture before the switch (last: {frame})", dark)
        rows = [(1, lambda f: f[0] > 100 and f[1] == 0, "the line at the top left, nothing elsewhere"),
                (0, lambda f: f == (0, 0), "the line gone")]
        for visible, test, what in rows:
            expect(f"switch {visible} answered", core.tavSetOnScreenStatsVisible(instance, visible) == 0)
            seen, frame = presented.wait(test, limit)
            expect(f"after switch {visible}: {what} (lit in its place, elsewhere: {frame})", seen)
    core.tavtest_SetPresentHook(None, None)
    core.tavDestroyInstance(instance)
    shutil.rmtree(install, ignore_errors=True)  # links only
    if failures:
        print("logs:", host.logs[-30:])
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
