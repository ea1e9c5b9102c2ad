"""A windowless Python host with one 1920x1080 screen and a slide on air in a render view: its workspace has no
live look, then one that names the screen REPEATS times (every layer on in each entry, as a careless writer
of a workspace file might repeat it). A look's entry per screen is applied once: the core logs one line for
the screen it found named again, and the engine's layers get no target (a texture the size of the screen
each) per repetition. The process's resident memory is read with each workspace applied, and printed.

It fails when the repeated look takes more than GROWTH_MB above the workspace without a look (each repetition
took a texture of the screen's size on every layer that draws, 54 MB here: 18 GB for a workspace of 54 KB),
or when the core does not log the repeated screen exactly once.

usage: look_repeats_host.py <core library> <proto folder>
"""
import ctypes
import gc
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, exit_timed, poll  # noqa: E402
from pyhost.core import (PATIENCE, SlideEngine, add_slide, close, goes_on_air, load_core, load_schema,  # noqa: E402
                         one_screen_workspace, preroll, rectangle_shape)
from pyhost.view import open_view  # noqa: E402

SCREEN = "6d2b8e4f-1a3c-4f5e-8b7d-000000000401"
LOOK = "6d2b8e4f-1a3c-4f5e-8b7d-0000000004a%d"
CUE, SLIDE, ELEMENT = ("6d2b8e4f-1a3c-4f5e-8b7d-000000000402", "6d2b8e4f-1a3c-4f5e-8b7d-000000000403",
                       "6d2b8e4f-1a3c-4f5e-8b7d-000000000404")
WIDTH, HEIGHT = 640, 360
REPEATS = 10
FRAMES = 120  # presented after each workspace, the memory read all along
# Measured here: the repeated look takes 32 to 48 MB over no look (what a look of one entry adds); before,
# 54 MB a repetition (2.2 GB for forty).
GROWTH_MB = 120
REPEATED_LINE = "names the screen"
LIBC = ctypes.CDLL("libc.so.6")


def resident_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def peak_mb(view, frames):
    """The most resident memory seen while the view presents `frames` more frames (what a layer's targets
    take comes with the frames that draw into them, not with the workspace's notice), the host's own
    garbage and the allocator's free pages given back first."""
    gc.collect()
    LIBC.malloc_trim(0)
    start, peak = view.presented, resident_mb()
    deadline = time.monotonic() + 60 * PATIENCE
    while view.presented < start + frames and time.monotonic() < deadline:
        peak = max(peak, resident_mb())
        time.sleep(0.01)
    return max(peak, resident_mb())


def workspace_with_look(workspace_pb2, entries, n):
    """The one-screen workspace whose live look names the screen `entries` times, every layer on (no look
    for None)."""
    workspace = one_screen_workspace(workspace_pb2, SCREEN, "python-output")
    # The core applies a workspace whose screens changed (or its first): the name tells them apart.
    workspace.tav_screens[0].name = f"Screen {n + 1}"
    if entries is None:
        return workspace
    look = workspace.live_audience_look
    look.uuid.string = LOOK % n
    look.name = f"look {n}"
    for _ in range(entries):
        entry = look.screen_looks.add()
        entry.tav_screen_uuid.string = SCREEN
        entry.live_video_enabled = entry.presentation_background_enabled = True
        entry.presentation_foreground_enabled = entry.announcements_enabled = True
        entry.props_layer_enabled = entry.messages_layer_enabled = True
    return workspace


def white_box_cue(cue_pb2):
    cue = cue_pb2.Cue()
    cue.uuid.string = CUE
    slide = add_slide(cue, SLIDE)
    fill = rectangle_shape(slide.elements.add().element, ELEMENT, 480, 270, 960, 540).fill
    fill.enable = True
    fill.color.red = fill.color.green = fill.color.blue = fill.color.alpha = 1
    return cue


def box_shown(picture):
    """Whether the preview's middle is lit and its corner dark (BGRA bytes)."""
    if picture is None:
        return False
    middle = ((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4
    return picture[middle] > 200 and picture[middle + 1] > 200 and picture[0] < 50


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks(echo="FAIL:")
    expect = checks.expect
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    if engine.instance is None:
        return checks.report()
    instance, host = engine.instance, engine.host
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    measured = []
    # The slide goes on air in a workspace without a look; the repeated look comes with the next one.
    for n, entries in enumerate((None, REPEATS)):
        data = workspace_with_look(workspace_pb2, entries, n).SerializeToString()
        settings = core.tavAcquireTriggerHandle(instance)
        with host.lock:
            logged = len(host.logs)
        if not (expect(f"workspace {n}", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0) and
                goes_on_air(core, host, instance, settings, f"workspace naming the screen {entries} times", expect)):
            break
        if n == 0:
            if not (expect("sidebar screen", view.show_screen(SCREEN)) and
                    engine.goes_on_air(preroll(core, instance, white_box_cue(cue_pb2), "slide", expect), "slide")):
                break
        # Frames drawn with the look's targets, then the slide's box seen in them (drawn on a worker).
        view.presented_from_now()
        shown = poll(lambda: box_shown(view.preview()), (20 if entries is None else 5) * PATIENCE)
        if entries is None:
            expect("the slide shown", shown)
        else:
            # The look's change of the presentation layer's targets sometimes takes the slide off the
            # screen for good, with a single entry too: the trigger side's, not held here. The layer's
            # targets were made and drawn into either way.
            print(f"the slide {'still' if shown else 'no longer'} shown with the look", flush=True)
        measured.append(peak_mb(view, FRAMES))
        with host.lock:
            lines = [line for line in host.logs[logged:] if REPEATED_LINE in line]
        print(f"look naming the screen {entries} times: {measured[-1]:.0f} MB; lines on it: {lines}", flush=True)
        expect(f"lines on a screen named again by the look naming it {entries} times: {len(lines)}",
               len(lines) == (0 if entries is None else 1))
    if len(measured) == 2:
        growth = measured[1] - measured[0]
        print(f"the repeated look takes {growth:+.0f} MB over no look (bound {GROWTH_MB} MB)")
        if sanitizer.SANITIZED:
            print("under a sanitizer: the figure is not held to the bound")
        else:
            expect(f"the repeated look takes {growth:.0f} MB, bound {GROWTH_MB} MB", growth <= GROWTH_MB)
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
