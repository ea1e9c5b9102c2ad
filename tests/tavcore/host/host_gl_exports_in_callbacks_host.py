"""A host that, inside a callback the engine makes on one of its own threads with the engine's GL context
current, makes a GLES context of its own current (as a host that uploads each frame into a texture of its
own does) and calls exports before it lets its context go, written in Python over the exports and libEGL.
Per row, one export (or a pair) called with the host's context current, after which the thread must have
the host's binding again (its API, display, draw and read surfaces and context), the host's texture must
read back what it uploaded, and a glDeleteTextures of the host's own texture names must reach only the
host's objects. The rows that call back into the host check the host's binding at each callback too, and
one calls an export again from inside that callback (callback, export, callback, export). The chain rows
nest deeper (8, 9, 10 and 15 levels): each level's callback binds a context of its own and calls the
transitions again, finding at each of its callbacks the binding of the level that called it and getting its
own back after its export.

Per case, the callback the rows run in:

- "frame": the view's frame-written callback (the view's thread);
- "log": the log callback on the engine's "Virtual Monitor" thread (a line logged with a context current).

The show goes on after the rows: every frame callback finds the binding the first one found (the engine's),
the cue a row prerolled is ready, the next cue goes on air and the view's preview and frames show its
colour, and the engine logs no failed binding.

Each case runs in a process of its own under a time-out of its own (a hang or an abort is seen as such).

usage: host_gl_exports_in_callbacks_host.py <core library> <proto folder> [case]
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import egl as egl_lib  # noqa: E402
from pyhost.checks import exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, Host, colour_slide_cue, create_instance, engine_case_main,  # noqa: E402
                         slide_engine_record, trigger_workspace)
from pyhost.view import PreviewView, middle_colour, shows, sink  # noqa: E402

SCREEN = "7c1d9e2a-4b3f-4a6d-8e5c-000000000401"
CASE_LIMIT_S = 120 * PATIENCE
WAIT_S = 20 * PATIENCE
WIDTH, HEIGHT = 64, 36
RED, BLUE = ((1, 0, 0), 0xFF0000), ((0, 0, 1), 0x0000FF)
GREEN = (0, 1, 0)  # the cue a row prerolls, never put on air
READY, ACTIVE = 1, 2  # operation states
# As many texture names as the host deletes after each export: names the engine's share group uses too.
HOST_TEXTURES = 32
MONITOR_THREAD = "Virtual Monitor"
# 15 is the deepest chain the core calls back: it makes no call into a host nested deeper than 16, the frame
# or log callback the rows run in being the first.
CHAIN_DEPTHS = (8, 9, 10, 15)
VIEW_LOCATION = 2  # the video input bin's

GL_RGBA, GL_UNSIGNED_BYTE, GL_TEXTURE_2D = 0x1908, 0x1401, 0x0DE1
GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_COMPLETE, GL_PACK_ALIGNMENT = 0x8D40, 0x8CE0, 0x8CD5, 0x0D05

MessageFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
SnapshotFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)


def declare(core):
    core.tavEnumerateAvailableTransitions.argtypes = [ctypes.c_void_p, ctypes.c_void_p, MessageFn]
    core.tavGetPreviewSnapshot.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                           ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, SnapshotFn]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]


def thread_name():
    try:
        with open(f"/proc/self/task/{threading.get_native_id()}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


class HostGL:
    """The host's EGL display and, per thread it draws on, a pixel buffer and a GLES context of its own."""

    def __init__(self):
        egl = self.egl = egl_lib.library()
        self.display = egl_lib.surfaceless_display(egl)
        self.config = egl_lib.pbuffer_config(egl, self.display, egl_lib.OPENGL_ES2_BIT)
        p = ctypes.c_void_p
        names = ctypes.POINTER(ctypes.c_uint32)
        self.gl = egl_lib.gl_calls(egl, (
            ("glGenTextures", None, [ctypes.c_int32, names]),
            ("glDeleteTextures", None, [ctypes.c_int32, names]),
            ("glBindTexture", None, [ctypes.c_uint32] * 2),
            ("glTexImage2D", None, [ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                    ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint32, p]),
            ("glGenFramebuffers", None, [ctypes.c_int32, names]),
            ("glDeleteFramebuffers", None, [ctypes.c_int32, names]),
            ("glBindFramebuffer", None, [ctypes.c_uint32] * 2),
            ("glFramebufferTexture2D", None, [ctypes.c_uint32] * 4 + [ctypes.c_int32]),
            ("glCheckFramebufferStatus", ctypes.c_uint32, [ctypes.c_uint32]),
            ("glPixelStorei", None, [ctypes.c_uint32, ctypes.c_int32]),
            ("glReadPixels", None, [ctypes.c_int32] * 4 + [ctypes.c_uint32] * 2 + [p]),
            ("glFinish", None, [])))
        self.lock = threading.Lock()
        self.threads = {}  # (native thread id, level): (surface, context)
        self.contexts = set()

    def state(self):
        return egl_lib.state(self.egl)

    def bind(self, level=0):
        """The calling thread's own pixel buffer and context of `level` (made on first use) current; gives the
        binding that is then the host's, or None."""
        egl, tid = self.egl, (threading.get_native_id(), level)
        if tid not in self.threads:
            surface = egl.eglCreatePbufferSurface(self.display, self.config,
                                                  egl_lib.attributes([egl_lib.WIDTH, 4, egl_lib.HEIGHT, 4]))
            egl.eglBindAPI(egl_lib.OPENGL_ES_API)
            context = egl.eglCreateContext(self.display, self.config, None,
                                           egl_lib.attributes([egl_lib.CONTEXT_CLIENT_VERSION, 2]))
            if not surface or not context:
                return None
            self.threads[tid] = (surface, context)
            with self.lock:
                self.contexts.add(context)
        surface, context = self.threads[tid]
        egl.eglBindAPI(egl_lib.OPENGL_ES_API)
        if not egl.eglMakeCurrent(self.display, surface, surface, context):
            return None
        return self.state()

    def upload(self, pixels):
        """The host's texture names made in its context, `pixels` (4 x 4 RGBA) in the first; gives the names."""
        gl = self.gl
        textures = (ctypes.c_uint32 * HOST_TEXTURES)()
        gl["glGenTextures"](HOST_TEXTURES, textures)
        data = (ctypes.c_uint8 * len(pixels)).from_buffer_copy(pixels)
        gl["glBindTexture"](GL_TEXTURE_2D, textures[0])
        gl["glTexImage2D"](GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data)
        gl["glBindTexture"](GL_TEXTURE_2D, 0)
        return textures

    def read(self, texture):
        """The 4 x 4 RGBA bytes of the host's texture, read through a framebuffer of its own."""
        gl = self.gl
        framebuffer = ctypes.c_uint32()
        gl["glGenFramebuffers"](1, ctypes.byref(framebuffer))
        gl["glBindFramebuffer"](GL_FRAMEBUFFER, framebuffer)
        gl["glFramebufferTexture2D"](GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0)
        read = (ctypes.c_uint8 * 64)()
        if gl["glCheckFramebufferStatus"](GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE:
            gl["glPixelStorei"](GL_PACK_ALIGNMENT, 1)
            gl["glReadPixels"](0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, read)
        gl["glBindFramebuffer"](GL_FRAMEBUFFER, 0)
        gl["glDeleteFramebuffers"](1, ctypes.byref(framebuffer))
        return bytes(read)

    def delete(self, textures):
        self.gl["glDeleteTextures"](HOST_TEXTURES, textures)
        self.gl["glFinish"]()

    def release(self):
        self.egl.eglMakeCurrent(self.display, None, None, None)


def middle(pixels):
    return middle_colour(pixels, WIDTH, HEIGHT)


def slide_cue(cue_pb2, n, rgb):
    return colour_slide_cue(cue_pb2, f"7c1d9e2a-4b3f-4a6d-{0x9400 + n:04x}-0000000004", rgb).SerializeToString()


class Rows:
    """The exports the host calls inside a callback with its own context current, and what it saw."""

    def __init__(self, core, gl, row_cue):
        self.core, self.gl, self.row_cue = core, gl, row_cue
        self.instance = None
        self.known = threading.Event()  # set once tavCreateInstance has returned
        self.lock = threading.Lock()
        self.problems = []
        self.ran = threading.Event()
        self.armed = False
        self.rows_done = 0
        self.prerolled = None  # the handle of the cue a row prerolled
        self.host_binding = None  # the host's binding while a row runs
        self.callbacks_seen = {}  # row: host callbacks made inside its export
        self.keep = []

    def note(self, text):
        with self.lock:
            if len(self.problems) < 30 and text not in self.problems:
                self.problems.append(text)

    def inner_callback(self, row, nested):
        """A host callback made inside a row's export: the host's binding is what it finds, and at the first
        one in `nested` rows, a preview called from there gives it back too."""
        state = self.gl.state()
        if state != self.host_binding:
            self.note(f"{row}: a callback inside the export finds {state}, not the host's {self.host_binding}")
        first = self.callbacks_seen.get(row, 0) == 0
        self.callbacks_seen[row] = self.callbacks_seen.get(row, 0) + 1
        if nested and first:
            self.preview(0)
            state = self.gl.state()
            if state != self.host_binding:
                self.note(f"{row}: a preview inside its callback returns with {state}, not the host's")

    def preview(self, location):
        picture = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
        target = sink(picture, WIDTH, HEIGHT)
        self.core.tavRenderPreview(self.instance, location, ctypes.addressof(target), WIDTH, HEIGHT)

    def transitions(self, row, nested):
        def item(_data, _length, _user):
            self.inner_callback(row, nested)
        callback = MessageFn(item)
        self.core.tavEnumerateAvailableTransitions(self.instance, None, callback)
        if not self.callbacks_seen.get(row):
            self.note(f"{row}: no transition was enumerated")

    def chain(self, depth):
        """Levels 1 .. `depth` of callbacks, each made inside the transitions its caller asked for: level k
        binds a context of its own at its first callback and asks for the transitions again there, up to
        `depth`. Every callback of level k finds level k - 1's binding (the row's at level 1), and level k's
        export returns with level k's."""
        row = f"a chain {depth} levels deep"
        bound = [self.host_binding]  # what each level bound, from the row's (level 0)

        def transitions_of(caller):
            def item(_data, _length, _user):
                level = caller + 1
                state = self.gl.state()
                if state != bound[caller]:
                    self.note(f"{row}: a callback of level {level} finds {state}, not level {caller}'s "
                              f"{bound[caller]}")
                if len(bound) > level:
                    return  # the level's later callbacks
                binding = self.gl.bind(level)
                bound.append(binding)
                if binding is None:
                    self.note(f"{row}: level {level}'s context cannot be made current")
                    return
                if level < depth:
                    transitions_of(level)
                    after = self.gl.state()
                    if after != binding:
                        self.note(f"{row}: level {level}'s export returns with {after}, not its own {binding}")
            callback = MessageFn(item)
            self.core.tavEnumerateAvailableTransitions(self.instance, None, callback)

        transitions_of(0)
        if len(bound) != depth + 1:
            self.note(f"{row}: level {len(bound) - 1} is the deepest reached")

    def view_made_and_destroyed(self):
        picture = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
        target = sink(picture, WIDTH, HEIGHT)
        # Of a location the sidebar view does not show: a second sidebar view's end ends the sidebar's
        # preview (the view the show is checked through).
        view = self.core.tavCreateRenderView(self.instance, VIEW_LOCATION, ctypes.addressof(target), None)
        if not view:
            self.note("tavCreateRenderView: no view")
            return
        if self.core.tavDestroyRenderView(self.instance, view) != 0:
            self.note("tavDestroyRenderView: not destroyed")

    def preroll(self):
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        if self.core.tavTriggerPrerollCue(self.instance, handle, self.row_cue, len(self.row_cue), None, 0, 0):
            self.note("tavTriggerPrerollCue: refused")
        self.prerolled = handle

    def snapshot(self, row):
        callback = SnapshotFn(lambda *_: self.inner_callback(row, False))
        self.core.tavGetPreviewSnapshot(self.instance, 1, WIDTH, HEIGHT, None, 0, None, callback)

    def table(self):
        """(name, call) of each row."""
        return (
            ("tavRenderPreview of location 0", lambda: self.preview(0)),
            ("tavRenderPreview of location -1", lambda: self.preview(-1)),
            ("tavEnumerateAvailableTransitions", lambda: self.transitions("transitions", False)),
            ("tavEnumerateAvailableTransitions, a preview in its callback",
             lambda: self.transitions("nested", True)),
            ("tavCreateRenderView + tavDestroyRenderView", self.view_made_and_destroyed),
            ("tavAcquireTriggerHandle", lambda: self.core.tavAcquireTriggerHandle(self.instance)),
            ("tavTriggerPrerollCue", self.preroll),
            ("tavGetPreviewSnapshot", lambda: self.snapshot("snapshot")),
            ("tavSendData", lambda: self.core.tavSendData(self.instance, b"\x0a\x00", 2)),
        ) + tuple((f"tavEnumerateAvailableTransitions, {depth} levels of callbacks each calling it",
                   lambda depth=depth: self.chain(depth)) for depth in CHAIN_DEPTHS)

    def run(self, where):
        """Every row, once, on the calling thread (inside one of the engine's callbacks)."""
        for n, (name, call) in enumerate(self.table()):
            what = f"{where}, {name}"
            binding = self.host_binding = self.gl.bind()
            if binding is None:
                self.note(f"{what}: the host's context cannot be made current")
                continue
            pattern = bytes((k * 29 + n * 7 + 3) % 256 for k in range(64))
            textures = self.gl.upload(pattern)
            call()
            after = self.gl.state()
            if after != binding:
                self.note(f"{what}: returns with {after}, not the host's {binding}")
            # The host's next GL calls are its own: its texture is there, and the names it deletes are its.
            if self.gl.read(textures[0]) != pattern:
                self.note(f"{what}: the host's texture reads back other bytes than it uploaded")
            self.gl.delete(textures)
            self.gl.release()
            self.rows_done += 1

    def run_once(self, where):
        # The monitor's thread may log its line while tavCreateInstance still runs on the host's thread (a
        # loaded machine): the callback waits for the instance it calls the exports of, as a host would.
        if self.armed and self.instance is None:
            self.known.wait(WAIT_S)
        with self.lock:
            if not self.armed or self.instance is None or self.ran.is_set():
                return
            self.armed = False
        try:
            self.run(where)
        finally:
            self.ran.set()


class RowHost(Host):
    def __init__(self, rows, case):
        self.rows, self.case = rows, case
        super().__init__()

    def on_log(self, level, text, user):
        line = text.decode(errors="replace")
        if "ZE_ASSERT" in line or "Failed to make context" in line or "Skipping trying make context" in line:
            self.rows.note(f"engine log: {line}")
        state = self.rows.gl.state()
        if self.case == "log" and state[4] and state[4] not in self.rows.gl.contexts and \
                thread_name() == MONITOR_THREAD:
            self.rows.run_once(f"log callback of {line!r}")
        super().on_log(level, text, user)


class RowView(PreviewView):
    """A PreviewView whose frame callback checks the thread's binding and, when armed, runs the rows."""
    rows = None
    case = None

    def __init__(self, *args):
        self.first = None
        self.frame_colour = None
        super().__init__(*args)

    @property
    def presented(self):
        return self._presented

    @presented.setter
    def presented(self, count):
        if count and self.rows is not None:
            state = self.rows.gl.state()
            self.first = self.first or state
            if state[4] is None or state[4] in self.rows.gl.contexts:
                self.rows.note(f"frame callback: the engine's context is not current ({state})")
            elif state != self.first:
                self.rows.note(f"frame callback: the thread's binding {state}, at the first frame {self.first}")
            self.frame_colour = middle(self.window)
            if self.case == "frame":
                self.rows.run_once("frame callback")
        self._presented = count


def on_air(core, host, instance, handle, what, expect):
    """The operation ready, activated and active (other operations' notices may come between)."""
    return (expect(f"{what} ready", host.wait_for(("op", handle, READY), WAIT_S)) and
            expect(f"{what} activated", core.tavTriggerActivateWithHandle(instance, handle) == 0) and
            expect(f"{what} active", host.wait_for(("op", handle, ACTIVE), WAIT_S)))


def shown(view, colour):
    return shows(view, colour, lambda: view.frame_colour, WAIT_S)


def rows_case(core, library, schema, case, expect):
    cue_pb2, workspace_pb2, feature_flags_pb2 = schema
    declare(core)
    rows = Rows(core, HostGL(), slide_cue(cue_pb2, 3, GREEN))
    host = RowHost(rows, case)
    info, flag_bytes = slide_engine_record(host, feature_flags_pb2)
    # The monitor's thread logs once, as its display starts, which may come before tavCreateInstance returns:
    # armed before the instance is made. The frame callback's rows run once the show is on air.
    rows.armed = case == "log"
    instance = create_instance(core, info, library)
    rows.instance = instance
    rows.known.set()
    if not expect("instance", instance is not None):
        return
    view = RowView(core, instance, WIDTH, HEIGHT)
    view.rows, view.case = rows, case
    if expect("view", view.view is not None) and \
            on_air(core, host, instance, trigger_workspace(core, instance, workspace_pb2, SCREEN, expect),
                   "workspace", expect) and \
            expect("sidebar screen", view.show_screen(SCREEN)):
        for n, (what, (rgb, colour)) in enumerate((("red cue", RED), ("blue cue", BLUE))):
            if n == 1:
                rows.armed = True
                expect(f"the rows ran in the {case} callback", rows.ran.wait(WAIT_S))
                expect("every row ran", rows.rows_done == len(rows.table()))
                expect("a row prerolled a cue", rows.prerolled is not None and
                       host.wait_for(("op", rows.prerolled, READY), WAIT_S))
            data = slide_cue(cue_pb2, n, rgb)
            handle = core.tavAcquireTriggerHandle(instance)
            expect(what, core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
            if not on_air(core, host, instance, handle, what, expect):
                break
            expect(f"the view shows the {what}", shown(view, colour))
    if view.view:
        expect("view destroyed", view.close())
    core.tavDestroyInstance(instance)
    for problem in rows.problems:
        expect(problem, False)
    del flag_bytes


CASES = ("frame", "log")


def main():
    return engine_case_main(rows_case, CASES, CASE_LIMIT_S)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        sys.exit(main())
    exit_timed(main)
