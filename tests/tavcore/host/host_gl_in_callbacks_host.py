"""A host that does GL work of its own inside the callbacks the engine makes on its own threads, written in
Python over the exports and libEGL: in each frame-written callback of its render view (on the view's thread)
and in each log callback that finds a GL context current (the engine's render thread logs as it starts), the
host makes a context of its own current on a pixel buffer, uploads the frame (or a pattern) into a texture of
its own and reads the texture back, as a host that shows each frame in its own widget does. Per case, what the
host leaves behind on the engine's thread:

- "release": its context released (`eglMakeCurrent` with no context, as a toolkit's doneCurrent does);
- "leave": its context still current;
- "switch-api": the other client API bound (`eglBindAPI`), its context of that API released.

The show goes on after each callback: a workspace and two slide cues of their own colours go on air, the
view's frames and its preview must show each colour, the view and the instance are destroyed, and a second
instance does the same again. At every frame callback the thread must have the binding it had at the first
(the engine's context, surfaces and API, never the host's), the host's texture must read back what it
uploaded, and the engine must log no failed binding.

Each case runs in a process of its own under a time-out of its own (a hang or an abort is seen as such).

usage: host_gl_in_callbacks_host.py <core library> <proto folder> [case]
"""
import ctypes
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (sanitizer first: it reads the preload)
from pyhost import egl as egl_lib  # noqa: E402
from pyhost.checks import exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, Host, add_slide, create_instance, engine_cases_main, goes_on_air,  # noqa: E402
                         preroll, rectangle_shape, slide_engine_record, workspace_on_air)
from pyhost.view import PreviewView  # noqa: E402

SCREEN = "7c1d9e2a-4b3f-4a6d-8e5c-000000000301"
CASE_LIMIT_S = 120 * PATIENCE
WAIT_S = 20 * PATIENCE
WIDTH, HEIGHT = 64, 36
# The slide cues in turn: their fill and the colour the view's middle pixel then reads (0xRRGGBB).
COLOURS = [((1, 0, 0), 0xFF0000), ((0, 0, 1), 0x0000FF)]

GL_RGBA, GL_UNSIGNED_BYTE, GL_TEXTURE_2D = 0x1908, 0x1401, 0x0DE1
GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_COMPLETE, GL_PACK_ALIGNMENT = 0x8D40, 0x8CE0, 0x8CD5, 0x0D05

# Per case: the API of the host's context (None: the other one than the thread has) and whether the host
# releases its context at the end of its work.
CASES = {
    "release": (egl_lib.OPENGL_ES_API, True),
    "leave": (egl_lib.OPENGL_ES_API, False),
    "switch-api": (None, True),
}
CONTEXT_ATTRIBUTES = {egl_lib.OPENGL_ES_API: [egl_lib.CONTEXT_CLIENT_VERSION, 2], egl_lib.OPENGL_API: []}


class HostGL:
    """The host's EGL display and, per thread it draws on, a pixel buffer, a context and a texture of its own."""

    def __init__(self, api, releases):
        egl = self.egl = egl_lib.library()
        self.api, self.releases = api, releases
        self.display = egl_lib.surfaceless_display(egl)
        self.config = egl_lib.pbuffer_config(egl, self.display, egl_lib.OPENGL_ES2_BIT | egl_lib.OPENGL_BIT)
        p = ctypes.c_void_p
        self.gl = egl_lib.gl_calls(egl, (
            ("glGenTextures", None, [ctypes.c_int32, ctypes.POINTER(ctypes.c_uint32)]),
            ("glBindTexture", None, [ctypes.c_uint32] * 2),
            ("glTexImage2D", None, [ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                    ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint32, p]),
            ("glGenFramebuffers", None, [ctypes.c_int32, ctypes.POINTER(ctypes.c_uint32)]),
            ("glBindFramebuffer", None, [ctypes.c_uint32] * 2),
            ("glFramebufferTexture2D", None, [ctypes.c_uint32] * 4 + [ctypes.c_int32]),
            ("glCheckFramebufferStatus", ctypes.c_uint32, [ctypes.c_uint32]),
            ("glPixelStorei", None, [ctypes.c_uint32, ctypes.c_int32]),
            ("glReadPixels", None, [ctypes.c_int32] * 4 + [ctypes.c_uint32] * 2 + [p]),
            ("glFinish", None, [])))
        self.lock = threading.Lock()
        self.threads = {}  # native thread id: (surface, context, texture, framebuffer)
        self.contexts = set()  # every context of the host's, by address

    def state(self):
        return egl_lib.state(self.egl)

    def _own(self, found_api):
        """The calling thread's pixel buffer, context, texture and framebuffer, made on its first use."""
        tid = threading.get_native_id()
        if tid not in self.threads:
            api = self.api or (egl_lib.OPENGL_API if found_api == egl_lib.OPENGL_ES_API else egl_lib.OPENGL_ES_API)
            egl = self.egl
            surface = egl.eglCreatePbufferSurface(self.display, self.config,
                                                  egl_lib.attributes([egl_lib.WIDTH, 4, egl_lib.HEIGHT, 4]))
            egl.eglBindAPI(api)
            context = egl.eglCreateContext(self.display, self.config, None,
                                           egl_lib.attributes(CONTEXT_ATTRIBUTES[api]))
            if not surface or not context or not egl.eglMakeCurrent(self.display, surface, surface, context):
                raise RuntimeError("no context of the host's")
            texture, framebuffer = ctypes.c_uint32(), ctypes.c_uint32()
            self.gl["glGenTextures"](1, ctypes.byref(texture))
            self.gl["glGenFramebuffers"](1, ctypes.byref(framebuffer))
            self.threads[tid] = (api, surface, context, texture.value, framebuffer.value)
            with self.lock:
                self.contexts.add(context)
        return self.threads[tid]

    def uploads(self, pixels, width, height):
        """The host's work on the calling thread: its context current, `pixels` (RGBA bytes) uploaded into its
        texture and read back through a framebuffer, then what the case leaves. Gives the bytes read."""
        found_api = self.egl.eglQueryAPI()
        api, surface, context, texture, framebuffer = self._own(found_api)
        egl, gl = self.egl, self.gl
        egl.eglBindAPI(api)
        if not egl.eglMakeCurrent(self.display, surface, surface, context):
            return None
        data = (ctypes.c_uint8 * len(pixels)).from_buffer_copy(pixels)
        gl["glBindTexture"](GL_TEXTURE_2D, texture)
        gl["glTexImage2D"](GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data)
        gl["glBindFramebuffer"](GL_FRAMEBUFFER, framebuffer)
        gl["glFramebufferTexture2D"](GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0)
        read = (ctypes.c_uint8 * len(pixels))()
        if gl["glCheckFramebufferStatus"](GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE:
            gl["glPixelStorei"](GL_PACK_ALIGNMENT, 1)
            gl["glReadPixels"](0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read)
        gl["glBindFramebuffer"](GL_FRAMEBUFFER, 0)
        gl["glBindTexture"](GL_TEXTURE_2D, 0)
        gl["glFinish"]()
        if self.releases:
            egl.eglMakeCurrent(self.display, None, None, None)
        return bytes(read)


def middle(pixels):
    at = ((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return r << 16 | g << 8 | b


class Watch:
    """What the host saw inside the engine's callbacks, kept under a lock (they come on several threads)."""

    def __init__(self, gl):
        self.gl = gl
        self.lock = threading.Lock()
        self.problems = []
        self.frames = 0  # frame callbacks the host drew in
        self.engine_logs = 0  # log callbacks on threads other than the host's, with a context current
        self.entry = {}  # native thread id: the binding the first frame callback there found
        self.frame_colour = None

    def note(self, text):
        with self.lock:
            if len(self.problems) < 20:
                self.problems.append(text)

    def host_work(self, what, pixels, width, height):
        read = self.gl.uploads(pixels, width, height)
        if read != pixels:
            self.note(f"{what}: the host's texture reads back other bytes than it uploaded")

    def on_frame(self, window):
        state = self.gl.state()
        tid = threading.get_native_id()
        with self.lock:
            first = self.entry.setdefault(tid, state)
            self.frames += 1
            self.frame_colour = middle(window)
            host_contexts = set(self.gl.contexts)
        if state[4] is None or state[4] in host_contexts:
            self.note(f"frame callback: the engine's context is not current ({state})")
        elif state != first:
            self.note(f"frame callback: the thread's binding {state}, at the first frame {first}")
        self.host_work("frame callback", bytes(window), WIDTH, HEIGHT)

    def on_log(self, text, main_thread):
        state = self.gl.state()
        if "ZE_ASSERT" in text or "Failed to make context" in text or "Skipping trying make context" in text:
            self.note(f"engine log: {text}")
        if state[4] is None:
            return
        if state[4] in self.gl.contexts:
            self.note(f"log callback of {text!r}: the host's context is current ({state})")
            return
        if threading.get_native_id() != main_thread:
            with self.lock:
                self.engine_logs += 1
        pattern = bytes((n * 37 + len(text)) % 256 for n in range(4 * 4 * 4))
        self.host_work(f"log callback of {text!r}", pattern, 4, 4)


class WatchingHost(Host):
    def __init__(self, watch, main_thread):
        self.watch, self.main_thread = watch, main_thread
        super().__init__()

    def on_log(self, level, text, user):
        self.watch.on_log(text.decode(errors="replace"), self.main_thread)
        super().on_log(level, text, user)


class WatchedView(PreviewView):
    """A PreviewView whose frame-written callback (the engine's view thread) hands the window to the watch."""
    watch = None

    @property
    def presented(self):
        return self._presented

    @presented.setter
    def presented(self, count):
        if count and self.watch is not None:
            self.watch.on_frame(self.window)
        self._presented = count


def slide_cue(cue_pb2, instance_n, n, rgb):
    prefix = f"7c1d9e2a-4b3f-4a6d-{0x9000 + instance_n * 16 + n:04x}-0000000003"
    cue = cue_pb2.Cue()
    cue.uuid.string = prefix + "c0"
    slide = add_slide(cue, prefix + "b1")
    element = rectangle_shape(slide.elements.add().element, prefix + "b2", 0, 0, 1920, 1080)
    element.fill.enable = True
    element.fill.color.red, element.fill.color.green, element.fill.color.blue = rgb
    element.fill.color.alpha = 1
    return cue


def shown(view, watch, colour):
    """Whether the view's preview and then a frame it presents after that show `colour` in time."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        picture = view.preview()
        if picture is not None and middle(picture) == colour:
            break
        time.sleep(0.02)
    else:
        return False
    count = view.presented
    while view.presented <= count + 1:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return watch.frame_colour == colour


def one_instance(core, library, schema, watch, n, expect):
    cue_pb2, workspace_pb2, feature_flags_pb2 = schema
    host = WatchingHost(watch, threading.get_native_id())
    info, flag_bytes = slide_engine_record(host, feature_flags_pb2)
    instance = create_instance(core, info, library)
    if not expect(f"instance {n}", instance is not None):
        return
    view = WatchedView(core, instance, WIDTH, HEIGHT)
    view.watch = watch
    if expect(f"instance {n}: view", view.view is not None) and \
            workspace_on_air(core, host, instance, workspace_pb2, SCREEN, expect) and \
            expect(f"instance {n}: sidebar screen", view.show_screen(SCREEN)):
        for k, (rgb, colour) in enumerate(COLOURS):
            what = f"instance {n}, cue {k + 1}"
            handle = preroll(core, instance, slide_cue(cue_pb2, n, k, rgb), what, expect)
            if not goes_on_air(core, host, instance, handle, what, expect):
                break
            expect(f"{what}: the view shows #{colour:06X}", shown(view, watch, colour))
    if view.view:
        expect(f"instance {n}: view destroyed", view.close())
    core.tavDestroyInstance(instance)
    del flag_bytes


def callbacks_case(core, library, schema, case, expect):
    api, releases = CASES[case]
    watch = Watch(HostGL(api, releases))
    for n in (1, 2):
        one_instance(core, library, schema, watch, n, expect)
    for problem in watch.problems:
        expect(problem, False)
    print(f"{watch.frames} frame callbacks, {watch.engine_logs} log callbacks on engine threads with a context")
    expect("the host drew in frame callbacks", watch.frames > 0)
    expect("the host drew in log callbacks on engine threads", watch.engine_logs > 0)


def main():
    return engine_cases_main(sys.argv, CASES, CASE_LIMIT_S, callbacks_case)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        sys.exit(main())
    exit_timed(main)
