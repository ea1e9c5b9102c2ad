"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: media cues of 2 s clips whose sound runs on to 10 s (a title over a music
bed), an MP4 and a Matroska file written to a pipe with the encoder's delayed frames stored behind all
the sound. Each frame is a flat grey of its own level but for a black bar at its left (a picture drawn as one
texel of it, its top left, is black all over). A cue whose in point lies in the last frames
starts there; paused, jumps to the last frames show them; a cue from the start jumps there too. The
decoder hands out those frames only at the end of the data, behind the rest of the sound: each picture
is waited for a bounded while, far shorter than reading the sound behind a stopped clock took.

usage: long_sound_seek_host.py <core library> <proto folder>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.core import one_screen_host_main, preroll, send_transport  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402
from media_host import left_bar, media_cue  # noqa: E402

ACTIVATED = 1  # resource state
MEDIA_LAYER = 1
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000041"
RATE, FRAMES, SOUND = 10, 20, 10.0
# The picture: frame n a grey of 20 + 10 n, black down its left eighth.
PICTURE = f"nullsrc=s=320x180:r={RATE}:d={FRAMES // RATE},format=gray,geq=lum='{left_bar('20+10*N')}',format=yuv420p"
# The waits for a picture: the seek behind the sound took about a minute.
WAIT_S = 20


def mp4_clip(folder):
    clip = os.path.join(folder, "title.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", PICTURE, "-f", "lavfi", "-i",
                    f"sine=f=440:d={SOUND}", "-c:v", "libx264", "-qp", "4", "-c:a", "aac", clip], check=True)
    return clip


def streamed_clip(folder):
    """The raw picture's pipe stays open a while after its last frame, so the sound is written before the
    encoder lets its delayed frames go."""
    clip = os.path.join(folder, "title.mkv")
    with open(clip, "wb") as out:
        subprocess.run(f"(ffmpeg -v error -nostdin -f lavfi -i \"{PICTURE}\" -f rawvideo -pix_fmt yuv420p -; sleep 4)"
                       f" | ffmpeg -v error -y -nostdin -f rawvideo -pix_fmt yuv420p -s 320x180 -r {RATE} -i -"
                       f" -f lavfi -i sine=f=440:d={SOUND} -c:v libx264 -qp 4 -threads 1 -x264-params"
                       " rc-lookahead=10 -c:a aac -max_interleave_delta 100000 -f matroska -",
                       shell=True, check=True, stdout=out)
    return clip


def sound_before_last_picture(clip):
    """The latest sound time stored before the picture's last packet."""
    packets = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts_time", "-of",
                              "csv=p=0", clip], check=True, capture_output=True, text=True).stdout.split()
    sound = before = 0.0
    for line in packets:
        kind, _, t = line.partition(",")
        if kind == "audio" and t not in ("", "N/A"):
            sound = max(sound, float(t))
        elif kind == "video":
            before = sound
    return before


def ffmpeg_levels(clip):
    """Each frame's grey at the picture's middle, as ffmpeg decodes it."""
    frames = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-vsync", "passthrough", "-f",
                             "rawvideo", "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout
    size = 320 * 180 * 4
    return [frames[at + (90 * 320 + 160) * 4 + 1] for at in range(0, len(frames), size)]


def middle_level(picture):
    return picture[((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4 + 1] if picture else None


def shown_until(view, level):
    """The level at the picture's middle once it is within 3 of `level`, or the last one when the wait ends."""
    shown, deadline = None, time.monotonic() + WAIT_S
    while time.monotonic() < deadline and (shown is None or abs(shown - level) > 3):
        shown = middle_level(view.presented_from_now())
    return shown


def check_clip(core, instance, host, goes_on_air, view, cue_pb2, clip, name, n, expect):
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    levels = ffmpeg_levels(clip)
    if not expect(f"{name}: ffmpeg decodes {FRAMES} frames ({len(levels)})", len(levels) == FRAMES):
        return

    def transport(what, field=None, value=None):
        fields = {field: value} if field else {}
        expect(f"{name}: {what}", send_transport(core, instance, tavCore_pb2, MEDIA_LAYER, what, **fields) == 0)

    def frame_of(level):
        near = [n for n, wanted in enumerate(levels) if level is not None and abs(level - wanted) <= 3]
        return near[0] if near else None

    def expect_frame(frame, what):
        shown = shown_until(view, levels[frame])
        print(f"{name}: {what}: {shown} shown, frame {frame}'s {levels[frame]} wanted")
        expect(f"{name}: {what} shows frame {frame} ({shown}, wanted {levels[frame]})",
               shown is not None and abs(shown - levels[frame]) <= 3)

    # A cue from an in point in the last frames, and one from the start; each is paused once it shows, and
    # jumps to the last frames from there. Playing, a frame of a tenth of a second may go by unseen on a
    # loaded machine: only the paused pictures are waited for frame by frame.
    for k, in_frame in enumerate((FRAMES - 2, 0)):
        media = "7a0e5c3d-4b2f-4c1a-9e8d-0000000004%d%d" % (n, k)
        cue = media_cue(cue_pb2, media, clip, "video", in_frame / RATE)
        cue.actions[0].media.element.video.transport.out_point = FRAMES / RATE
        cue.actions[0].media.element.video.transport.end_point = FRAMES / RATE
        what = f"{name} from frame {in_frame}"
        handle = preroll(core, instance, cue, what, expect)
        if not goes_on_air(handle, what) or not expect(f"{what} is on air",
                                                       host.wait_for_resource((media, ACTIVATED), WAIT_S)):
            continue
        first, deadline = None, time.monotonic() + WAIT_S
        while time.monotonic() < deadline and first is None:
            first = frame_of(middle_level(view.presented_from_now()))
        print(f"{name}: the cue from frame {in_frame} first shows frame {first}")
        # The frame before the in point is kept while it is within a frame of it (frames off the grid), and
        # is shown while the one due is still read.
        expect(f"{name}: the cue from frame {in_frame} shows a frame from there on ({first})",
               first is not None and first >= in_frame - 1)
        transport("pause")
        for jump_frame in (FRAMES - 1, FRAMES - 2, FRAMES - 1):
            # A jump's time counts from the in point.
            transport("jump_to_time", "time", (jump_frame - in_frame) / RATE)
            expect_frame(jump_frame, f"the jump from frame {in_frame}'s cue to frame {jump_frame}")


def run(core, instance, host, goes_on_air, view, schema, folder, expect):
    cue_pb2 = schema[0]
    streamed = streamed_clip(folder)
    behind = sound_before_last_picture(streamed)
    expect(f"the streamed file stores its last frames behind 8 s of sound and more ({behind})", behind > 8.0)
    for n, (name, clip) in enumerate((("mp4", mp4_clip(folder)), ("streamed mkv", streamed))):
        check_clip(core, instance, host, goes_on_air, view, cue_pb2, clip, name, n, expect)


if __name__ == "__main__":
    sys.exit(one_screen_host_main(SCREEN, WIDTH, HEIGHT, run))
