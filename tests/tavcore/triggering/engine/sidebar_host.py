"""A windowless host written in Python over libTavCore.so's exports, with the engine made by the
core in Direct3D mode (which falls back to OpenGL on llvmpipe): it applies a workspace with one
audience screen, puts a slide cue on air, reads what the sidebar preview shows, compared with what
ImageMagick draws, and clears the slide again, checking what the core says of the cue and its slide.

usage: sidebar_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.pictures import mean_difference  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import (SlideEngine, add_slide, load_core, load_schema, close, preroll, shows_one_screen,  # noqa: E402
                         rectangle_shape)

WIDTH, HEIGHT = 720, 405
PREROLLING, ACTIVATED, DEACTIVATED = 0, 1, 3  # resource states
HOST_TYPE_SLIDE, SLIDE_LAYER = 1, 2
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000001"


def middle(pixels):
    at = ((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4
    b, g, r = pixels[at], pixels[at + 1], pixels[at + 2]
    return r << 16 | g << 8 | b


def difference_from(pixels, draw):
    """Mean absolute difference in levels of 255 from the picture ImageMagick draws."""
    def expected(path, size):
        subprocess.run(["convert", "-size", size, "xc:black"] + draw + [path], check=True)
    return mean_difference(pixels, WIDTH, HEIGHT, expected)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)

    checks = Checks()
    expect = checks.expect

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        print("FAIL: no instance")
        return 1

    view = open_view(core, instance, WIDTH, HEIGHT, expect)

    handle = None  # the cue's
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = cue_pb2.Cue()
        cue.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c0"
        slide_id = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000b1"
        slide = add_slide(cue, slide_id)
        element = rectangle_shape(slide.elements.add().element, "7a0e5c3d-4b2f-4c1a-9e8d-0000000000b2",
                                  384, 216, 1152, 648)
        element.fill.enable = True
        element.fill.color.red = element.fill.color.alpha = 1
        handle = preroll(core, instance, cue, "cue", expect)
        expect("the slide prerolls", host.wait_for_resource((slide_id, PREROLLING), 20))
        if goes_on_air(handle, "cue"):
            expect("the slide goes on air on the slide layer",
                   host.wait_for_resource((slide_id, ACTIVATED, HOST_TYPE_SLIDE, SLIDE_LAYER, handle), 20))
            picture = bytes(WIDTH * HEIGHT * 4)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                picture = view.preview() or picture
                if middle(picture) == 0xFF0000:
                    break
                time.sleep(0.01)
            if expect(f"the preview shows the slide (middle #{middle(picture):06X})", middle(picture) == 0xFF0000):
                # The slide at the preview's scale of 0.375.
                mae = difference_from(picture, ["-fill", "#FF0000", "-draw", "rectangle 144,81 575,323"])
                expect(f"the preview as ImageMagick draws it (MAE {mae:.2f})", mae < 1.0)
            expect("clear the slide layer", core.tavTriggerClearLayerAction(instance, 0, SLIDE_LAYER, None) == 0)
            cleared = host.ready.get(timeout=20)
            expect("clear activated", core.tavTriggerActivateWithHandle(instance, cleared) == 0)
            expect("the slide leaves the air", host.wait_for_resource((slide_id, DEACTIVATED), 20))
            expect("the cue completes", host.wait_for(("op", handle, 3), 20))
            expect("the cue ends", host.wait_for(("op", handle, 4), 20))

    close(core, instance, view, expect)
    with host.lock:
        expect("shutdown complete logged", "Shutdown complete." in host.logs)
        ops = [h[2] for h in host.heard if h[0] == "op" and h[1] == handle]
    expect(f"cue notices {ops}", ops == [0, 1, 2, 3, 4])

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
