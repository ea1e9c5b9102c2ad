"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and one
audience screen on the engine's own display clock: it puts a background video cue in a plain loop on air
(`PLAYBACK_BEHAVIOR_LOOP`, no soft loop) of a short clip made by ffmpeg, one row of a table of containers (MP4,
MOV, Matroska, WebM, a Matroska file written to a pipe, which says no length) and sound lengths (as long as the
picture, 0.1 s and 0.5 s longer, 40 % shorter; the cue's out point the picture's end), and reads every frame the
view presents (its frame hook) with the transport status the host had then. All rows run in this one process, one cue after the other.

The clip is a flat colour whose red level rises with the time, black down its left eighth: ffmpeg's decode of the
clip gives the line, so each presented picture tells the media time of its frame (a picture drawn as the clip's
top-left texel, black, tells none). Over four loop points or more, each pass is shown from its
start to its end, going forward at the clip's own speed (the tolerance the crossfade loop's host gives a loaded
machine), and the status counts one loop a loop point, its time moving with the pictures.

usage: plain_loop_host.py <core library> <proto folder> [row name ...]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.core import preroll  # noqa: E402
from media_host import left_bar, looping_background_cue  # noqa: E402
from crossfade_loop_host import media_rate, presented_host_main  # noqa: E402

ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER = 1, 0, 1
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000012"
RATE, SECONDS = 25, 2.0
FRAME = 1.0 / RATE
SLOPE = 200.0 / SECONDS  # red levels a second: 16 at the start, 216 at the end
LOOP_POINTS = 8  # judged per row (a pass slowed by the sound a loop point went wrong at first from the sixth)
AIR_LIMIT = 40.0  # a hang guard: a row that never reaches its loop points fails after this long on air

# (name, container: the file's extension and ffmpeg's muxer, piped: written to a pipe)
CONTAINERS = [
    ("MP4", ".mp4", "mp4", False),
    ("MOV", ".mov", "mov", False),
    ("MKV", ".mkv", "matroska", False),
    ("WebM", ".webm", "webm", False),
    ("MKV to a pipe", ".mkv", "matroska", True),
]
# The sound's length against the picture's.
SOUNDS = [("as long", 0.0), ("0.1 s longer", 0.1), ("0.5 s longer", 0.5), ("40 % shorter", -0.4 * SECONDS)]


def rows():
    """(name, extension, muxer, piped, the sound's length) of every row."""
    return [(f"{c}, sound {s}", extension, muxer, piped, SECONDS + extra)
            for c, extension, muxer, piped in CONTAINERS for s, extra in SOUNDS]


def make_clip(folder, index, extension, muxer, piped, sound):
    """A 320x180, 25 fps clip of SECONDS of a flat colour (red 16 + SLOPE t) but for a black bar at its left, with
    a tone of `sound` seconds: H.264 and AAC, or VP9 and Opus in WebM."""
    clip = os.path.join(folder, f"row{index}{extension}")
    picture = (f"color=c=black:s=320x180:r={RATE}:d={SECONDS},format=rgb24,"
               f"geq=r='{left_bar(f'16+{SLOPE}*T')}':g='{left_bar(16)}':b='{left_bar(64)}'")
    command = ["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
               f"sine=frequency=440:sample_rate=48000:duration={sound:.3f}", "-ac", "2"]
    if muxer == "webm":
        command += ["-c:v", "libvpx-vp9", "-lossless", "1", "-deadline", "realtime", "-cpu-used", "8",
                    "-c:a", "libopus"]
    else:
        command += ["-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-c:a", "aac"]
    command += ["-pix_fmt", "yuv420p", "-f", muxer]
    if piped:
        with open(clip, "wb") as out:
            subprocess.run(command + ["pipe:1"], check=True, stdout=out)
    else:
        subprocess.run(command + [clip], check=True)
    return clip


def ffmpeg_line(clip):
    """(red at 0, red levels a second) fitted to ffmpeg's red of the middle pixel of each frame."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-fps_mode", "passthrough",
                          "-vf", "crop=2:2:159:89", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    reds = [raw[i] for i in range(0, len(raw), 12)]
    times = [k * FRAME for k in range(len(reds))]
    mean_t, mean_r = sum(times) / len(times), sum(reds) / len(reds)
    slope = sum((t - mean_t) * (r - mean_r) for t, r in zip(times, reds)) / sum((t - mean_t) ** 2 for t in times)
    return mean_r - slope * mean_t, slope, len(reds)


def passes(readings):
    """The presented pictures (time, status, wall) cut where the time goes back by more than a third of the
    clip: a loop point."""
    cut = [[]]
    for reading in readings:
        if cut[-1] and reading[0] < cut[-1][-1][0] - SECONDS / 3:
            cut.append([])
        cut[-1].append(reading)
    return cut


def judge(name, readings, expect):
    """Four loop points or more; each pass between two of them shown from its start to its end, forward, at the
    clip's speed; the status's loop count one up a loop point, its time with the pictures."""
    cut = passes(readings)
    # The first pass is joined on its way (the pictures are read from the cue's activation on) and the last
    # is cut off: those between are whole.
    whole = cut[1:-1]
    print(f"{name}: {len(cut) - 1} loop points, pictures per pass {[len(p) for p in cut]}")
    expect(f"{name}: at least {LOOP_POINTS} loop points presented ({len(cut) - 1})", len(cut) - 1 >= LOOP_POINTS)
    rates, previous = [], None
    for k, shown in enumerate(whole):
        times = [t for t, _, _ in shown]
        back = [(round(a, 2), round(b, 2)) for a, b in zip(times, times[1:]) if b < a - 2 * FRAME]
        expect(f"{name}: pass {k + 2}'s pictures go forward ({back})", not back)
        # Within a few frames: a loaded display presents a picture every few frames.
        expect(f"{name}: pass {k + 2} is shown from its start ({times[0]:.2f})", times[0] <= 0.4)
        expect(f"{name}: pass {k + 2} is shown to its end ({times[-1]:.2f})", times[-1] >= SECONDS - 0.4)
        rate = media_rate([(t, wall) for t, _, wall in shown])
        if rate is not None:
            rates.append(rate)
        # The statuses inside a pass name one loop count, one more than the pass before's. (At a loop point a
        # picture may meet the status of the render before, or one that has looped while the out point's frame
        # still shows.)
        loops = sorted({s[3] for _, s, _ in shown[len(shown) // 4:3 * len(shown) // 4]})
        expect(f"{name}: pass {k + 2} has one loop count ({loops})", len(loops) == 1)
        if k > 0 and len(loops) == 1 and previous:
            expect(f"{name}: the loop count rises by one at loop point {k + 1} ({previous} then {loops})",
                   loops[0] == previous[0] + 1)
        previous = loops
        # The status's time moves with the pictures: near the picture's own time through the pass.
        off = [(round(t, 2), round(s[2], 2)) for t, s, _ in shown[2:-2] if abs(s[2] - t) > 0.25]
        expect(f"{name}: pass {k + 2}'s status time goes with its pictures ({off[:4]})", not off)
    print(f"{name}: speed of the passes {[round(r, 2) for r in rates]}")
    # Slow by a fifth at most, fast by 15 % at most, as the crossfade loop's host judges its passes.
    expect(f"{name}: every pass plays at the clip's speed ({[round(r, 2) for r in rates]})",
           len(rates) >= LOOP_POINTS - 1 and all(0.8 <= r <= 1.15 for r in rates))


def play_rows(core, instance, host, goes_on_air, presented, cue_pb2, folder, expect):
    """Puts each row chosen on the command line (every row when none is) on air in turn and judges what the
    view presents; stops at a cue that does not go on air."""
    chosen = sys.argv[3:]
    for index, (name, extension, muxer, piped, sound) in enumerate(rows()):
        if chosen and name not in chosen:
            continue
        clip = make_clip(folder, index, extension, muxer, piped, sound)
        red0, slope, frames = ffmpeg_line(clip)
        expect(f"{name}: ffmpeg decodes the clip's frames ({frames})", abs(frames - SECONDS * RATE) <= 1)
        expect(f"{name}: ffmpeg's red tells the time ({slope:.1f} a second)", slope > 0.8 * SLOPE)
        media = f"7a0e5c3d-4b2f-4c1a-9e8d-0000000001{index:02d}"
        cue = looping_background_cue(cue_pb2, media, clip, SECONDS)
        handle = preroll(core, instance, cue, name, expect)
        if not goes_on_air(handle, name):
            break
        expect(f"{name}: on air",
               host.wait_for_resource((media, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
        start = presented.count()

        def readings():
            return [((r - red0) / slope, s, wall) for r, _g, s, wall, _b in presented.since(start)
                    if s and s[0] == media and s[1]]

        # On air until the pictures have shown the loop points and the pass after the last is under way.
        deadline = time.monotonic() + AIR_LIMIT
        while time.monotonic() < deadline:
            cut = passes(readings())
            if len(cut) > LOOP_POINTS and cut[-1][-1][0] > SECONDS / 2:
                break
            time.sleep(0.05)
        judge(name, readings(), expect)


if __name__ == "__main__":
    sys.exit(presented_host_main(SCREEN, play_rows))
