"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it puts media cues of transparent WebM clips written by ffmpeg on air
one after the other, VP8 and VP9 as web tools and browsers' recorders write them for overlays: white
over the whole picture, opaque on the left half, half transparent top right, clear bottom right.
Nothing lies beneath the media layer, so the sidebar shows each part's alpha as its level over black:
the clear quarter black, the half one a middle grey, the left white, as FFmpeg's libvpx decoders read
the files (its own decoders read them opaque: white everywhere). Then a VP8 clip whose grey turns
darker and lighter at once, which libvpx's encoder keys in the colour alone, its alpha rising with the
time: its cue's in point lies past such a key frame, where the alpha has none, and the clip starts
there with its alpha; paused, it jumps past the next such key frame and shows the frame due with its
alpha, then plays on; a cue looping it from the same in point shows every pass with its alpha.

usage: transparent_video_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, close, host_start, preroll, send_transport, shows_one_screen  # noqa: E402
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
MEDIA_LAYER = 1
# The grey's cuts (s), each a colour key frame without an alpha key frame, the cue's in point past the
# first and the media time a jump goes to past the second.
CUTS, IN_POINT, JUMP = (1.0, 2.0), 1.3, 2.4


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


def cut_clip(folder):
    """A 3 s VP8 WebM at 10 fps of 320 x 180: a grey cut darker at 1 s and lighter at 2 s, the alpha
    rising 6 levels a frame and down the picture. libvpx's encoder keys the cuts (at its default
    deadline) in the colour only."""
    clip = os.path.join(folder, "cuts.webm")
    grey = f"if(lt(T,{CUTS[0] - 0.05}),235,if(lt(T,{CUTS[1] - 0.05}),120,200))"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    f"nullsrc=s=320x180:r=10:d=3,format=yuva420p,geq=lum='{grey}':cb=128:cr=128:a='20+Y*40/H+T*60'",
                    "-c:v", "libvpx", "-auto-alt-ref", "0", "-b:v", "1M", "-pix_fmt", "yuva420p", clip], check=True)
    return clip


def ffmpeg_levels(clip):
    """Each frame's level over black (green times alpha) as libvpx's decoder reads it from the start."""
    frames = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-c:v", "libvpx", "-i", clip, "-f", "rawvideo",
                             "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout
    size = 320 * 180 * 4
    return [frames[at + 1] * frames[at + 3] // 255 for at in range(size // 2, len(frames), size)]


def middle_level(picture):
    """The green level at the middle of the sidebar's BGRA picture, None without one."""
    return picture[((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4 + 1] if picture else None


def near_one_of(level, wanted):
    return level is not None and any(abs(level - w) <= 6 for w in wanted)


def shown_until_near(view, wanted, seconds):
    """The level shown at the picture's middle, once one of `wanted` (within 6) or when the time is up."""
    shown, deadline = None, time.monotonic() + seconds
    while time.monotonic() < deadline and not near_one_of(shown, wanted):
        shown = middle_level(view.presented_from_now())
    return shown


def cut_clip_on_air(core, instance, host, goes_on_air, cue, media, what, expect):
    handle = preroll(core, instance, cue, what, expect)
    return goes_on_air(handle, what) and expect(f"{what} is on air", host.wait_for_resource((media, ACTIVATED), 20))


def jump_past_a_colour_only_key_frame(core, instance, host, goes_on_air, view, cue_pb2, clip, levels, expect):
    """The cut clip starts past its first cut with its alpha; paused, it jumps past the second and shows that
    frame's alpha, then plays on."""
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000003f0"
    cue = media_cue(cue_pb2, media, clip, "video", IN_POINT)
    if not cut_clip_on_air(core, instance, host, goes_on_air, cue, media, "cuts", expect):
        return

    def transport(what, name, field=None, value=None):
        fields = {field: value} if field else {}
        expect(what, send_transport(core, instance, tavCore_pb2, MEDIA_LAYER, name, **fields) == 0)

    first = round(IN_POINT * 10)
    shown = shown_until_near(view, levels[first:], 20)
    print(f"cuts: {shown} shown from the in point, one of {levels[first:]} wanted")
    expect(f"cuts: the clip starts at its in point with its alpha ({shown})",
           near_one_of(shown, levels[first:]))
    transport("pause", "pause")
    frame = round(JUMP * 10)
    # A jump's time counts from the in point.
    transport(f"jump to {JUMP} s", "jump_to_time", "time", JUMP - IN_POINT)
    shown = shown_until_near(view, [levels[frame]], 20)
    print(f"cuts: {shown} shown after the jump, {levels[frame]} wanted")
    expect(f"cuts: the jump shows frame {frame}'s level {levels[frame]} ({shown})",
           shown is not None and abs(shown - levels[frame]) <= 6)
    # Played on, each picture is a later frame's.
    transport("play", "play")
    time.sleep(0.3)
    later = levels[frame + 1:]
    shown = shown_until_near(view, later, 5)
    print(f"cuts: {shown} shown played on")
    expect(f"cuts: played on, the view shows a later frame ({shown}, wanted one of {later})",
           near_one_of(shown, later))


def loop_from_past_a_colour_only_key_frame(core, instance, host, goes_on_air, view, cue_pb2, clip, levels, expect):
    """A cue looping the cut clip from the same in point to its last frame: every picture of 4.5 s on air
    (two loop points and more) is a frame's from the in point on."""
    media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000003f1"
    cue = media_cue(cue_pb2, media, clip, "video", IN_POINT)
    transport = cue.actions[0].media.element.video.transport
    transport.playback_behavior = transport.PLAYBACK_BEHAVIOR_LOOP
    transport.out_point = transport.end_point = 2.9
    if not cut_clip_on_air(core, instance, host, goes_on_air, cue, media, "looping cuts", expect):
        return
    wanted = levels[round(IN_POINT * 10):]
    if not expect("looping cuts: the clip shows", near_one_of(shown_until_near(view, wanted, 20), wanted)):
        return
    seen, deadline = [], time.monotonic() + 4.5
    while time.monotonic() < deadline:
        level = middle_level(view.presented_from_now())
        if level is not None:
            seen.append(level)
    loops = sum(1 for a, b in zip(seen, seen[1:]) if a - b > 60)
    strays = sorted({level for level in seen if not near_one_of(level, wanted)})
    print(f"looping cuts: {len(seen)} pictures, {loops} loop points, levels of no frame: {strays}")
    expect(f"looping cuts: past a loop point ({loops})", loops >= 1)
    expect(f"looping cuts: every pass shows its frames' alpha (levels of no frame: {strays})", not strays)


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
            cue = media_cue(cue_pb2, media, clip, "video", IN_POINT)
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
        clip = cut_clip(folder)
        levels = ffmpeg_levels(clip)
        jump_past_a_colour_only_key_frame(core, instance, host, goes_on_air, view, cue_pb2, clip, levels, expect)
        loop_from_past_a_colour_only_key_frame(core, instance, host, goes_on_air, view, cue_pb2, clip, levels, expect)
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
