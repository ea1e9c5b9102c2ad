"""Two hosts in one process, written in Python over the exports, as a host with two windows opened or
closed together. Each case runs in a process of its own, under a time-out of its own (the guard against a
hang):

- "together": two threads, each for a host of its own, create an instance at the same moment, put a
  workspace and a slide cue of their own colour on air, and destroy the instance at the same moment,
  several rounds. In the first round the second creation is made to fall inside the first, after the
  first's render engine started and before its trigger loop did (the first host holds its log line
  until the second instance exists). Each instance's cue must be presented by its own engine (its render
  view's sidebar preview shows its colour and never the other's), and each host hears its own slides only.
- "inside-frame": instance A's render view presents frames; inside one of those frame-written callbacks
  the host destroys A and creates B (for a second host). A's destruction ends on a thread of its own
  beside B's engine: B's cue must still be presented by B's view, and B destroyed cleanly.

usage: two_instances_host.py <test core library> <install folder> <proto folder> [case]
"""
import ctypes
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (sanitizer first: it reads the preload)
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import (PATIENCE, Host, add_slide, create_instance, goes_on_air, load_core,  # noqa: E402
                         load_schema, preroll, rectangle_shape, slide_engine_record, workspace_on_air)
from pyhost.view import PreviewView  # noqa: E402

WIDTH, HEIGHT = 320, 180
ROUNDS = 3
CASE_LIMIT_S = 120 * PATIENCE  # a round takes a few seconds; past this the case hangs
WAIT_S = 20 * PATIENCE
# Per host: its screen, its colour (as the preview's middle pixel reads it) and the slide's fill.
HOSTS = [
    ("6b2e0a1c-3d4f-4a5b-8c6d-0000000000a1", 0xFF0000, (1, 0, 0)),
    ("6b2e0a1c-3d4f-4a5b-8c6d-0000000000a2", 0x0000FF, (0, 0, 1)),
]


ENGINE_STARTED = "Render Engine Controller Started"


class HoldingHost(Host):
    """A Host that calls `hook` (when set) inside the log callback of ENGINE_STARTED, once."""
    hook = None

    def on_log(self, level, text, user):
        super().on_log(level, text, user)
        hook = self.hook
        if hook is not None and text.decode() == ENGINE_STARTED:
            self.hook = None
            hook()


class HookedView(PreviewView):
    """A PreviewView that keeps the middle colour of each frame it presents, read inside the engine's
    frame-written callback (the engine writes the window between callbacks), and calls `hook` (when set)
    there too."""
    hook = None
    frame_colour = None

    @property
    def presented(self):
        return self._presented

    @presented.setter
    def presented(self, count):
        if count:
            self.frame_colour = middle(self.window)
        self._presented = count
        if self.hook is not None:
            self.hook()


def middle(pixels):
    at = ((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return r << 16 | g << 8 | b


def slide_cue(cue_pb2, who, round_, rgb):
    """A cue of one full-screen slide filled with `rgb`; gives it and its slide's UUID, both unique to
    the host and round."""
    prefix = f"6b2e0a1c-3d4f-4a5b-{8000 + who:04x}-{round_:012x}"
    cue = cue_pb2.Cue()
    cue.uuid.string = prefix[:-2] + "c0"
    slide_id = prefix[:-2] + "b1"
    slide = add_slide(cue, slide_id)
    element = rectangle_shape(slide.elements.add().element, prefix[:-2] + "b2", 0, 0, 1920, 1080)
    element.fill.enable = True
    element.fill.color.red, element.fill.color.green, element.fill.color.blue = rgb
    element.fill.color.alpha = 1
    return cue, slide_id


def shows(view, colour, seen):
    """Whether the view's preview comes to show `colour` in time; every middle colour read goes into
    `seen`, so that another colour shown on the way is noticed."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        picture = view.preview()
        if picture is not None:
            seen.add(middle(picture))
            if middle(picture) == colour:
                return True
        time.sleep(0.02)
    return False


def frames_show(view, colour, seen):
    """Whether a frame the view presents (its window, drawn by its engine's display thread) comes to show
    `colour` in time; the middle colour of every frame read goes into `seen`."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        count = view.presented
        # The second frame from now began after this call.
        while view.presented <= count + 1 and time.monotonic() < deadline:
            time.sleep(0.005)
        if view.frame_colour is not None:
            seen.add(view.frame_colour)
        if colour in seen:
            return True
    return False


def cue_on_air(core, host, instance, view, cue_pb2, workspace_pb2, who, round_, what, expect):
    """The host's workspace, its screen in the view and its slide cue on air; True when its view shows
    the slide's colour. Gives (shown, slide UUID)."""
    screen, colour, rgb = HOSTS[who]
    other = HOSTS[1 - who][1]
    if not workspace_on_air(core, host, instance, workspace_pb2, screen, lambda w, ok: expect(f"{what}: {w}", ok)):
        return False, None
    if not expect(f"{what}: sidebar screen", view.show_screen(screen)):
        return False, None
    cue, slide_id = slide_cue(cue_pb2, who, round_, rgb)
    handle = preroll(core, instance, cue, f"{what}: cue", expect)
    if not goes_on_air(core, host, instance, handle, f"{what}: cue", expect):
        return False, slide_id
    seen = set()
    shown = shows(view, colour, seen)
    expect(f"{what}: its own engine presents its cue (middle colours {sorted(f'#{c:06X}' for c in seen)})", shown)
    expect(f"{what}: its view shows the other host's cue", other not in seen)
    return shown, slide_id


def together(core, library, install, schema, expect):
    """Two threads creating, airing and destroying at the same moment, several rounds."""
    cue_pb2, workspace_pb2, flags_pb2 = schema
    for round_ in range(ROUNDS):
        hosts = [HoldingHost(), HoldingHost()]
        records = [slide_engine_record(h, flags_pb2) for h in hosts]
        created, aired, destroyed = threading.Barrier(2), threading.Barrier(2), threading.Barrier(2)
        slides = [None, None]
        failures = [[], []]
        inside = round_ == 0
        second_may_start, second_made = threading.Event(), threading.Event()
        if inside:
            def hold():
                second_may_start.set()
                if not second_made.wait(WAIT_S):
                    failures[0].append("round 0: the second creation ends while the first waits")
            hosts[0].hook = hold

        def run(who):
            what = f"round {round_}, host {who}"
            note = lambda text, ok: ok or failures[who].append(text)  # noqa: E731
            created.wait()
            if inside and who == 1:
                note(f"{what}: the first creation starts its engine", second_may_start.wait(WAIT_S))
            instance = create_instance(core, records[who][0], library, install)
            if inside and who == 1:
                second_made.set()
            note(f"{what}: instance", instance is not None)
            view = None
            try:
                if instance is not None:
                    view = PreviewView(core, instance, WIDTH, HEIGHT)
                    if note(f"{what}: view", view.view is not None):
                        _, slides[who] = cue_on_air(core, hosts[who], instance, view, cue_pb2, workspace_pb2, who,
                                                    round_, what, note)
            finally:
                # Both go on to the destruction at once, whatever happened before.
                aired.wait()
                if view is not None and view.view:
                    note(f"{what}: view destroyed", view.close())
                destroyed.wait()
                if instance is not None:
                    core.tavDestroyInstance(instance)

        threads = [threading.Thread(target=run, args=(who,)) for who in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for who in (0, 1):
            for text in failures[who]:
                expect(text, False)
            with hosts[who].lock:
                heard = {r[0] for r in hosts[who].resources}
                lines = list(hosts[who].logs)
            other = slides[1 - who]
            expect(f"round {round_}, host {who} hears the other host's slide", other is None or other not in heard)
            expect(f"round {round_}, host {who} hears its own slide", slides[who] is None or slides[who] in heard)
            expect(f"round {round_}, host {who} hears its destruction end", "Shutdown complete." in lines)


def inside_frame(core, library, install, schema, expect):
    """A destroyed and B created inside one of A's render view's frame-written callbacks."""
    cue_pb2, workspace_pb2, flags_pb2 = schema
    first, second = Host(), Host()
    first_info, first_flags = slide_engine_record(first, flags_pb2)
    second_info, second_flags = slide_engine_record(second, flags_pb2)
    a = create_instance(core, first_info, library, install)
    if not expect("instance A", a is not None):
        return
    view = HookedView(core, a, WIDTH, HEIGHT)
    if not expect("A's view", view.view is not None):
        core.tavDestroyInstance(a)
        return
    shown, _ = cue_on_air(core, first, a, view, cue_pb2, workspace_pb2, 0, 0, "A", expect)
    state = {"b": None, "swapped": threading.Event(), "frames": 0}

    def written():
        state["frames"] += 1
        if state["frames"] == 2:
            # Inside the engine's frame callback: A's destruction waits for it on a thread of its own.
            core.tavDestroyInstance(a)
            state["b"] = create_instance(core, second_info, library, install)
            state["swapped"].set()

    view.hook = written
    expect("A's frames go on", state["swapped"].wait(WAIT_S))
    b = state["b"]
    if not expect("instance B made inside A's frame callback", b is not None):
        core.tavtest_WaitUntilNoPendingDestruction(60000 * PATIENCE)
        return
    second_view = HookedView(core, b, WIDTH, HEIGHT)
    if expect("B's view", second_view.view is not None):
        cue_on_air(core, second, b, second_view, cue_pb2, workspace_pb2, 1, 1, "B", expect)
    expect("A's destruction ends", core.tavtest_WaitUntilNoPendingDestruction(60000 * PATIENCE) == 1)
    # B's engine still draws once A's engine is gone: in the view it had, and in one made now.
    third_view = HookedView(core, b, WIDTH, HEIGHT)
    for name, shown_in in (("B's view", second_view), ("a view made after A's end", third_view)):
        if expect(f"{name} made", shown_in.view is not None):
            seen = set()
            shown = frames_show(shown_in, HOSTS[1][1], seen)
            expect(f"{name} presents B's cue after A's end (middle colours {sorted(f'#{c:06X}' for c in seen)})",
                   shown)
            expect(f"{name} destroyed", shown_in.close())
    with second.lock:
        second.logs.clear()
    core.tavDestroyInstance(b)
    with second.lock:
        expect("B's host hears B's destruction end", "Shutdown complete." in second.logs)
    del first_flags, second_flags


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    case = sys.argv[4] if len(sys.argv) > 4 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        sanitizer.run_cases(checks, sys.argv[:4], ("together", "inside-frame"), CASE_LIMIT_S)
        return checks.report()
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2)
    core = load_core(library)
    core.tavtest_WaitUntilNoPendingDestruction.argtypes = [ctypes.c_int32]
    core.tavtest_WaitUntilNoPendingDestruction.restype = ctypes.c_int32
    if case == "together":
        together(core, library, install, schema, checks.expect)
    elif case == "inside-frame":
        inside_frame(core, library, install, schema, checks.expect)
    return checks.report()


if __name__ == "__main__":
    if len(sys.argv) > 4:
        sys.exit(main())
    exit_timed(main)
