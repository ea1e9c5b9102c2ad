"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it puts media cues of transparent WebM clips written by ffmpeg on air
one after the other, VP8 and VP9 as web tools and browsers' recorders write them for overlays: white
over the whole picture, opaque on the left half, half transparent top right, clear bottom right.
Nothing lies beneath the media layer, so the sidebar shows each part's alpha as its level over black:
the clear quarter black, the half one a middle grey, the left white, as FFmpeg's libvpx decoders read
the files (its own decoders read them opaque: white everywhere).

usage: transparent_video_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, close, host_start, preroll, shows_one_screen  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402
from media_host import media_cue  # noqa: E402

ACTIVATED = 1  # resource state
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000031"
ALPHA = "if(lt(X,W/2),255,if(lt(Y,H/2),128,0))"
# The encoder's options for each kind, and the ffmpeg decoder that reads its alpha. libvpx's VP8
# encoder writes no alpha with alternate reference frames.
KINDS = (("vp8", ["-c:v", "libvpx", "-auto-alt-ref", "0", "-b:v", "1M"], "libvpx"),
         ("vp9", ["-c:v", "libvpx-vp9", "-b:v", "1M"], "libvpx-vp9"))
# Where the parts are read, as fractions of the picture, away from their edges.
PARTS = (("opaque", 0.25, 0.5), ("half", 0.75, 0.25), ("clear", 0.75, 0.75))


def transparent_clip(folder, name, encoder):
    """A 6 s WebM at 10 fps of 320 x 180, white, with the alpha of ALPHA."""
    clip = os.path.join(folder, name + ".webm")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    f"color=c=white:s=320x180:r=10:d=6,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':"
                    f"cr='cr(X,Y)':a='{ALPHA}'"] + encoder + ["-deadline", "realtime", "-cpu-used", "8",
                                                               "-pix_fmt", "yuva420p", clip], check=True)
    return clip


def ffmpeg_alpha(clip, decoder):
    """The alpha of each part of the clip's first picture as the decoder reads it."""
    picture = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-c:v", decoder, "-i", clip, "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout
    return {part: picture[(int(y * 180) * 320 + int(x * 320)) * 4 + 3] for part, x, y in PARTS}


def shown_levels(picture):
    """The green level of each part in the sidebar's BGRA picture."""
    return {part: picture[(int(y * HEIGHT) * WIDTH + int(x * WIDTH)) * 4 + 1] for part, x, y in PARTS}


def main():
    core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), checks, folder = host_start()
    expect = checks.expect

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        for n, (name, encoder, decoder) in enumerate(KINDS):
            clip = transparent_clip(folder, name, encoder)
            theirs = ffmpeg_alpha(clip, decoder)
            expect(f"{name}: ffmpeg's {decoder} reads the alpha ({theirs})",
                   theirs["opaque"] == 255 and abs(theirs["half"] - 128) <= 4 and theirs["clear"] == 0)
            media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000003e%d" % n
            cue = media_cue(cue_pb2, media, clip, "video", 0.0)
            handle = preroll(core, instance, cue, name, expect)
            if not goes_on_air(handle, name) or not expect(f"{name} is on air",
                                                           host.wait_for_resource((media, ACTIVATED), 20)):
                continue
            # White over black by the alpha, within the scaler's and the encoder's few levels.
            def close_enough(levels):
                return levels and all(abs(levels[part] - theirs[part]) <= 12 for part in theirs)

            shown, deadline = None, time.monotonic() + 20
            while time.monotonic() < deadline and not close_enough(shown):
                picture = view.presented_from_now()
                shown = shown_levels(picture) if picture else None
            print(f"{name}: {shown} shown, {theirs} wanted")
            expect(f"{name}: the sidebar shows the parts by their alpha over black ({shown}, wanted {theirs})",
                   close_enough(shown))
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
