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

usage: identification_host.py <core library> <proto folder>
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, goes_on_air, load_core, load_schema  # noqa: E402
from pyhost.view import open_view  # noqa: E402

SEND_DATA_RESPONSE = 272  # offset of the callback in the creation record
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
SCREENS = 17
SCREEN = "3c6f2a1e-8d4b-4e7a-9b5c-%012d"
BEYOND = "Unable to get layer info for a screen that we know exists."
WIDTH, HEIGHT = 320, 180
WAIT = 60 * PATIENCE  # s: long past any wait that does not hang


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


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    _, workspace_pb2 = load_schema(proto_dir)
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    for name in ("tavIdentifyScreens", "tavDisableScreenIdentification"):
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
    if goes_on_air(core, engine.host, instance, settings, "workspace", expect):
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
