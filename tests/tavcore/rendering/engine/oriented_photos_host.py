"""A windowless Python host showing a slide of photos from a phone: a picture of four colours stored with each
of the eight EXIF orientations (exiftool), and three of them again with the element's native rotation of 90
degrees. With `core` the core draws the slide (2D renderer); with `host` the flag is off and this host draws
each element's layers (request 2), so the engine shows each photo through a media fill.

Each element is fitted with its picture as ImageMagick shows it (-auto-orient, then -rotate by the native
rotation): its box has that picture's shape, and the four quadrants of the box must show that picture's four
colours. A photo shown unturned (letterboxed in its box), turned the wrong way or not mirrored fails.

usage: oriented_photos_host.py <core library> <proto folder> core|host
"""
import os
import shutil
import subprocess
import sys
import time

import numpy

import asymmetric_slide_host as painted
from asymmetric_slide_host import BASE, H, LayerPainter, SCREEN, W, as_rgb, near, rgb, set_colour
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.pictures import run  # noqa: E402
from pyhost.core import (SlideEngine, load_core, load_schema, TRIGGER_TRANSFER, close, preroll,  # noqa: E402
                         shows_one_screen)
from pyhost.view import open_view  # noqa: E402
from pyhost import scratch  # noqa: E402

STORED = (120, 80)  # the photo as stored, before its orientation
SCALE = 2  # element pixels per photo pixel
BACKGROUND = "#404040"
QUADRANT_TOLERANCE = 40  # JPEG's error at the colours' edges, averaged away inside each quadrant
# (orientation, native rotation): all eight orientations, and a turned element over an upright, a turned
# and a mirrored-and-turned photo.
CASES = [(o, 0) for o in range(1, 9)] + [(1, 90), (6, 90), (5, 90)]


def make_photos(folder):
    """Each case's JPEG and ImageMagick's picture of it as shown: name -> (photo, shown png, width, height)."""
    w, h = STORED
    plain = os.path.join(folder, "plain.png")
    run(["convert", "-size", f"{w}x{h}", "xc:red", "-fill", "blue", "-draw", f"rectangle {w // 2},0 {w - 1},{h // 2 - 1}",
         "-fill", "lime", "-draw", f"rectangle 0,{h // 2} {w // 2 - 1},{h - 1}", "-fill", "white", "-draw",
         f"rectangle {w // 2},{h // 2} {w - 1},{h - 1}", plain])
    made = {}
    for orientation, native in CASES:
        name = f"o{orientation}-n{native}"
        photo = os.path.join(folder, f"photo{orientation}.jpg")
        if not os.path.exists(photo):
            run(["convert", plain, "-quality", "100", photo])
            run(["exiftool", "-q", "-overwrite_original", "-n", f"-Orientation={orientation}", photo])
        shown = os.path.join(folder, f"{name}.png")
        run(["convert", photo, "-auto-orient", "-rotate", str(native), shown])
        size = subprocess.run(["identify", "-format", "%w %h", shown], check=True, capture_output=True,
                              text=True).stdout.split()
        made[name] = (photo, shown, int(size[0]), int(size[1]))
    return made


def quadrants(picture):
    """The mean colour of the middle half of each quadrant of an RGB array: top left, top right, bottom left,
    bottom right."""
    h, w = picture.shape[:2]
    out = []
    for top in (0, h // 2):
        for left in (0, w // 2):
            q = picture[top + h // 8:top + h // 2 - h // 8, left + w // 8:left + w // 2 - w // 8]
            out.append(q.reshape(-1, 3).mean(axis=0))
    return out


def read_rgb(path, folder):
    raw = os.path.join(folder, "read.rgb")
    run(["convert", path, "-depth", "8", f"rgb:{raw}"])
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                          text=True).stdout.split()
    with open(raw, "rb") as f:
        return numpy.frombuffer(f.read(), dtype=numpy.uint8).reshape(int(size[1]), int(size[0]), 3).astype(
            numpy.int16)


def layout(photos):
    """The elements in painted's form, left to right in two rows, each box the shown picture's shape."""
    elements = []
    x, y, row_height = 40, 40, 0
    for orientation, native in CASES:
        name = f"o{orientation}-n{native}"
        photo, shown, w, h = photos[name]
        bw, bh = w * SCALE, h * SCALE
        if x + bw > W - 40:
            x, y = 40, y + row_height + 40
            row_height = 0
        elements.append((name, x, y, bw, bh, 0, 0, ("picture", photo, native)))
        x += bw + 40
        row_height = max(row_height, bh)
    return elements


def build_slide(slide, elements):
    slide.uuid.string = BASE % 0xb1
    slide.size.width, slide.size.height = W, H
    slide.draws_background_color = True
    set_colour(slide.background_color, BACKGROUND)
    for i, (name, x, y, w, h, rotation, flip, what) in enumerate(elements):
        element = slide.elements.add().element
        element.uuid.string = BASE % i
        element.name = name
        element.opacity = 1
        element.bounds.origin.x, element.bounds.origin.y = x, y
        element.bounds.size.width, element.bounds.size.height = w, h
        element.path.closed = True
        element.path.shape.type = element.path.shape.TYPE_RECTANGLE
        element.fill.enable = True
        media = element.fill.media
        media.uuid.string = BASE % (0x40 + i)
        media.url.absolute_string = "file://" + what[1]
        media.url.platform = media.url.PLATFORM_WIN32
        media.image.drawing.scale_behavior = media.SCALE_BEHAVIOR_FIT
        media.image.drawing.native_rotation = what[2]


def judge(shown, elements, photos, folder, expect, final):
    """True when every element's quadrants are its picture's; with `final` each one that is not is a failure."""
    all_right = True
    for name, x, y, w, h, rotation, flip, what in elements:
        want = quadrants(read_rgb(photos[name][1], folder))
        got = quadrants(shown[y:y + h, x:x + w])
        ok = all(near(g, e, QUADRANT_TOLERANCE) for g, e in zip(got, want))
        all_right = all_right and ok
        if final:
            seen = ", ".join(f"{[int(v) for v in g]} for {[int(v) for v in e]}" for g, e in zip(got, want))
            expect(f"{name}: quadrants as ImageMagick shows the photo ({seen})", ok)
    return all_right


def main():
    library, proto_dir, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)
    checks = Checks()
    failures, expect = checks.failures, checks.expect

    folder = scratch.folder()
    photos = make_photos(folder)
    elements = layout(photos)
    painted.ELEMENTS = elements  # the painter draws each element's layers from this list
    painter = LayerPainter(folder, core)
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect, core_draws=mode == "core",
                         pointers=((TRIGGER_TRANSFER, painter.transfer),))
    host, instance = engine.host, engine.instance
    if instance is None:
        return checks.report()
    view = open_view(core, instance, W, H, expect)
    shown = None
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = cue_pb2.Cue()
        cue.uuid.string = BASE % 0xc0
        action = cue.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
        build_slide(action.slide.presentation.base_slide, elements)
        handle = preroll(core, instance, cue, "slide cue", expect)
        if engine.goes_on_air(handle, "slide cue"):
            # Pictures load on their own time: the last picture presented, or the first that is right.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                picture = view.presented_from_now(10)
                if picture is not None:
                    shown = as_rgb(picture)
                    if judge(shown, elements, photos, folder, expect, False):
                        break
                time.sleep(0.05)
    if expect("a picture presented", shown is not None):
        judge(shown, elements, photos, folder, expect, True)
        background = rgb(BACKGROUND)
        expect("the slide's background between the photos", near(shown[H - 20, W - 20], background))
    if mode == "host":
        expect("request 2 heard for every element", set(a[0] for a in painter.asked) == set(e[0] for e in elements))
        for fault in painter.faults:
            expect(fault, False)
    if failures or os.environ.get("TAV_KEEP_PICTURES"):
        if shown is not None:
            with open(os.path.join(folder, "presented.rgb"), "wb") as out:
                out.write(shown.astype(numpy.uint8).tobytes())
        print(f"pictures kept in {folder}")
    close(core, instance, view, expect)
    del engine
    if not failures and not os.environ.get("TAV_KEEP_PICTURES"):
        shutil.rmtree(folder, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
