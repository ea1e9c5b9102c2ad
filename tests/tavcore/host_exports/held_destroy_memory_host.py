"""A host that holds up its render view's frame callback while it destroys its instance, written in Python over
the exports. The destruction returns with the frame still held (the test core cuts the stops' waits short, a
second each), and once the callback has returned and the late stops are back, the memory the instance took goes
back to the system as after a clean destruction: after three held destructions in a row the resident memory
stays within HELD_SLACK_MB of the one after a clean destruction (the late stops let the controllers go, but the
font library stayed loaded and the pages mapped: 150 to 240 MB more). Then a clean instance is made and destroyed
again. Under a sanitizer the figures are only printed.

usage: held_destroy_memory_host.py <test core library> <install folder> <proto folder>
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (first: the sanitizer's preload is read there)
from pyhost.checks import Checks, exit_timed, poll  # noqa: E402
from pyhost.core import PATIENCE, Host, create_instance, load_core, load_schema, slide_engine_record  # noqa: E402
from pyhost.testcore import declare_test_core  # noqa: E402
from pyhost.view import declare_view_calls, told_sink  # noqa: E402

HELD_SLACK_MB = 70
WIDTH, HEIGHT = 320, 180


def resident_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


class HeldView:
    """A render view on the instance whose frame callback, once `hold` is called, waits in the next frame
    until let go. Its record and pixels live as long as the process: a kept core's view may still hold them."""

    KEPT = []

    def __init__(self, core, instance):
        self.frames = 0
        self.holding, self.let_go, self.returned = threading.Event(), threading.Event(), threading.Event()
        self.held = False

        def written():
            self.frames += 1
            if self.held and not self.holding.is_set():
                self.holding.set()
                self.let_go.wait(60 * PATIENCE)
                self.returned.set()

        self.pixels = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
        # Lent to the view until its last word, which a view of a destruction that let its host go never says.
        self.sink = told_sink(self.pixels, WIDTH, HEIGHT, written)
        HeldView.KEPT.append(self)
        self.view = core.tavCreateRenderView(instance, 0, ctypes.addressof(self.sink), None)

    def hold(self):
        self.held = True
        return self.holding.wait(20 * PATIENCE)


def one_instance(core, library, install, flags_pb2, held, what, expect):
    """Makes an instance with a view that presents frames and destroys it, its frame held meanwhile when `held`;
    the resident memory once everything of it has returned."""
    host = Host()
    info, flag_bytes = slide_engine_record(host, flags_pb2)
    instance = create_instance(core, info, library, install)
    if not expect(f"{what}: an instance", instance is not None):
        return None
    view = HeldView(core, instance)
    if not expect(f"{what}: a view that presents", view.view and poll(lambda: view.frames >= 2, 20 * PATIENCE)):
        return None
    if held and not expect(f"{what}: a frame held", view.hold()):
        return None
    core.tavDestroyInstance(instance)
    if held:
        expect(f"{what}: the destruction returns with its frame still held", not view.returned.is_set())
        view.let_go.set()
        expect(f"{what}: the frame returns", view.returned.wait(20 * PATIENCE))
        expect(f"{what}: the late stops are back", core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    del flag_bytes
    return resident_mb()


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2 as flags_pb2  # noqa: E402  (made by load_schema)
    checks = Checks(echo="FAIL:")
    core = load_core(library)
    declare_test_core(core)
    declare_view_calls(core)
    core.tavtest_SetStopWaits(1000, 1000)
    # The first instance pays what the process keeps once an engine ran; the second is the clean figure.
    figures = [one_instance(core, library, install, flags_pb2, False, f"clean {n}", checks.expect) for n in (1, 2)]
    figures += [one_instance(core, library, install, flags_pb2, True, f"held {n}", checks.expect) for n in (1, 2, 3)]
    figures.append(one_instance(core, library, install, flags_pb2, False, "clean after", checks.expect))
    print("resident MB after each destruction (clean, clean, held x3, clean):", figures)
    if None not in figures:
        if sanitizer.SANITIZED:
            print("under a sanitizer: the figures are not held to the bound")
        else:
            clean = figures[1]
            for n, held in enumerate(figures[2:5], 1):
                checks.expect(f"held {n}: {held} MB within {HELD_SLACK_MB} MB of a clean destruction's {clean} MB",
                              held <= clean + HELD_SLACK_MB)
    core.tavtest_SetStopWaits(10000, 5000)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
