"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: a still gradient picture on the media layer and, taken over it on the
announcement media layer, a transparent VP8 WebM as ffmpeg writes it for a lower third or a logo (another
gradient, opaque on its left third, half transparent in the middle, its alpha rising down the right).
Every picture the view presents from each take on is read in the view's frame hook: the first in which
the clip appears, and each after it, is the clip's own picture over the gradient by its alpha, as
numpy composes FFmpeg's libvpx decode of the clip over the picture shown before the take.

usage: alpha_over_picture_host.py <core library> <proto folder>
"""
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, close, host_start, shows_one_screen  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402
from media_host import media_cue  # noqa: E402
from narrow_picture_host import picture_cue  # noqa: E402

ACTIVATED = 1  # resource state
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000071"
CONTENT_DESTINATION_ANNOUNCEMENTS = 1
ANNOUNCEMENT_MEDIA_LAYER = 3
TAKES = 3
# A picture shows the clip once it lies this far (mean level) from the picture beneath.
APPEARS = 8.0
# A picture is the clip's over the one beneath when this share of its pixels lies within TOLERANCE
# levels in every channel (the engine's scaler and FFmpeg's differ at the alpha's steps).
SHARE, TOLERANCE = 0.97, 20
# The pictures read after the first in which the clip appears.
AFTER = 5
# The last take dissolves the clip in over this long (s), by the engine's dissolve.
DISSOLVE = 0.3
DISSOLVE_EFFECT = "EC52A828-AD85-4602-B70C-1DEE7C904DB6"


def gradient_picture(folder):
    """A 640 x 360 PNG: red falling to the right, blue rising down, green 160."""
    path = os.path.join(folder, "beneath.png")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    "color=c=black:s=640x360:d=1,format=rgb24,geq=r='255-X*255/W':g='160':b='Y*255/H'",
                    "-frames:v", "1", path], check=True)
    return path


def alpha_clip(folder):
    """A 3 s VP8 WebM of 320 x 180 at 25 fps: red rising to the right, green down, blue 40; opaque on the
    left third, half transparent in the middle one, the right third's alpha rising down the picture."""
    clip = os.path.join(folder, "overlay.webm")
    alpha = "if(lt(X,W/3),255,if(lt(X,2*W/3),128,Y*255/H))"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    "color=c=black:s=320x180:r=25:d=3,format=rgba,"
                    f"geq=r='X*255/W':g='Y*255/H':b='40':a='{alpha}'", "-c:v", "libvpx", "-pix_fmt", "yuva420p",
                    "-auto-alt-ref", "0", "-b:v", "2M", "-metadata:s:v:0", "alpha_mode=1", clip], check=True)
    return clip


def libvpx_picture(clip):
    """The clip's first picture as FFmpeg's libvpx decoder reads it, scaled to the view: RGBA floats."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-c:v", "libvpx", "-i", clip, "-frames:v", "1",
                          "-vf", f"scale={WIDTH}:{HEIGHT}", "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         check=True, capture_output=True).stdout
    return numpy.frombuffer(raw, numpy.uint8).reshape(HEIGHT, WIDTH, 4).astype(numpy.float32)


def rgb(bgra):
    """The view's BGRA bytes as an RGB array of floats."""
    picture = numpy.frombuffer(bgra, numpy.uint8).reshape(HEIGHT, WIDTH, 4)
    return picture[:, :, 2::-1].astype(numpy.float32)


def over(clip, beneath):
    alpha = clip[:, :, 3:] / 255.0
    return clip[:, :, :3] * alpha + beneath * (1.0 - alpha)


def share_within(ours, theirs):
    return float(numpy.mean(numpy.all(numpy.abs(ours - theirs) <= TOLERANCE, axis=2)))


class Presented:
    """Every picture the view presents while `recording`, copied in the view's frame hook."""

    def __init__(self, view):
        self.view, self.lock, self.pictures, self.recording = view, threading.Lock(), [], False
        view.on_frame = self.heard

    def heard(self):
        if self.recording:
            picture = bytes(self.view.window)
            with self.lock:
                self.pictures.append(picture)

    def start(self):
        with self.lock:
            self.pictures = []
        self.recording = True

    def count(self):
        with self.lock:
            return len(self.pictures)

    def stop(self):
        self.recording = False
        with self.lock:
            return list(self.pictures)


def settled(view, expect, like=None):
    """The view's picture once two presented a few frames apart agree and lie near `like` (without one,
    once the picture put on air shows: the screen is black before it), or None."""
    last, deadline = None, time.monotonic() + 20
    while time.monotonic() < deadline:
        picture = view.presented_from_now()
        if picture is not None and last is not None and numpy.abs(rgb(picture) - rgb(last)).max() <= 2 and (
                numpy.abs(rgb(picture) - like).mean() <= 1 if like is not None else rgb(picture).mean() > 40):
            return rgb(picture)
        last = picture
        time.sleep(0.1)
    expect("the picture beneath settles", False)
    return None


def clear_clip(core, instance, host, view, beneath, n, expect):
    """Clears the clip's layer (a clear is prerolled, then activated) and waits for the picture beneath."""
    expect(f"take {n}: clear", core.tavTriggerClearLayerAction(instance, 0, ANNOUNCEMENT_MEDIA_LAYER, None) == 0)
    try:
        cleared = host.ready.get(timeout=20)
    except queue.Empty:
        cleared = None
    expect(f"take {n}: clear activated", cleared is not None and
           core.tavTriggerActivateWithHandle(instance, cleared) == 0)
    return settled(view, expect, beneath) is not None


def take_over(core, instance, host, goes_on_air, presented, cue_pb2, tavCore_pb2, clip, n, dissolve, expect):
    """Takes the clip over the picture on the announcement media layer, cut or dissolved in; gives the
    pictures the view presented from the take on."""
    media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000007e%d" % n
    cue = media_cue(cue_pb2, media, clip, "video", 0.0)
    cue.actions[0].media.element.video.transport.out_point = 3.0
    cue.actions[0].media.element.video.transport.end_point = 3.0
    if dissolve:
        cue.actions[0].media.transition.duration = DISSOLVE
        cue.actions[0].media.transition.effect.render_id = DISSOLVE_EFFECT
    data = cue.SerializeToString()
    options = tavCore_pb2.TriggerOptions(content_destination=CONTENT_DESTINATION_ANNOUNCEMENTS).SerializeToString()
    handle = core.tavAcquireTriggerHandle(instance)
    expect(f"take {n}: preroll", core.tavTriggerPrerollCue(instance, handle, data, len(data), options, len(options),
                                                           0) == 0)
    presented.start()
    on_air = goes_on_air(handle, f"take {n}") and expect(f"take {n} is on air",
                                                         host.wait_for_resource((media, ACTIVATED), 20))
    # Until the clip has shown for a while, at most 20 s.
    deadline = time.monotonic() + 20
    while on_air and time.monotonic() < deadline and presented.count() < 60:
        time.sleep(0.05)
    pictures = presented.stop()
    return pictures


def blend_factor(picture, beneath, wanted):
    """How far the picture lies from `beneath` towards `wanted` (least squares over every pixel)."""
    step = wanted - beneath
    return float(numpy.sum((picture - beneath) * step) / max(float(numpy.sum(step * step)), 1.0))


def judge(beneath, pictures, theirs, n, dissolve, expect):
    """From the first picture in which the clip appears: cut in, that one and the AFTER after it are the
    clip over `beneath` by its alpha; dissolved in, each until then is a blend of the two, going forward,
    and the last ones are the clip over `beneath`."""
    wanted = over(theirs, beneath)
    shown = [rgb(p) for p in pictures]
    first = next((i for i, p in enumerate(shown) if numpy.abs(p - beneath).mean() > APPEARS), None)
    if not expect(f"take {n}: the clip appears ({len(shown)} pictures presented)", first is not None):
        return
    if dissolve:
        factors, strays = [], []
        for i, picture in enumerate(shown[first:]):
            factor = blend_factor(picture, beneath, wanted)
            factors.append(round(factor, 2))
            share = share_within(picture, beneath + factor * (wanted - beneath))
            if share < SHARE:
                strays.append(f"picture {first + i}: {share * 100:.1f} % at {factor:.2f}")
        print(f"take {n}: dissolved in, factors {factors[:30]}")
        expect(f"take {n}: every picture of the dissolve blends the picture beneath and the clip over it "
               f"({strays[:4]})", not strays)
        expect(f"take {n}: the dissolve goes forward ({factors[:30]})",
               all(b >= a - 0.03 for a, b in zip(factors, factors[1:])))
        shown = shown[-(AFTER + 1):]
    else:
        shown = shown[first:first + AFTER + 1]
    for i, picture in enumerate(shown):
        share = share_within(picture, wanted)
        print(f"take {n}: {share * 100:.1f} % of the pixels of picture {i} as the clip's over the gradient "
              f"(mean difference {numpy.abs(picture - wanted).mean():.1f})")
        expect(f"take {n}: picture {i} is the clip's over the gradient by its alpha "
               f"({share * 100:.1f} % of pixels within {TOLERANCE}, wanted {SHARE * 100:.0f} %)", share >= SHARE)


def main():
    core, library, (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2), checks, folder = host_start()
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    expect = checks.expect
    picture, clip = gradient_picture(folder), alpha_clip(folder)
    theirs = libvpx_picture(clip)
    expect("ffmpeg's libvpx reads the clip's alpha", theirs[:, :WIDTH // 4, 3].min() >= 250 and
           abs(float(theirs[HEIGHT // 2, WIDTH // 2, 3]) - 128) <= 4)

    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect)
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    presented = Presented(view)
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue, media = picture_cue(cue_pb2, 7, picture)
        data = cue.SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect("picture", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        beneath = None
        if goes_on_air(handle, "picture") and expect("picture on air", host.wait_for_resource((media, ACTIVATED), 20)):
            beneath = settled(view, expect)
        for n in range(TAKES if beneath is not None else 0):
            dissolve = n == TAKES - 1
            pictures = take_over(core, instance, host, goes_on_air, presented, cue_pb2, tavCore_pb2, clip, n,
                                 dissolve, expect)
            judge(beneath, pictures, theirs, n, dissolve, expect)
            if not clear_clip(core, instance, host, view, beneath, n, expect):
                break
    view.on_frame = None
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
