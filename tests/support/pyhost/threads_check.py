"""pyhost.threads against Mesa's own threads: the count of the engine's threads that the hosts' checks
compare stays where it was while Mesa's shader cache grows its queue, and still counts threads that bear the
engine's names.

    threads_check.py

A display of Mesa's on an empty shader cache links a burst of programs with the cache's writer (a thread
of the lowest priority) on the linking thread's core, as on loaded cores where it waits behind busier
threads: writes queue up behind each other, and the queue starts more writers ("python3:disk$1" ...) and
keeps them, as it did under a first run's load. Those are left out of engine_thread_names(); llvmpipe's
threads, started with the display, are counted, and so are threads named as the engine names its own (the
player's "decodeVideo:1" bears a colon too, but not after the process's name).
"""
import ctypes
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pyhost import egl as egl_lib  # noqa: E402
from pyhost import scratch  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.threads import engine_thread_names, tasks, thread_names  # noqa: E402

PR_SET_NAME = 15
PROGRAMS = 20  # distinct programs linked in a row: writes enough for the cache's queue to grow
RASTERIZERS = 2  # llvmpipe's threads, set so that the test knows how many will name themselves
NAMING_LIMIT = 30.0  # a hang guard: llvmpipe's threads that never take their names fail after this long
ENGINE_NAMES = ("decodeVideo:1", "demuxVideo:12", "decodeAudio:3", "renderHelper:Main", "tav-pool",
                "Virtual Monitor")
GL_VERTEX_SHADER, GL_FRAGMENT_SHADER = 0x8B31, 0x8B30


def link_burst(egl):
    u32, text = ctypes.c_uint32, ctypes.POINTER(ctypes.c_char_p)
    gl = egl_lib.gl_calls(egl, (
        ("glCreateShader", u32, [u32]), ("glShaderSource", None, [u32, ctypes.c_int32, text, ctypes.c_void_p]),
        ("glCompileShader", None, [u32]), ("glCreateProgram", u32, []), ("glAttachShader", None, [u32, u32]),
        ("glLinkProgram", None, [u32]), ("glFinish", None, [])))
    for n in range(PROGRAMS):
        program = gl["glCreateProgram"]()
        for kind, source in ((GL_VERTEX_SHADER, b"attribute vec4 p; void main() { gl_Position = p * %d.0; }"),
                             (GL_FRAGMENT_SHADER,
                              b"precision mediump float; void main() { gl_FragColor = vec4(%d.0 / 255.0); }")):
            shader = gl["glCreateShader"](kind)
            gl["glShaderSource"](shader, 1, (ctypes.c_char_p * 1)(source % n), None)
            gl["glCompileShader"](shader)
            gl["glAttachShader"](program, shader)
        gl["glLinkProgram"](program)
    gl["glFinish"]()


def main():
    checks = Checks()
    # Set before Mesa reads it, as the display is made.
    os.environ["MESA_SHADER_CACHE_DIR"] = scratch.folder("shader-cache-")
    os.environ.pop("MESA_SHADER_CACHE_DISABLE", None)
    os.environ["LP_NUM_THREADS"] = str(RASTERIZERS)
    egl = egl_lib.library()
    current = egl_lib.gles_context_current(egl)
    if not checks.expect("a context of Mesa's current", current is not None):
        return checks.report()
    display, context = current
    # Each of llvmpipe's threads, and the shader cache's writer, names itself once it first runs, which on loaded
    # cores may come well after the display started it: until then it bears the process's name, and the burst
    # below would seem to rename one.
    def named():
        names = [name for _, name in tasks()]
        return (sum(name.startswith("llvmpipe-") for name in names) >= RASTERIZERS
                and any("disk$" in name for name in names))

    deadline = time.monotonic() + NAMING_LIMIT
    while not named() and time.monotonic() < deadline:
        time.sleep(0.01)
    before, engine_before = thread_names(), engine_thread_names()
    checks.expect(f"llvmpipe's threads are counted ({engine_before})",
                  any(name.startswith("llvmpipe-") for name in engine_before))
    writers = [task for task, name in tasks() if "disk$" in name]
    checks.expect(f"the shader cache's writer is no thread of the engine's ({before})",
                  bool(writers) and not any("disk$" in name for name in engine_before))
    core = min(os.sched_getaffinity(0))
    for task in [0] + writers:
        os.sched_setaffinity(task, {core})
    link_burst(egl)
    # The writers the burst started name themselves as they first run, as above.
    with open(f"/proc/self/task/{os.getpid()}/comm") as comm:
        process = comm.read().strip()  # the main thread's: the name a thread bears until it names itself
    deadline = time.monotonic() + NAMING_LIMIT
    while thread_names().get(process, 0) > before.get(process, 0) and time.monotonic() < deadline:
        time.sleep(0.01)
    after = thread_names()
    grown = {name: n - before.get(name, 0) for name, n in after.items() if n > before.get(name, 0)}
    checks.expect(f"the cache's queue started writers of its own ({grown})",
                  any("disk$" in name for name in grown))
    checks.expect_equal("the engine's threads after the burst", engine_thread_names(), engine_before)

    libc = ctypes.CDLL(None)
    named, release = threading.Barrier(len(ENGINE_NAMES) + 1), threading.Event()

    def engine_like(name):
        libc.prctl(PR_SET_NAME, name.encode(), 0, 0, 0)
        named.wait()
        release.wait()

    workers = [threading.Thread(target=engine_like, args=(name,)) for name in ENGINE_NAMES]
    for worker in workers:
        worker.start()
    named.wait()
    engine = engine_thread_names()
    for name in ENGINE_NAMES:
        # The kernel keeps 15 bytes of a name, as it does of the engine's.
        checks.expect(f"a thread named {name!r} as the engine names its own is counted",
                      engine.get(name[:15], 0) >= 1)
    release.set()
    for worker in workers:
        worker.join()
    egl.eglMakeCurrent(display, None, None, None)
    egl.eglDestroyContext(display, context)
    # The cache's writes end with the display, before its folder goes.
    egl.eglTerminate.argtypes = [ctypes.c_void_p]
    egl.eglTerminate(display)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
