"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it puts media cues of JPEGs other programs write on air one after the
other, and reads the sidebar's middle: a picture stored as red, green and blue (cjpeg -rgb) in its own
colour as Pillow reads it; a white progressive picture, then a file of its size cut in its second
scan's header (the decode ends at once, after a warning), in black, not in the white one's leftovers;
a file of it cut in its first scan's header, which nothing decodes: its cue fails as a file that is no
media does, nothing goes on air and the sidebar never shows the flat green FFmpeg's decoder made of it;
then the whole picture of that file in its colour.

usage: jpeg_kinds_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, close, host_start, preroll, shows_one_screen  # noqa: E402
from sidebar_host import HEIGHT, WIDTH, middle  # noqa: E402
from narrow_picture_host import ACTIVATED, SCREEN, close_to, picture_cue  # noqa: E402

from PIL import Image  # noqa: E402

GREEN = 0x008700  # FFmpeg's decoder's picture of a JPEG it decodes nothing of: its planes at zero


def jpeg(folder, name, size, colour, options):
    """A flat picture of `colour` (an ImageMagick colour) written by cjpeg with `options`."""
    path = os.path.join(folder, name)
    subprocess.run("convert -size %s xc:'%s' -depth 8 ppm:- | cjpeg %s > '%s'" % (size, colour, options, path),
                   shell=True, check=True)
    return path


def cut_in_scan(path, scan, name):
    """The file cut 6 bytes into its `scan`-th start of scan (inside that scan's header)."""
    data = open(path, "rb").read()
    at = -1
    for _ in range(scan):
        at = data.index(b"\xff\xda", at + 1)
    out = os.path.join(os.path.dirname(path), name)
    open(out, "wb").write(data[:at + 6])
    return out


def pillow_middle(path):
    picture = Image.open(path).convert("RGB")
    r, g, b = picture.getpixel((picture.width // 2, picture.height // 2))
    return r << 16 | g << 8 | b


def refused_cue(core, host, instance, view, handle, what, expect):
    """The cue of a file the player refuses fails, nothing of it goes on air, and for the next two seconds the
    sidebar's middle is never FFmpeg's flat green. A cue that gets ready instead is taken, as an operator
    takes it, so that what it shows is seen."""
    failed = ("op", handle, 4)
    host.wait_until(lambda: failed in host.heard or not host.ready.empty(), 20)
    if not host.ready.empty() and host.ready.get() == handle:
        core.tavTriggerActivateWithHandle(instance, handle)
        host.wait_for(("op", handle, 2), 20)
    expect(f"{what}: the cue fails", failed in host.heard)
    greens, deadline = 0, time.monotonic() + 2
    while time.monotonic() < deadline:
        picture = view.presented_from_now()
        if picture and close_to(middle(picture), GREEN):
            greens += 1
    with host.lock:
        on = [r for r in host.resources if r[4] == handle and r[1] == ACTIVATED]
    print(f"{what}: the cue {'failed' if failed in host.heard else 'did not fail'}, {greens} frames of flat green")
    expect(f"{what}: nothing goes on air", not on)
    expect(f"{what}: the sidebar shows no flat green ({greens} frames did)", greens == 0)


def main():
    core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), checks, folder = host_start()
    expect = checks.expect
    rgb = jpeg(folder, "rgb.jpg", "64x64", "rgb(40,30,151)", "-rgb -quality 95")
    white = jpeg(folder, "white.jpg", "21x37", "white", "-progressive -sample 2x2")
    whole = jpeg(folder, "whole.jpg", "21x37", "rgb(200,60,90)", "-progressive -sample 2x2")
    damaged = cut_in_scan(whole, 2, "damaged.jpg")
    refused = cut_in_scan(whole, 1, "refused.jpg")
    pictures = [
        ("the RGB picture", rgb, pillow_middle(rgb)),
        ("the white picture", white, pillow_middle(white)),
        ("the damaged picture after the white one", damaged, 0x000000),
        ("the picture nothing decodes", refused, None),
        ("the damaged picture's whole file", whole, pillow_middle(whole)),
    ]

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        for n, (what, path, wanted) in enumerate(pictures):
            cue, media = picture_cue(cue_pb2, n, path)
            handle = preroll(core, instance, cue, what, expect)
            if wanted is None:
                refused_cue(core, host, instance, view, handle, what, expect)
                continue
            if not goes_on_air(handle, what) or not expect(f"{what} is on air",
                                                           host.wait_for_resource((media, ACTIVATED), 20)):
                continue
            # Its own bound: a picture that never shows fails this row alone.
            shown, deadline = None, time.monotonic() + 20
            while time.monotonic() < deadline and (shown is None or not close_to(shown, wanted)):
                picture = view.presented_from_now()
                shown = middle(picture) if picture else None
            said = "nothing" if shown is None else f"#{shown:06X}"
            print(f"{what}: #{wanted:06X} wanted, {said} shown")
            expect(f"{what} shows #{wanted:06X} in the middle ({said})", shown is not None and close_to(shown, wanted))
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
