"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it puts media cues of narrow JPEGs written by Pillow on air one after
the other, as a gradient strip or a ribbon is (the player decodes them at a reduced scale to fit the
screen): a column 3 pixels wide and 3000 high, then one 20 pixels wide, whose colour the sidebar shows
in its middle as Pillow reads the picture there. The host's process lives through both.

usage: narrow_picture_host.py <core library> <proto folder>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from pyhost.pictures import near  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, close, host_start, preroll, shows_one_screen  # noqa: E402
from sidebar_host import HEIGHT, WIDTH, middle  # noqa: E402
from still_shapes import make  # noqa: E402

from PIL import Image  # noqa: E402

ACTIVATED = 1  # resource state
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000021"
PICTURES = ((3, 3000), (20, 3000))


def picture_cue(cue_pb2, n, path):
    """A cue of one media action showing the picture, fitted to the screen."""
    media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000001e%d" % n
    cue = cue_pb2.Cue()
    cue.uuid.string = media[:-2] + "c%d" % n
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MEDIA
    action.uuid.string = media[:-2] + "a%d" % n
    element = action.media.element
    element.uuid.string = media
    element.url.absolute_string = "file://" + path
    element.url.platform = element.url.PLATFORM_MACOS
    element.image.drawing.scale_behavior = element.SCALE_BEHAVIOR_FIT
    return cue, media


def levels(colour):
    """The red, green and blue levels of a 0xRRGGBB colour."""
    return [colour >> 16 & 255, colour >> 8 & 255, colour & 255]


def close_to(ours, theirs):
    """Whether two 0xRRGGBB colours lie within 12 levels of each other in every channel."""
    return near(levels(ours), levels(theirs), 12)


def main():
    core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), checks, folder = host_start()
    expect = checks.expect
    make(folder, "jpeg420", ["%dx%d" % size for size in PICTURES])

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        for n, (width, height) in enumerate(PICTURES):
            path = os.path.join(folder, "%dx%d.jpg" % (width, height))
            what = "the %d x %d picture" % (width, height)
            cue, media = picture_cue(cue_pb2, n, path)
            handle = preroll(core, instance, cue, what, expect)
            if not goes_on_air(handle, what) or not expect(f"{what} is on air",
                                                           host.wait_for_resource((media, ACTIVATED), 20)):
                continue
            # The picture's middle as Pillow reads it: the view's middle once a frame shows it.
            r, g, b = Image.open(path).convert("RGB").getpixel((width // 2, height // 2))
            wanted = r << 16 | g << 8 | b
            shown, deadline = 0, time.monotonic() + 20
            while time.monotonic() < deadline and not close_to(shown, wanted):
                picture = view.presented_from_now()
                shown = middle(picture) if picture else 0
            # A column 3 pixels wide is one pixel of the view: only the wider one's colour is asked.
            print(f"{what}: #{wanted:06X} wanted, #{shown:06X} shown")
            if width >= 20:
                expect(f"{what} shows #{wanted:06X} in the middle (#{shown:06X})", close_to(shown, wanted))
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
