"""A host written in Python over libTavCore.so's exports that sends its workspace again and again, each time
with other video delays for its outputs (SendData, as a settings window does while the operator drags a
delay), while other threads make and destroy render views (sidebar previews, each an output the engine binds
into its table and deletes a few frames after its destruction). Each send looks its outputs up in that table
by their render ids. Every send and every view call succeeds, the process neither crashes nor corrupts its
heap (under AddressSanitizer no use after free, under ThreadSanitizer no race), and afterwards a new view
still presents frames, a send still succeeds and the instance is destroyed. A send or view thread that does
not come back is reported by its own time-out.

usage: output_delays_host.py <core library> <proto folder> [sends per thread] [views per thread]
"""
import ctypes
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, load_core, load_schema, one_screen_workspace  # noqa: E402
from pyhost.view import FrameSink, FrameWritten, declare_view_calls, open_view  # noqa: E402

SCREEN = "5f3b7d2c-4e6a-4b8c-9d1e-0000000000c1"
RENDER_IDS = ("python-output", "python-output-2", "no-such-output")
SENDERS, VIEWERS = 6, 6
# Views that stay the whole time: each rebinding of the table binds them again before it reaches the
# slots of the views coming and going.
STEADY_VIEWS = 16
WIDTH, HEIGHT = 64, 36
# Seconds a thread may take for its share before the host calls it stuck: a hang guard only.
THREAD_LIMIT = 120 * PATIENCE


def workspace_message(tav_core_pb2, workspace_pb2, delay, name="Main Screen"):
    """A SendData carrying the workspace whose outputs all have that video delay (in frames); another screen
    name makes it a workspace that changed in more than its delays (the engine places its outputs again)."""
    workspace = one_screen_workspace(workspace_pb2, SCREEN, RENDER_IDS[0])
    screen = workspace.tav_screens[0]
    screen.name = name
    template = screen.arrangement_single.screens[0]
    for render_id in RENDER_IDS[1:]:
        physical = screen.arrangement_single.screens.add()
        physical.CopyFrom(template)
        physical.output_display.render_id = render_id
    for physical in screen.arrangement_single.screens:
        physical.output_display.video_delay = delay
    return tav_core_pb2.SendData(message_id=0, workspace=workspace).SerializeToString()


class Sink:
    """A frame sink record and its pixels, kept by the host until the view that writes them is destroyed."""

    def __init__(self):
        self.pixels = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
        self.record = FrameSink(WIDTH, HEIGHT, WIDTH * 4, ctypes.addressof(self.pixels), FrameWritten(), None)


def sender(core, instance, messages, count, seed, results, views_done):
    """Sends at least `count` workspaces, and goes on until the view threads are done."""
    rng = random.Random(seed)
    sent = 0
    while sent < count or not views_done.is_set():
        sent += 1
        message = rng.choice(messages)
        results.append(core.tavSendData(instance, message, len(message)))
        time.sleep(rng.uniform(0, 0.002))


def viewer(core, instance, count, seed, results):
    rng = random.Random(seed)
    for _ in range(count):
        sink = Sink()
        view = core.tavCreateRenderView(instance, 0, ctypes.addressof(sink.record), None)
        if not view:
            results.append("not made")
            continue
        # Long enough for a frame or two to bind the view's preview, sometimes not even one.
        time.sleep(rng.uniform(0, 0.03))
        results.append(core.tavDestroyRenderView(instance, view))
        del sink  # the host's again once the destruction returned


def run_threads(threads, expect, what, started=False):
    for t in threads:
        if not started:
            t.start()
    deadline = time.monotonic() + THREAD_LIMIT
    stuck = 0
    for t in threads:
        t.join(max(deadline - time.monotonic(), 0.1))
        stuck += t.is_alive()
    return expect(f"{what}: threads that did not come back within {THREAD_LIMIT} s: {stuck}", stuck == 0)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    sends = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    views = int(sys.argv[4]) if len(sys.argv) > 4 else 150
    _cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    declare_view_calls(core)
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.restype = ctypes.c_int32
    core.tavDestroyRenderView.restype = ctypes.c_int32
    checks = Checks(echo="FAIL:")
    expect = checks.expect

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    instance = engine.instance
    if instance is None:
        return checks.report()
    messages = [workspace_message(tavCore_pb2, workspace_pb2, delay) for delay in (0, 1, 5, 30, 60)]
    first = messages[0]
    expect("first workspace sent", core.tavSendData(instance, first, len(first)) == 0)
    # Mostly delays alone; now and then a renamed screen, so that the outputs are placed again too.
    messages += [workspace_message(tavCore_pb2, workspace_pb2, 2, name) for name in ("Left", "Right")]
    steady_views = [open_view(core, instance, WIDTH, HEIGHT, expect) for _ in range(STEADY_VIEWS)]
    steady = steady_views[0]

    sent, viewed = [], []
    views_done = threading.Event()
    viewers = [threading.Thread(target=viewer, args=(core, instance, views, 20 + i, viewed), daemon=True)
               for i in range(VIEWERS)]
    senders = [threading.Thread(target=sender, args=(core, instance, messages, sends, 10 + i, sent, views_done),
                                daemon=True) for i in range(SENDERS)]
    for t in senders:
        t.start()
    viewers_back = run_threads(viewers, expect, "views beside sends")
    views_done.set()
    senders_back = viewers_back and run_threads(senders, expect, "sends beside views", started=True)
    if not senders_back:
        # A thread asleep for good inside the core: the process cannot end cleanly.
        print(checks.report(), flush=True)
        os._exit(1)
    failed_sends = [r for r in sent if r != 0]
    expect(f"sends: {len(sent)} made, {len(failed_sends)} failed {sorted(set(failed_sends))}",
           len(sent) >= SENDERS * sends and not failed_sends)
    failed_views = [r for r in viewed if r != 0]
    expect(f"views: {len(viewed)} made and destroyed, {len(failed_views)} failed {sorted(set(map(str, failed_views)))}",
           len(viewed) == VIEWERS * views and not failed_views)
    print(f"{len(sent)} sends beside {len(viewed)} views made and destroyed", flush=True)

    # What follows: the steady view still presents frames, a new view is made, a send still succeeds.
    expect("the steady view presents frames after the sends", steady.presented_from_now(20 * PATIENCE) is not None)
    later = open_view(core, instance, WIDTH, HEIGHT, expect)
    last = messages[-1]
    expect("a send after the others", core.tavSendData(instance, last, len(last)) == 0)
    expect("the later view destroyed", later.close())
    expect("the steady views destroyed", all([view.close() for view in steady_views]))
    core.tavDestroyInstance(instance)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
