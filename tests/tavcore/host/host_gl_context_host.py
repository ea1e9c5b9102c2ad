"""A host whose thread draws with OpenGL of its own (a toolkit's GL widget), written in Python over the exports
and libEGL: it makes its context current (OpenGL ES, or desktop OpenGL) on a pixel buffer, then, all from that
thread, creates an instance, makes a render view, puts a workspace on air in it, reads its preview, destroys
the view and the instance, and creates and destroys a second instance. After each call, and inside each log
callback the core makes on that thread, the thread must have the EGL display, draw and read surfaces, context
and bound API it had before; after each call the host's next clear and read-back must draw into its own
buffer, its texture must still be there, and a context it makes next must be of its own API.

A third case makes and ends three instances in turn: each engine writes its "GL Vendor=" and "OpenGL
version" lines once to standard error, where a support report reads them.

Each case runs in a process of its own under a time-out of its own (a hang is seen as one).

usage: host_gl_context_host.py <core library> <proto folder> [case]
"""
import ctypes
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (sanitizer first: it reads the preload)
from pyhost import egl as egl_lib  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, Host, SlideEngine, create_instance, load_core, load_schema,  # noqa: E402
                         shows_one_screen, slide_engine_record)
from pyhost.view import open_view  # noqa: E402

SCREEN = "7c1d9e2a-4b3f-4a6d-8e5c-000000000201"
CASE_LIMIT_S = 120 * PATIENCE

GL_COLOR_BUFFER_BIT, GL_RGBA, GL_UNSIGNED_BYTE, GL_TEXTURE_2D = 0x4000, 0x1908, 0x1401, 0x0DE1

# Per case: the API the host's thread binds, its configuration's renderable bit, its context's attributes.
APIS = {
    "gles": (egl_lib.OPENGL_ES_API, egl_lib.OPENGL_ES2_BIT, [egl_lib.CONTEXT_CLIENT_VERSION, 2]),
    "desktop": (egl_lib.OPENGL_API, egl_lib.OPENGL_BIT, []),
}


class HostGL:
    """The host's own EGL display, pixel buffer and context, current on the thread that makes it, and the GL
    calls it draws with (through eglGetProcAddress, which gives the entry points of either API)."""

    def __init__(self, api, renderable, context_attributes):
        egl = self.egl = egl_lib.library()
        self.api, self.context_attributes = api, egl_lib.attributes(context_attributes)
        self.display = egl_lib.surfaceless_display(egl)
        self.config = egl_lib.pbuffer_config(egl, self.display, renderable)
        self.surface = egl.eglCreatePbufferSurface(self.display, self.config,
                                                   egl_lib.attributes([egl_lib.WIDTH, 4, egl_lib.HEIGHT, 4]))
        if not egl.eglBindAPI(api):
            raise RuntimeError("API not bound")
        self.context = egl.eglCreateContext(self.display, self.config, None, self.context_attributes)
        if not self.surface or not self.context or \
                not egl.eglMakeCurrent(self.display, self.surface, self.surface, self.context):
            raise RuntimeError("no context of the host's")
        self.gl = egl_lib.gl_calls(egl, (
            ("glClearColor", None, [ctypes.c_float] * 4), ("glClear", None, [ctypes.c_uint32]),
            ("glReadPixels", None, [ctypes.c_int32] * 4 + [ctypes.c_uint32] * 2 + [ctypes.c_void_p]),
            ("glGenTextures", None, [ctypes.c_int32, ctypes.POINTER(ctypes.c_uint32)]),
            ("glBindTexture", None, [ctypes.c_uint32] * 2), ("glIsTexture", ctypes.c_uint8, [ctypes.c_uint32]),
            ("glFinish", None, [])))
        self.texture = ctypes.c_uint32()
        self.gl["glGenTextures"](1, ctypes.byref(self.texture))
        self.gl["glBindTexture"](GL_TEXTURE_2D, self.texture.value)
        self.gl["glBindTexture"](GL_TEXTURE_2D, 0)
        self.mine = self.state()

    def state(self):
        """What EGL has current on the calling thread: the bound API, display, surfaces and context."""
        return egl_lib.state(self.egl)

    def draws(self, rgba):
        """Clears the host's buffer to `rgba` (bytes) and reads a pixel back: the bytes read."""
        self.gl["glClearColor"](*(v / 255 for v in rgba))
        self.gl["glClear"](GL_COLOR_BUFFER_BIT)
        pixel = (ctypes.c_uint8 * 4)()
        self.gl["glReadPixels"](1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel)
        self.gl["glFinish"]()
        return tuple(pixel)

    def next_context_api(self):
        """The client API of a context the host makes now with the bound API, or None when none is made."""
        made = self.egl.eglCreateContext(self.display, self.config, None, self.context_attributes)
        if not made:
            return None
        kind = ctypes.c_int32()
        self.egl.eglQueryContext(self.display, made, egl_lib.CONTEXT_CLIENT_TYPE, ctypes.byref(kind))
        self.egl.eglDestroyContext(self.display, made)
        return kind.value


def context_case(core, library, schema, api_name, expect):
    api, renderable, context_attributes = APIS[api_name]
    _cue_pb2, workspace_pb2, feature_flags_pb2 = schema
    gl = HostGL(api, renderable, context_attributes)
    host_thread = threading.get_ident()
    seen = []  # (the log line, the thread's EGL state inside its callback) for the host thread's callbacks

    def kept_after(what, colour):
        expect(f"{what}: the thread's EGL state {gl.state()}, was {gl.mine}", gl.state() == gl.mine)
        expect(f"{what}: the host's clear reads {gl.draws(colour)}", gl.draws(colour) == colour)
        expect(f"{what}: the host's texture is gone", gl.gl["glIsTexture"](gl.texture.value) == 1)
        expect(f"{what}: the host's next context is of API {gl.next_context_api()}", gl.next_context_api() == api)

    class WatchingHost(Host):
        def on_log(self, level, text, user):
            if threading.get_ident() == host_thread:
                seen.append((text.decode(errors="replace"), gl.state()))
            super().on_log(level, text, user)

    for n, colour in enumerate(((200, 40, 10, 255), (10, 220, 90, 255))):
        host = WatchingHost()
        info, flag_bytes = slide_engine_record(host, feature_flags_pb2)
        instance = create_instance(core, info, library)
        kept_after(f"instance {n + 1} created", colour)
        if not expect(f"instance {n + 1}", instance is not None):
            return
        if n == 0:
            view = open_view(core, instance, 64, 36, expect)
            kept_after("view created", colour)
            expect("workspace on air, in the view", shows_one_screen(core, host, instance, view, workspace_pb2,
                                                                     SCREEN, expect))
            kept_after("workspace on air", colour)
            expect("a preview read", view.presented_from_now(20 * PATIENCE) is not None)
            kept_after("preview read", colour)
            expect("view destroyed", view.close())
            kept_after("view destroyed", colour)
        core.tavDestroyInstance(instance)
        kept_after(f"instance {n + 1} destroyed", colour)
        del flag_bytes
    print(f"{len(seen)} log callbacks on the host's thread")
    for line, state in seen:
        expect(f"inside the log callback of {line!r}: {state}, was {gl.mine}", state == gl.mine)


def gl_lines_case(core, library, schema, expect):
    """Three engines in turn, the standard error of each apart: each writes the GL lines once."""
    _cue_pb2, _workspace_pb2, feature_flags_pb2 = schema
    kept_stderr = os.dup(2)
    for n in range(3):
        with tempfile.TemporaryFile() as written:
            os.dup2(written.fileno(), 2)
            try:
                engine = SlideEngine(core, library, feature_flags_pb2, expect)
                if engine.instance is not None:
                    core.tavDestroyInstance(engine.instance)
            finally:
                os.dup2(kept_stderr, 2)
            written.seek(0)
            lines = written.read().decode(errors="replace").splitlines()
        for start in ("[zeAPI] GL Vendor=", "[zeAPI] OpenGL version "):
            count = sum(line.startswith(start) for line in lines)
            expect(f"engine {n + 1}: {count} lines {start!r}", count == 1)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    case = sys.argv[3] if len(sys.argv) > 3 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        sanitizer.run_cases(checks, sys.argv[:3], ("gles", "desktop", "gl-lines"), CASE_LIMIT_S)
        return checks.report()
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2)
    core = load_core(library)
    if case == "gl-lines":
        gl_lines_case(core, library, schema, checks.expect)
    else:
        context_case(core, library, schema, case, checks.expect)
    return checks.report()


if __name__ == "__main__":
    if len(sys.argv) > 3:
        sys.exit(main())
    exit_timed(main)
