"""A windowless Python host of seventeen screens (one beyond the sixteen that have layers: each showing of the
screens' identification reports it to the host, as a handled exception, on the thread that does the work)
whose identification calls come from several threads at once. Thread B asks for the screens' identification
while the render lock is free: the work runs on B, and B's host callback holds B there, lock and all, while
the main thread withdraws the identification and asks for it again (both handed to the lock: they return at
once). Let go, B finishes its own work and returns, though the second showing it would otherwise run now
holds its thread in the host callback too: the thread that lets the render lock go runs none of the work
other threads handed over. The second showing reports from another thread than B's, and all three calls
take effect, in order, once it is let go.

It fails when B does not return while the handed work waits (its wait has a time-out of its own), when a
handed call does not return at once, or when the second showing does not come.

With "load", sixteen host threads call the four identification exports in a loop, 50 ms apart (a view
refreshing what it identifies), while one more reads previews and the main thread prerolls slide cues and
puts them on air: every cue goes ready and on air, the showings drawn after the last call returned are no
more than the one under way and the one queued, and the destruction's log says each stop ended, none that a
stop timed out.

usage: identification_host.py <core library> <proto folder> [load]
"""
import ctypes
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, add_slide, goes_on_air, load_core, load_schema, preroll  # noqa: E402
from pyhost.view import open_view  # noqa: E402

SEND_DATA_RESPONSE = 272  # offset of the callback in the creation record
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
SCREENS = 17
SCREEN = "3c6f2a1e-8d4b-4e7a-9b5c-%012d"
BEYOND = "Unable to get layer info for a screen that we know exists."
WIDTH, HEIGHT = 320, 180
WAIT = 60 * PATIENCE  # s: long past any wait that does not hang
IDENTIFICATION_CALLS = ("tavIdentifyScreens", "tavIdentifyLook", "tavDisableScreenIdentification",
                        "tavDisableLookIdentification")
LOADERS, ROUNDS, PAUSE = 16, 40, 0.05  # host threads, rounds of the four calls each, s between rounds
CUES = 6
STOPS = ("rendering::RenderEngineController", "tav::TriggerController")
TIMED_OUT = "Shutdown timed out"


class Reports:
    """The handled exceptions the core sends: for each showing of the screens' identification, the thread it
    came on; a showing whose gate is set up waits on it (bounded) before the core's work goes on."""

    def __init__(self, tav_core_pb2):
        self.pb2 = tav_core_pb2
        self.lock = threading.Condition()
        self.threads = []
        self.gates = {}  # showing number (from 1) -> threading.Event
        self.function = ResponseFn(self._response)

    def _response(self, _user, data, length):
        message = self.pb2.SendDataResponse()
        message.ParseFromString(ctypes.string_at(data, length))
        if not message.HasField("handled_exception") or message.handled_exception.description != BEYOND:
            return
        with self.lock:
            self.threads.append(threading.get_ident())
            gate = self.gates.get(len(self.threads))
            self.lock.notify_all()
        if gate:
            gate.wait(WAIT)

    def wait_for(self, count):
        with self.lock:
            return self.lock.wait_for(lambda: len(self.threads) >= count, WAIT)


def workspace_of_screens(workspace_pb2):
    """SCREENS audience screens side by side, each on an output of its own."""
    workspace = workspace_pb2.TavimoWorkspace()
    for n in range(SCREENS):
        screen = workspace.tav_screens.add()
        screen.name = f"Screen {n + 1}"
        screen.screen_type = screen.SCREEN_TYPE_AUDIENCE
        screen.uuid.string = SCREEN % (n + 1)
        physical = screen.arrangement_single.screens.add()
        physical.bounds.origin.x = n * WIDTH
        physical.bounds.size.width, physical.bounds.size.height = WIDTH, HEIGHT
        physical.subscreen_unit_rect.size.width = physical.subscreen_unit_rect.size.height = 1
        physical.output_display.render_id = f"python-output-{n + 1}"
        physical.output_display.mode.width, physical.output_display.mode.height = WIDTH, HEIGHT
    return workspace


def returns(what, call, expect):
    """Runs `call` on a thread of its own; True when it returned 0 within WAIT."""
    result = []
    thread = threading.Thread(target=lambda: result.append(call()), daemon=True)
    thread.start()
    thread.join(WAIT)
    return expect(f"{what} returns", not thread.is_alive()) and expect(f"{what} answers 0", result == [0])


def identification_load(core, engine, instance, view, cue_pb2, reports, expect):
    """The loading host threads beside cues put on air and previews read; then the destruction. Gives
    whether the destruction returned."""
    failed = []

    def load():
        for _ in range(ROUNDS):
            for name in IDENTIFICATION_CALLS:
                if getattr(core, name)(instance) != 0:
                    failed.append(name)
            time.sleep(PAUSE)

    loading = [threading.Thread(target=load, daemon=True) for _ in range(LOADERS)]
    previews = []
    reading = threading.Event()

    def read_previews():
        while not reading.is_set():
            previews.append(view.preview() is not None)

    reader = threading.Thread(target=read_previews, daemon=True)
    for thread in loading + [reader]:
        thread.start()
    on_air = 0
    for n in range(CUES):
        cue = cue_pb2.Cue()
        cue.uuid.string = "5e2d7c1a-3b4f-4d6e-8a9b-%012d" % (n + 1)
        add_slide(cue, "5e2d7c1a-3b4f-4d6e-8a9b-%012d" % (n + 101))
        handle = preroll(core, instance, cue, f"cue {n + 1}", expect)
        on_air += bool(goes_on_air(core, engine.host, instance, handle, f"cue {n + 1} under the load", expect))
    for thread in loading:
        thread.join(WAIT)
    expect("every loading host thread returned", not any(thread.is_alive() for thread in loading))
    shown_by_then = len(reports.threads)
    reading.set()
    reader.join(WAIT)
    expect("every identification call answered 0", not failed)
    print(f"cues on air: {on_air} of {CUES}; showings while loading: {shown_by_then}; previews read: "
          f"{len(previews)}")

    expect("view destroyed", view.close())
    destroyed = threading.Thread(target=lambda: core.tavDestroyInstance(instance), daemon=True)
    destroyed.start()
    destroyed.join(WAIT)
    if not expect("the destruction returns", not destroyed.is_alive()):
        return False
    late = len(reports.threads) - shown_by_then
    print(f"showings after the last call returned: {late}")
    expect("no more showings after the last call than the one under way and the one queued", late <= 2)
    logs = list(engine.host.logs)
    expect("no stop timed out", not [line for line in logs if TIMED_OUT in line])
    for name in STOPS:
        expect(f"the stop of {name} ended", any(f"Shutdown of controller class {name} took" in line
                                                for line in logs))
    return True


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    loaded = sys.argv[3:] == ["load"]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    for name in IDENTIFICATION_CALLS:
        getattr(core, name).argtypes = [ctypes.c_void_p]
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    reports = Reports(tavCore_pb2)
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((SEND_DATA_RESPONSE, reports.function),))
    if engine.instance is None:
        return checks.report()
    instance = engine.instance
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    data = workspace_of_screens(workspace_pb2).SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0)
    if loaded:
        if goes_on_air(core, engine.host, instance, settings, "workspace", expect):
            identification_load(core, engine, instance, view, cue_pb2, reports, expect)
            return checks.report()
    elif goes_on_air(core, engine.host, instance, settings, "workspace", expect):
        first, second = threading.Event(), threading.Event()
        reports.gates = {1: first, 2: second}
        asked = []
        b = threading.Thread(target=lambda: asked.append(core.tavIdentifyScreens(instance)), daemon=True)
        b.start()
        if expect("the first showing reports the screen beyond the sixteen", reports.wait_for(1)):
            expect("the first showing ran on the thread that asked (the lock was free)",
                   reports.threads[0] == b.ident)
            # B holds the render lock in its callback: these are handed over.
            returns("withdrawing while another thread shows", lambda: core.tavDisableScreenIdentification(instance),
                    expect)
            returns("asking again while another thread shows", lambda: core.tavIdentifyScreens(instance), expect)
            first.set()
            b.join(WAIT)
            expect("the thread that let the render lock go returned while the work handed to it waits",
                   not b.is_alive())
            expect("its own call answered 0", asked == [0])
            if expect("the second showing reports the screen beyond the sixteen", reports.wait_for(2)):
                expect("the second showing ran on another thread than the first's", reports.threads[1] != b.ident)
            second.set()
            b.join(WAIT)
            print(f"showings reported: {len(reports.threads)}, on {len(set(reports.threads))} threads")
        first.set()
        second.set()
        expect("withdrawn at the end", core.tavDisableScreenIdentification(instance) == 0)
    if view.view:
        expect("view destroyed", view.close())
    core.tavDestroyInstance(instance)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
