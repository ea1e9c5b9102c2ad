"""A Python host on the manual-clock core (on the real clock) with one audience screen on the virtual display,
a slide on air (a red square at its top left) and the screen in the sidebar view: the operator changes the
screen's settings while the show runs, and each field a later workspace changes (the background colour,
whether it is used, the screen's canvas size, the part of its output it shows) must reach the picture the
output presents, the sidebar preview and a recording of the screen (tavStartScreenCapture, read by ffmpeg)
as the same field does in the first workspace. The host's screen UUID is written in upper case, as a host
on another platform's UUID type writes it: the engine found the screen's colour by the lower-case text, so
that a later workspace's colour never showed; and a recording kept the place and size its screen had when it
started.

For each row the host first makes an instance whose first workspace is the row's and notes what its output
and its preview show at a few points; then one instance takes the rows as later workspaces in turn while a
recording runs, and each must show the same. The recording must hold the rows' pictures in their order, as
the sidebar preview shows them.

usage: workspace_fields_host.py <manual clock core library> <the core's library folder> <proto folder>
"""
import ctypes
import glob
import itertools
import os
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, SlideEngine, load_core, load_schema, one_screen_workspace, preroll,  # noqa: E402
                         red_rectangle_cue)
from pyhost.view import open_view  # noqa: E402
from capture_host import CAPTURE_STATUS, Statuses, recording_folder, screen_recording_request  # noqa: E402

MONITOR = "\\\\?\\DISPLAY#TAV0001#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"
OUTPUT = (1920, 1080)  # the virtual display's mode
SCREEN = "5B3E1D2C-6A4F-4E8B-9C7D-0000000003F1"
STREAM = "5b3e1d2c-6a4f-4e8b-9c7d-0000000003f2"
VIEW = (96, 54)
RECORDING = (320, 180)
# Where the pictures are read, as fractions of their width and height: the middle (the background), the
# top left (the slide's red square on a wide canvas, the background above the slide on a square one), the
# left and right of the middle row (a screen shown on the right half of its output leaves the left black)
# and a point of the red square on every canvas (SLIDE: the preview shows the slide).
POINTS = ((0.5, 0.5), (0.05, 0.08), (0.25, 0.5), (0.75, 0.5), (0.05, 0.3))
SLIDE = 4
GREEN, RED, BLUE = (0, 120, 40), (200, 30, 10), (10, 10, 200)
# (what, background colour, whether it is used, canvas size, the part of the output: x and width)
ROWS = [
    ("a background colour", GREEN, True, (1920, 1080), (0, 1)),
    ("another colour", RED, True, (1920, 1080), (0, 1)),
    ("the colour not used", RED, False, (1920, 1080), (0, 1)),
    ("a third colour used", BLUE, True, (1920, 1080), (0, 1)),
    ("a square canvas", GREEN, True, (1080, 1080), (0, 1)),
    ("the right half of the output", RED, True, (1920, 1080), (0.5, 0.5)),
]
# Levels a colour may differ by: through the recording's 4:2:0 picture; elsewhere the same pipeline draws it.
RECORDED_SLACK, DRAWN_SLACK = 14, 2
PresentedFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32,
                               ctypes.c_int32, ctypes.c_double, ctypes.c_int64)


class Presented:
    """The points of each picture the audience output presents (RGB), counted."""

    def __init__(self):
        self.lock = threading.Condition()
        self.count, self.last = 0, None
        self.hook = PresentedFn(self._presented)

    def _presented(self, user, title, rgba, width, height, render_time, offset):
        if not title.startswith(b"zeDVIOutputGL") or b"Overlay" in title or (width, height) != OUTPUT:
            return
        read = []
        for x, y in POINTS:
            at = (int(y * height) * width + int(x * width)) * 4
            read.append(tuple(ctypes.string_at(rgba + at, 3)))
        with self.lock:
            self.count += 1
            self.last = tuple(read)
            self.lock.notify_all()

    def next(self, limit):
        """The points of the second picture presented from now (the first may have begun before), or None."""
        deadline = time.monotonic() + limit
        with self.lock:
            seen = self.count
            while self.count < seen + 2:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.last


def preview_points(view, limit):
    picture = view.presented_from_now(limit)
    if picture is None:
        return None
    width, height = VIEW
    points = []
    for x, y in POINTS:
        at = (int(y * height) * width + int(x * width)) * 4
        blue, green, red = picture[at:at + 3]
        points.append((red, green, blue))
    return tuple(points)


def near(a, b, slack):
    return a is not None and b is not None and all(abs(p - q) <= slack for p, q in zip(a, b))


def near_points(a, b, slack):
    return a is not None and b is not None and all(near(p, q, slack) for p, q in zip(a, b))


def workspace(workspace_pb2, row):
    what, colour, used, canvas, part = row
    message = one_screen_workspace(workspace_pb2, SCREEN, MONITOR)
    screen = message.tav_screens[0]
    screen.background_color_enabled = used
    screen.background_color.red, screen.background_color.green, screen.background_color.blue = (
        c / 255 for c in colour)
    screen.background_color.alpha = 1
    physical = screen.arrangement_single.screens[0]
    physical.bounds.size.width, physical.bounds.size.height = canvas
    physical.subscreen_unit_rect.origin.x, physical.subscreen_unit_rect.size.width = part
    display = physical.output_display
    display.type = display.TYPE_SCREEN
    display.mode.width, display.mode.height = OUTPUT
    return message


class Show:
    """An instance with the sidebar view on the screen, and the row's workspaces sent to it as a host does."""

    def __init__(self, core, library, install, schema, expect, pointers=()):
        self.core, self.expect = core, expect
        self.cue_pb2, self.workspace_pb2, flags_pb2 = schema
        self.engine = SlideEngine(core, library, flags_pb2, expect, install=install, pointers=pointers)
        self.view = open_view(core, self.engine.instance, *VIEW, expect) if self.engine.instance else None
        self.first = True

    def send(self, row):
        """The row's workspace on air; the first one's screen in the sidebar and its outputs shown."""
        data = workspace(self.workspace_pb2, row).SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.engine.instance)
        if not (self.expect(f"{row[0]}: triggered", self.core.tavTriggerWorkspace(
                self.engine.instance, handle, data, len(data), 0) == 0) and self.engine.goes_on_air(handle, row[0])):
            return False
        first, self.first = self.first, False
        return not first or (self.expect("the sidebar shows the screen", self.view.show_screen(SCREEN)) and
                             self.expect("outputs shown", self.core.tavShowOutputs(self.engine.instance, 1) == 0))

    def slide(self):
        cue = red_rectangle_cue(self.cue_pb2, 400, 400)
        return self.engine.goes_on_air(preroll(self.core, self.engine.instance, cue, "the slide", self.expect),
                                       "the slide")

    def close(self):
        if self.view:
            self.expect("view destroyed", self.view.close())
        self.core.tavDestroyInstance(self.engine.instance)


def settled(presented, view, want=None):
    """What the output and the preview show once the preview shows the slide and both pictures hold still
    (two alike in a row), or, given `want`, once they show it; within a bound, else the last seen."""
    deadline = time.monotonic() + 20 * PATIENCE
    before = None
    while True:
        now = (presented.next(10 * PATIENCE), preview_points(view, 10 * PATIENCE))
        if want is not None:
            if near_points(now[0], want[0], DRAWN_SLACK) and near_points(now[1], want[1], DRAWN_SLACK):
                return now
        elif now == before and None not in now and near(now[1][SLIDE], (255, 0, 0), DRAWN_SLACK):
            return now
        if time.monotonic() > deadline:
            return now
        before = now


def start_recording(core, instance, tavCore_pb2, recording_pb2, folder, captures, expect):
    data = screen_recording_request(tavCore_pb2, recording_pb2, STREAM, SCREEN, folder, RECORDING,
                                    2_000_000).SerializeToString()
    error = ctypes.c_int32(7)
    return (expect("capture started", core.tavStartScreenCapture(instance, data, len(data), ctypes.byref(error)) == 0)
            and expect(f"no engine error ({error.value})", error.value == 0)
            and expect("the capture runs", captures.wait(lambda h: h[1] == 1, 30 * PATIENCE)))


def recorded_points(path):
    """The points (RGB) of each frame ffmpeg decodes, with the engine's matrix (BT.709, limited range)."""
    width, height = VIEW
    shown = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf",
                            f"scale={width}:{height}:in_color_matrix=bt709:in_range=tv:"
                            "flags=accurate_rnd+full_chroma_int", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"],
                           capture_output=True, check=True).stdout
    size = width * height * 3
    frames = []
    for at in range(0, len(shown) - size + 1, size):
        frame = shown[at:at + size]
        frames.append(tuple(tuple(frame[(int(y * height) * width + int(x * width)) * 3:][:3]) for x, y in POINTS))
    return frames


def holds_in_order(recorded, wanted):
    """Whether each wanted picture is recorded, in the order wanted, the next found after the one before."""
    at = 0
    for points in wanted:
        while at < len(recorded) and not near_points(recorded[at], points, RECORDED_SLACK):
            at += 1
        if at == len(recorded):
            return False
    return True


def main():
    library, install, proto_dir = sys.argv[1:4]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2)
    core = load_core(library)
    core.tavtest_SetPresentHook.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    core.tavStartScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                           ctypes.POINTER(ctypes.c_int32)]
    core.tavStopScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    core.tavShowOutputs.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    folder = recording_folder()
    if not expect("a volume that passes the disk rule", folder is not None):
        return checks.report()
    presented = Presented()
    core.tavtest_SetPresentHook(ctypes.cast(presented.hook, ctypes.c_void_p), None)

    # What each row shows as the first workspace of an instance.
    firsts = []
    for row in ROWS:
        show = Show(core, library, install, schema, expect)
        if not (show.view and show.send(row) and show.slide()):
            show.close()
            return checks.report()
        firsts.append(settled(presented, show.view))
        print(f"{row[0]} first: output {firsts[-1][0]}, preview {firsts[-1][1]}", flush=True)
        show.close()
    output, preview = firsts[0]
    expect(f"the first workspace's colour shows ({firsts[0]})",
           near(output[0], GREEN, DRAWN_SLACK) and near(preview[0], GREEN, DRAWN_SLACK))

    # The same rows as later workspaces of one show, recorded.
    captures = Statuses()
    show = Show(core, library, install, schema, expect, pointers=((CAPTURE_STATUS, captures.callback),))
    recorded = False
    if show.view and show.send(ROWS[0]) and show.slide():
        recorded = start_recording(core, show.engine.instance, tavCore_pb2, recording_pb2, folder, captures, expect)
        for row, first in zip(ROWS, firsts):
            if row is not ROWS[0] and not show.send(row):
                break
            got = settled(presented, show.view, first)
            expect(f"{row[0]}: the output shows what the first workspace's does ({got[0]}, want {first[0]})",
                   near_points(got[0], first[0], DRAWN_SLACK))
            expect(f"{row[0]}: the preview shows what the first workspace's does ({got[1]}, want {first[1]})",
                   near_points(got[1], first[1], DRAWN_SLACK))
            # A second of it recorded.
            time.sleep(1)
        if recorded:
            expect("capture stopped", core.tavStopScreenCapture(show.engine.instance, uuid.UUID(STREAM).bytes_le) == 0)
            expect("the capture reports its stop", captures.wait(lambda h: h[1] == 0, 30 * PATIENCE))
    show.close()
    core.tavtest_SetPresentHook(None, None)

    files = glob.glob(os.path.join(folder, "*.mp4"))
    if recorded and expect(f"one recording ({os.listdir(folder)})", len(files) == 1):
        # The recording shows the screen as the sidebar preview does.
        recorded = recorded_points(files[0])
        wanted = [points for points, _ in itertools.groupby(first[1] for first in firsts)]
        seen = [points for points, _ in itertools.groupby(recorded)]
        expect(f"the recording holds the rows' pictures in their order ({wanted}; recorded {seen[:40]})",
               holds_in_order(recorded, wanted))
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
