"""A windowless host written in Python sends workspaces whose one screen's sizes are past the largest
texture of the engine's device (a host's uninitialised double, a stored workspace's garbage): 46341 x
46341 first, whose refusal names the device's limit (Mesa's GL_MAX_TEXTURE_SIZE, as a context of the
host's own reads it); then a side one below the limit (wide), at it and one past it, each way; infinite and
1e30 sides; an output mode past the limit (one at it is taken, and has the engine draw each layer 16384
pixels across: gigabytes, so it is left to the unit tests); and sides that are no number or negative, which
are no size and go on air as ever. A refused workspace is logged with its size and the limit, its operation
tells the host it failed (4 after 0, never ready or applied), and so does the same workspace sent
again (as a host that retries the operator's "apply" does), and the screen on air before it stays
in the sidebar preview (a red slide fills a wide screen's preview, a square screen's only its middle band:
the frames presented tell the two apart); after each row a sane workspace of the other shape goes on air
(state 2) and is presented. The process's resident memory never passes MEMORY_MB (the engine's
textures of the 46341 screen took 4.9 GB within a second).

usage: workspace_sizes_host.py <core library> <proto folder>
"""
import ctypes
import os
import re
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (first: the sanitizer's preload is read there)
from pyhost import egl as egl_lib  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, SlideEngine, load_core, load_schema, one_screen_workspace, preroll,  # noqa: E402
                         red_rectangle_cue)
from pyhost.view import open_view  # noqa: E402

# An instance with a presented workspace keeps about 430 MB, and some 330 MB more once a dozen screens of
# other sizes came and went (the pictures the engine keeps); one texture of the device's largest (16384 x
# 16384 RGBA) is 1 GB. A sanitizer's runtime keeps more of everything.
MEMORY_MB = 4000 if sanitizer.SANITIZED else 1500
WIDTH, HEIGHT = 64, 36
# The sane screens, and whether the top and the middle of their preview are red with the slide on air.
WIDE, SQUARE = (1920, 1080), (1080, 1080)
SHAPES = {WIDE: (True, True), SQUARE: (False, True)}
SCREEN_OUTPUT = 1  # an output display of type screen: its mode is the engine's display size
GL_MAX_TEXTURE_SIZE = 0x0D33
REFUSAL = re.compile(r"The workspace is refused: .* of (\S+) x (\S+) is larger than the largest texture of the "
                     r"device \((\d+)\)")


def resident_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def drivers_limit():
    """GL_MAX_TEXTURE_SIZE as Mesa tells a desktop GL context of the host's own, made and let go on a
    thread of its own before the engine starts."""
    found = []

    def ask():
        egl = egl_lib.library()
        egl.eglDestroySurface.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        display = egl_lib.surfaceless_display(egl)
        config = egl_lib.pbuffer_config(egl, display, egl_lib.OPENGL_BIT)
        size = egl_lib.attributes([egl_lib.WIDTH, 4, egl_lib.HEIGHT, 4])
        surface = egl.eglCreatePbufferSurface(display, config, size)
        egl.eglBindAPI(egl_lib.OPENGL_API)
        context = egl.eglCreateContext(display, config, None, egl_lib.attributes([]))
        if surface and context and egl.eglMakeCurrent(display, surface, surface, context):
            get = egl_lib.gl_calls(egl, [("glGetIntegerv", None, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)])])
            value = ctypes.c_int32()
            get["glGetIntegerv"](GL_MAX_TEXTURE_SIZE, ctypes.byref(value))
            found.append(value.value)
            egl.eglMakeCurrent(display, None, None, None)
        if context:
            egl.eglDestroyContext(display, context)
        if surface:
            egl.eglDestroySurface(display, surface)
        egl.eglReleaseThread()

    thread = threading.Thread(target=ask)
    thread.start()
    thread.join()
    return found[0] if found else None


def guard_memory():
    """Ends the process as soon as its resident memory passes the bound: a workspace taken as it is would
    have it grow by gigabytes within a second, past what the machine can spare."""
    while True:
        if resident_kb("VmRSS") > MEMORY_MB * 1024:
            print(f"FAIL: the resident memory passed {MEMORY_MB} MB ({resident_kb('VmRSS') // 1024} MB)", flush=True)
            os._exit(1)
        time.sleep(0.01)


def workspace(workspace_pb2, width, height, mode=(1920, 1080), output_type=0):
    """One audience screen of width x height on the output "python-output", of a UUID of its own; gives the
    workspace and the UUID."""
    screen_uuid = str(uuid.uuid4())
    message = one_screen_workspace(workspace_pb2, screen_uuid, "python-output")
    physical = message.tav_screens[0].arrangement_single.screens[0]
    physical.bounds.size.width, physical.bounds.size.height = width, height
    physical.output_display.mode.width, physical.output_display.mode.height = mode
    physical.output_display.type = output_type
    return message, screen_uuid


def red(picture, row):
    at = (row * WIDTH + WIDTH // 2) * 4
    blue, green, red_level = picture[at:at + 3]
    return red_level > 200 and green < 60 and blue < 60


class Session:
    def __init__(self, core, engine, view, workspace_pb2, expect):
        self.core, self.engine, self.view, self.workspace_pb2, self.expect = core, engine, view, workspace_pb2, expect
        self.shape = None  # the sane screen last put on air

    def send(self, what, message, refused=False):
        """Triggers the workspace and, as a host does, puts it on air once it is ready; the log lines the
        core wrote meanwhile. A workspace the engine refuses must fail as an operation that could not run
        does: built (0), then failed (4), never ready (1) or applied (2), so that the host does not tell the
        operator the settings were applied."""
        host = self.engine.host
        with host.lock:
            seen = len(host.logs)
        data = message.SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.engine.instance)
        self.expect(f"{what}: triggered",
                    self.core.tavTriggerWorkspace(self.engine.instance, handle, data, len(data), 0) == 0)
        if refused:
            self.expect(f"{what}: the operation failed (state 4)", host.wait_for(("op", handle, 4), 20 * PATIENCE))
            with host.lock:
                states = [event[2] for event in host.heard if event[:2] == ("op", handle)]
            # The engine tells 4 again as it destroys the operation.
            self.expect(f"{what}: told built, then failed, and nothing else ({states})",
                        states[:2] == [0, 4] and set(states[1:]) == {4})
        else:
            self.engine.goes_on_air(handle, what)
        with host.lock:
            return host.logs[seen:]

    def looks(self, picture):
        """Whether the top and the middle of the preview are red."""
        return red(picture, 1), red(picture, HEIGHT // 2)

    def shows(self, what, shape, wait):
        """Whether the view presents the sidebar preview of a screen of that shape: at once, or within a
        bound when `wait` (a new workspace's first frames may still show the one before)."""
        want = SHAPES[shape]
        deadline = time.monotonic() + 20 * PATIENCE
        while True:
            picture = self.view.presented_from_now(20 * PATIENCE)
            if not self.expect(f"{what}: a frame presented", picture is not None):
                return False
            got = self.looks(picture)
            if got == want or not wait or time.monotonic() > deadline:
                return self.expect(f"{what}: the preview of a {shape[0]} x {shape[1]} screen (red at the top "
                                   f"and the middle: {got}, want {want})", got == want)

    def sane(self, what, shape, presented=True):
        """A screen of that shape on air, in the sidebar preview and (when `presented`) presented."""
        message, screen_uuid = workspace(self.workspace_pb2, *shape)
        lines = self.send(what, message)
        self.shape = shape
        return (self.expect(f"{what}: taken ({lines})", not any(REFUSAL.search(line) for line in lines)) and
                self.expect(f"{what}: in the sidebar", self.view.show_screen(screen_uuid)) and
                (not presented or self.shows(what, shape, True)))


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2 as flags_pb2  # noqa: E402  (made by load_schema)
    threading.Thread(target=guard_memory, daemon=True).start()
    mesa_limit = drivers_limit()
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    core = load_core(library)
    engine = SlideEngine(core, library, flags_pb2, expect)
    if engine.instance is None:
        return checks.report()
    view = open_view(core, engine.instance, WIDTH, HEIGHT, expect)
    session = Session(core, engine, view, workspace_pb2, expect)
    if not (session.sane("the first workspace", SQUARE, presented=False) and
            engine.goes_on_air(preroll(core, engine.instance, red_rectangle_cue(cue_pb2, 1920, 1080), "slide",
                                       expect), "slide") and
            session.shows("the slide", SQUARE, True)):
        core.tavDestroyInstance(engine.instance)
        return checks.report()

    def refused(what, lines, width, height):
        """The device's limit the refusal among the lines names, or None (noted) when none names the size."""
        found = [REFUSAL.search(line) for line in lines]
        found = [m for m in found if m]
        if not expect(f"{what}: refused with its size ({lines})", len(found) == 1 and
                      (found[0].group(1), found[0].group(2)) == (width, height)):
            return None
        # The screen on air before stays: the sidebar preview shows it.
        session.shows(f"{what}: the screen before", session.shape, False)
        return int(found[0].group(3))

    huge = workspace(workspace_pb2, 46341, 46341)[0]
    lines = session.send("46341 x 46341", huge, refused=True)
    limit = refused("46341 x 46341", lines, "46341", "46341")
    if limit is None:
        core.tavDestroyInstance(engine.instance)
        return checks.report()
    # The same workspace sent again, as a host that retries the operator's "apply" does, is refused again:
    # the engine never stored it, so it is no unchanged workspace (answered 2 without an operation).
    lines = session.send("46341 x 46341 sent again", huge, refused=True)
    expect("46341 x 46341 sent again: the same limit",
           refused("46341 x 46341 sent again", lines, "46341", "46341") == limit)
    print("the device's largest texture:", limit)
    expect(f"the limit told ({limit}) is the driver's ({mesa_limit})", limit == mesa_limit)
    nan, inf = float("nan"), float("inf")
    # (what, width, height, output mode and type, the size the refusal names or None when taken)
    rows = [
        ("below the limit wide", limit - 1, 64, None, None),
        ("at the limit wide", limit, 64, None, None),
        ("past the limit wide", limit + 1, 64, None, (str(limit + 1), "64")),
        ("at the limit high", 64, limit, None, None),
        ("past the limit high", 64, limit + 1, None, ("64", str(limit + 1))),
        ("infinite", inf, inf, None, ("inf", "inf")),
        ("1e30", 1e30, 1e30, None, ("1e+30", "1e+30")),
        ("an output mode past the limit", 1920, 1080, (limit + 1, 1080), (str(limit + 1), "1080")),
        ("no number", nan, nan, None, None),
        ("negative", -1920, -1080, None, None),
    ]
    for n, (what, width, height, mode, refusal) in enumerate(rows):
        message = workspace(workspace_pb2, width, height, *((mode, SCREEN_OUTPUT) if mode else ()))[0]
        lines = session.send(what, message, refused=refusal is not None)
        if refusal:
            expect(f"{what}: the same limit", refused(what, lines, *refusal) == limit)
            again = f"{what}, sent again"
            lines = session.send(again, message, refused=True)
            expect(f"{again}: the same limit", refused(again, lines, *refusal) == limit)
        else:
            expect(f"{what}: taken ({lines})", not any(REFUSAL.search(line) for line in lines))
        # The next sane workspace goes on air after it, whichever way it went: of the other shape each time.
        session.sane(f"after {what}", (WIDE, SQUARE)[n % 2])
        print(f"after {what}: {resident_kb('VmRSS') // 1024} MB", flush=True)
    print(f"the highest resident memory: {resident_kb('VmHWM') // 1024} MB")
    expect(f"the highest resident memory stays under {MEMORY_MB} MB", resident_kb("VmHWM") < MEMORY_MB * 1024)
    expect("view destroyed", view.close())
    core.tavDestroyInstance(engine.instance)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
