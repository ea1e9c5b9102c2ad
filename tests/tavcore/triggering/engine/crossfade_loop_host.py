"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and one
audience screen on the engine's own display clock: it puts a background video cue in a crossfade loop on air
(`PLAYBACK_BEHAVIOR_LOOP`, `soft_loop` with a soft loop of 0.5 s) of a 4 s clip made by ffmpeg, without sound
and with a tone as long as the picture, 0.5 s longer and 40 % shorter, and the clip with the longer tone in
Matroska (whose picture starts 21 ms after its sound, the AAC priming, more than half a frame off the grid of
25 fps), and reads every frame the view presents
(its frame hook) with the transport status the host had then. On the silent clip and the one with a tone as
long, the operator then pauses inside a blend and plays a second later, and jumps in a pass and in the next.

The clip is a flat colour but for a black bar down its left eighth (a picture drawn as the clip's top-left texel is
black all over, and tells nothing): its red level rises with the time, and its green level is high in the pass's
tail (the frames the crossfade shows under the next pass's first ones) and low elsewhere, its blue level rising
over the tail. ffmpeg's decode of the clip gives the levels, so each presented picture tells the blend's factor
(from the green), the media time of the next pass's frame under it (from the red) and that of the old pass's frame
under the blend (from the blue), which goes on with the next pass's: never the last frame standing. Each loop
point, whatever the machine's load, blends: its pictures' factors follow their frames' times over the whole soft
loop (no hard cut, no blend that ends early), the pictures between loop points go forward through the pass at the
clip's own speed, and the status's time and loop count move on. A paused blend goes on from its factor; a jump
lands on its target, not on another frame of the pass; the loop point after either blends as every other.

With `file-length`, the same clip's cue instead names the file's length (ffprobe's) as its out point and end
point, the tone 0.1, 0.5 and 2 s longer than the picture, with soft loops of 0.5 and 1 s, in MP4 and MKV: the
loop point is the picture's end all the same, every loop point blends the old pass's frames going on under the
next pass's, and the passes play at the clip's speed.

usage: crossfade_loop_host.py <core library> <proto folder> [file-length]
"""
import ctypes
import os
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.core import one_screen_host_main, preroll, send_transport  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402
from media_host import TRANSPORT_STATUS, TransportFn, TransportStatus, left_bar, media_cue  # noqa: E402

ACTIVATED, DEACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER = 1, 3, 0, 1
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000011"
RATE, SECONDS, SOFT_LOOP = 25, 4.0, 0.5
FRAME = 1.0 / RATE
LOOP_POINTS = 3  # judged per clip
AIR_LIMIT = 60.0  # a hang guard: a clip that never reaches its loop points fails after this long on air


def tail_of(soft):
    """The first frame of the tail: the player's pass ends a soft loop before the picture's end, on the frame
    grid."""
    return round((SECONDS - soft) / FRAME) * FRAME
# How far a picture's factor may stand from its frame's time over the soft loop: the levels are read off
# 8-bit pictures (a red level is 1/40 s), and a frame of the old pass may trail its due time by a frame.
FACTOR_SLACK = 0.25
# The blue level's rise over a soft loop of the tail, and the factors under which a picture tells the old pass's
# frame by it (the old pass's share is at least 0.2 there, a level of its blue 1/30 of a soft loop or finer).
BLUE_RISE, OLD_READ_FACTORS = 150, (0.05, 0.8)

CLIPS = [
    # (name, the cue's media UUID, the tone's length (0: none), what the operator does once the loop points are
    # judged: pause inside a blend and play, jump in two passes in turn (the player's two decoder sets))
    ("silent", "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c1", 0.0, ("pause", "jumps")),
    ("with sound", "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c2", SECONDS, ("pause", "jumps")),
    ("sound 0.5 s longer", "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c3", SECONDS + 0.5, ()),
    ("sound 40 % shorter", "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c4", 0.6 * SECONDS, ()),
    ("MKV, sound 0.5 s longer", "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c5", SECONDS + 0.5, ()),
]
# The same clip with its cue's out point (and end point) at the file's length, as ffprobe gives the container's
# duration, its sound running on past the picture: the loop point is the picture's end all the same, and the
# old pass's frames go on under the blend. (container, the sound's extra length, the soft loop); judged over
# FILE_LENGTH_LOOP_POINTS loop points each, every row in this one process.
FILE_LENGTH_ROWS = [(container, extra, soft) for container in ("MP4", "MKV") for extra in (0.1, 0.5, 2.0)
                    for soft in (0.5, 1.0)]
FILE_LENGTH_LOOP_POINTS = 2

# A jump in a pass, then one in the next: (target, where the pass stands when the jump is sent).
JUMPS = [(2.0, 1.0), (0.8, 1.6)]
PAUSE_SECONDS = 1.0
PAUSE_ATTEMPTS = 3  # blends a pause is asked in, when it took hold after the blend it was asked in


def make_clip(folder, name, sound, soft=SOFT_LOOP):
    """A 4 s, 320x180, 25 fps H.264 clip of a flat colour, black at its left: red 16 + 40 t, green 200 from the
    tail of a soft loop of `soft` on, else 16, blue 64 rising by BLUE_RISE a soft loop over the tail; with a tone
    of `sound` seconds (none at 0); in Matroska where the name says MKV, else in MP4."""
    extension = ".mkv" if name.startswith("MKV") else ".mp4"
    clip = os.path.join(folder, "".join(c if c.isalnum() else "_" for c in name) + extension)
    tail = tail_of(soft)
    green = f"if(gte(T\\,{tail - FRAME / 2:.3f})\\,200\\,16)"
    blue = f"if(gte(T\\,{tail - FRAME / 2:.3f})\\,64+{BLUE_RISE}*(T-{tail:.3f})/{soft}\\,64)"
    picture = (f"color=c=black:s=320x180:r={RATE}:d={SECONDS},format=rgb24,"
               f"geq=r='{left_bar('16+40*T')}':g='{left_bar(green)}':b='{left_bar(blue)}'")
    command = ["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", picture]
    if sound:
        command += ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={sound}", "-ac", "2",
                    "-c:a", "aac"]
    command += ["-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", clip]
    subprocess.run(command, check=True)
    return clip


def file_length(clip):
    """ffprobe's length of the file: the container's duration (its longest stream's)."""
    return float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                 "default=nw=1:nk=1", clip], check=True, stdout=subprocess.PIPE,
                                text=True).stdout.strip())


def ffmpeg_levels(clip):
    """ffmpeg's (red, green, blue) of the middle pixel of each frame, in order (each frame once: at a constant rate
    ffmpeg would repeat the first frame of a picture that starts after its sound)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-fps_mode", "passthrough",
                          "-vf", "crop=2:2:159:89",
                          "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], check=True, stdout=subprocess.PIPE).stdout
    return [(raw[i], raw[i + 1], raw[i + 2]) for i in range(0, len(raw), 12)]


class Model:
    """The clip's levels as ffmpeg decodes it: red as a line in the time, green low and high, blue flat before
    the tail and a line in the time over it."""

    def __init__(self, levels, soft=SOFT_LOOP):
        self.soft, self.tail = soft, tail_of(soft)
        times = [k * FRAME for k in range(len(levels))]
        reds = [r for r, _, _ in levels]
        n, mean_t, mean_r = len(times), sum(times) / len(times), sum(reds) / len(reds)
        self.slope = sum((t - mean_t) * (r - mean_r) for t, r in zip(times, reds)) / \
            sum((t - mean_t) ** 2 for t in times)
        self.red0 = mean_r - self.slope * mean_t
        low = [g for k, (_, g, _) in enumerate(levels) if k * FRAME < self.tail - FRAME / 2]
        high = [g for k, (_, g, _) in enumerate(levels) if k * FRAME > self.tail - FRAME / 2]
        self.green_low, self.green_high = sum(low) / len(low), sum(high) / len(high)
        before = [b for k, (_, _, b) in enumerate(levels) if k * FRAME < self.tail - FRAME / 2]
        self.blue0 = sum(before) / len(before)
        over = [(k * FRAME - self.tail, b - self.blue0) for k, (_, _, b) in enumerate(levels)
                if k * FRAME > self.tail - FRAME / 2]
        # Through the tail's start: blue = blue0 + blue_slope (t - tail).
        self.blue_slope = sum(d * b for d, b in over) / max(sum(d * d for d, _ in over), 1e-9)

    def read(self, red, green):
        """(factor, time): how much of the next pass a picture shows, and the time of the frame it shows of
        the pass it blends into (a picture of the tail alone: its time counted from the tail's first frame)."""
        factor = (self.green_high - green) / (self.green_high - self.green_low)
        factor = min(max(factor, 0.0), 1.0)
        # red = factor * R(t) + (1 - factor) * R(tail + t)
        return factor, (red - self.red0 - (1.0 - factor) * self.slope * self.tail) / self.slope

    def old(self, green, blue):
        """The time of the old pass's frame under a blend, counted from the tail's first frame (None where the
        factor leaves too little of it to tell): blue = blue0 + (1 - factor) blue_slope (t - tail)."""
        factor = self.read(0, green)[0]
        if not OLD_READ_FACTORS[0] < factor < OLD_READ_FACTORS[1]:
            return None
        return (blue - self.blue0) / ((1.0 - factor) * self.blue_slope)


class Presented:
    """Every picture the view presents, read in its frame hook: (red, green, the status then)."""

    def __init__(self):
        self.lock, self.frames, self.status = threading.Lock(), [], None
        self.callback = TransportFn(self.on_status)

    def attach(self, view):
        """Reads the view's pictures from now on."""
        at = ((HEIGHT // 2) * WIDTH + WIDTH // 2) * 4

        def written():
            window = view.window
            with self.lock:
                self.frames.append((window[at + 2], window[at + 1], self.status, time.monotonic(), window[at]))

        view.on_frame = written

    def on_status(self, status, media, _user):
        s = TransportStatus.from_address(status)
        name = str(uuid.UUID(bytes_le=ctypes.string_at(media, 16))) if media else None
        with self.lock:
            self.status = (name, s.playing, s.current_time, s.loops)

    def since(self, start):
        with self.lock:
            return self.frames[start:]

    def count(self):
        with self.lock:
            return len(self.frames)

    def latest(self):
        with self.lock:
            return self.status


def media_rate(points):
    """Media seconds a presented second over (media time, wall time) points of one pass: the median of the slopes
    between points half a second or more apart (Theil and Sen); None for less than a second. Where the display
    stalls, the pictures at a pass's two ends may come a frame or many late: its first and last alone made a pass
    shown at the clip's speed read 1.28 and 0.85 on two overloaded cores, while a pass played slow or fast reads so
    at every slope."""
    if not points or points[-1][1] - points[0][1] < 1.0:
        return None
    slopes = sorted((b[0] - a[0]) / (b[1] - a[1]) for i, a in enumerate(points) for b in points[i + 1:]
                    if b[1] - a[1] >= 0.5)
    if not slopes:
        return None
    middle = len(slopes) // 2
    return slopes[middle] if len(slopes) % 2 else (slopes[middle - 1] + slopes[middle]) / 2


def presented_host_main(screen, run):
    """The main of a host of one audience screen and a sidebar view whose pictures a Presented records with the
    transport status: the recorder hears the status from the instance's creation on and the view's pictures
    from before the screen is sent. Once the screen shows, `run(core, instance, host, goes_on_air, presented,
    cue_pb2, folder, expect)`. Gives the exit status."""
    presented = Presented()

    def run_with(core, instance, host, goes_on_air, _view, schema, folder, expect):
        run(core, instance, host, goes_on_air, presented, schema[0], folder, expect)

    return one_screen_host_main(screen, WIDTH, HEIGHT, run_with, pointers=((TRANSPORT_STATUS, presented.callback),),
                                on_view=presented.attach)


def loop_points(readings):
    """The presented pictures cut at each loop point: (runs, passes), where a run is the pictures of one loop
    point in which the tail shows (factor below 0.95), and passes[k] the pictures after runs[k - 1]."""
    runs, passes, current, run = [], [[]], None, []
    for reading in readings:
        factor = reading[0]
        if factor < 0.95:
            run.append(reading)
            current = True
        else:
            if current:
                runs.append(run)
                passes.append([])
                run, current = [], False
            passes[-1].append(reading)
    return runs, passes


def judge(name, readings, expect, wanted=LOOP_POINTS, statuses=True, soft=SOFT_LOOP):
    """The checks of one clip's presented pictures (factor, time, status) from its first pass on, in a soft loop
    of `soft`: `wanted` loop points, and (`statuses`) the status's loop count and time moving with them."""
    tail = tail_of(soft)
    runs, passes = loop_points(readings)
    # The first run is the first pass's own tail frame (the out point's frame) or the first loop point;
    # runs that end with a pass after them are judged.
    complete = [(run, after) for run, after in zip(runs, passes[1:]) if after]
    print(f"{name}: {len(complete)} loop points, pictures per loop point "
          f"{[len(run) for run, _ in complete]}")
    expect(f"{name}: at least {wanted} loop points presented ({len(complete)})", len(complete) >= wanted)
    for k, (run, after) in enumerate(complete):
        blended = [(f, t) for f, t, _ in run if 0.08 < f < 0.92]
        first_f, first_t, _ = after[0]
        shown = [(round(f, 2), round(t, 2)) for f, t, _ in run] + [(round(first_f, 2), round(first_t, 2))]
        print(f"{name}: loop point {k + 1}: (factor, time) {shown}")
        expect(f"{name}: loop point {k + 1} blends, no hard cut ({shown})", len(blended) > 0)
        expect(f"{name}: loop point {k + 1}: the factor follows the time over the soft loop ({shown})",
               all(abs(f - t / soft) <= FACTOR_SLACK for f, t in blended))
        expect(f"{name}: loop point {k + 1}: the blend ends at the soft loop's end, not early ({shown})",
               first_t >= soft - 2 * FRAME)
        # Its first blended picture shows the next pass's start: a blend begun a few frames in lost them.
        # (Readings that begin inside a blend, a paused one played on, do not show its start.)
        # The blend has begun at the first picture with any of the next pass in it (a factor read off the green
        # is good to 0.02). A display that presents a picture every few frames (two loaded cores) first shows it
        # up to one of its steps in: the limit grows by the median step between the run's distinct blended
        # factors (a picture presented twice is no step).
        if not (k == 0 and run[0] is readings[0]):
            begun = [f for f, _, _ in run if f > 0.02]
            distinct = [f for i, (f, _) in enumerate(blended) if i == 0 or f != blended[i - 1][0]]
            steps = sorted(b - a for a, b in zip(distinct, distinct[1:]))
            start_limit = FACTOR_SLACK + (steps[len(steps) // 2] if steps else 0.0)
            expect(f"{name}: loop point {k + 1}: the blend starts at the soft loop's start, not late "
                   f"(first factor at most {start_limit:.2f}: {shown})",
                   begun and begun[0] <= start_limit)
        # The tail alone (the pass running on into it, not into the next pass): the out point's frame, and
        # the frame due at the render that loops, which a display slower than the frame rate finds a few
        # frames on; never after the blend has begun.
        # (A factor read off the green is good to 0.02; the blend's first factors are a few hundredths.)
        alone = [(i, t) for i, (f, t, _) in enumerate(run) if f < 0.02]
        frames = sorted({round(t / FRAME) for _, t in alone})
        first_blend = min([i for i, (f, _, _) in enumerate(run) if f > 0.08] or [len(run)])
        expect(f"{name}: loop point {k + 1}: the tail shows alone in at most two of its frames, before the "
               f"blend ({alone})", len(frames) <= 2 and all(i < first_blend for i, _ in alone))
    for k, between in enumerate(passes[1:len(complete) + 1]):
        times = [t for _, t, _ in between]
        back = [(a, b) for a, b in zip(times, times[1:]) if b < a - 2 * FRAME]
        expect(f"{name}: pass {k + 2}'s pictures go forward ({back})", not back)
        if k + 1 < len(complete):
            # To its last soft loop's length: a slow display (a sanitizer's) presents a picture every few frames.
            expect(f"{name}: pass {k + 2} is shown to its end ({times[-1]:.2f})",
                   times and times[-1] >= tail - soft)
    if not statuses:
        return
    statuses = [s for _, _, s in readings if s]
    loops = sorted({s[3] for s in statuses})
    expect(f"{name}: the status counts the loops ({loops})", len(loops) >= wanted)
    # The status's time within each loop count takes many values: it moves as the pass plays.
    for count in loops[1:wanted]:
        values = {round(s[2], 2) for s in statuses if s[3] == count}
        expect(f"{name}: the status's time moves in loop {count} ({sorted(values)[:3]}.. {len(values)} values)",
               len(values) >= 10 and max(values) >= tail - 0.5)


def control(core, instance, tavCore_pb2, expect, what, **fields):
    """Sends a transport command to the media layer: control(..., "pause") or control(..., "jump_to_time",
    time=2.0)."""
    return expect(f"{what}: sent", send_transport(core, instance, tavCore_pb2, MEDIA_LAYER, what, **fields) == 0)


class OnAir:
    """One cue's presented pictures read through the model: waits on them, and gives them from a start on."""

    def __init__(self, presented, model, media):
        self.presented, self.model, self.media = presented, model, media

    def readings(self, start, playing=True, timed=False):
        """(factor, time, status) of each picture presented since `start` (and when it was, `timed`)."""
        return [self.model.read(r, g) + ((s, wall) if timed else (s,)) for r, g, s, wall, _b in
                self.presented.since(start) if s and s[0] == self.media and (s[1] or not playing)]

    def judge_old_pass(self, name, start, expect):
        """Under each blend since `start`, the old pass's frame goes on as the next pass's does: read off the
        blue, its time from the tail's start moves over the blend as the next pass's frame's does (by half as
        much at least: a loaded display's passes may each trail their clock by a few frames), never a frame
        standing while the next pass moves on. Judged where a blend shows two pictures that tell it, a few
        frames apart; some loop point of the clip does."""
        readings = [self.model.read(r, g) + (self.model.old(g, b),) for r, g, s, _wall, b in
                    self.presented.since(start) if s and s[0] == self.media and s[1]]
        runs, passes = loop_points(readings)
        judged = 0
        for k, (run, after) in enumerate(zip(runs, passes[1:])):
            if not after:
                continue
            told = [(round(t, 2), round(old, 2)) for _f, t, old in run if old is not None]
            print(f"{name}: loop point {k + 1}: (next pass, old pass) {told}")
            moved = max((t for t, _ in told), default=0.0) - min((t for t, _ in told), default=0.0)
            if moved < 3 * FRAME:
                continue
            judged += 1
            expect(f"{name}: loop point {k + 1}: the old pass's frames go on under the blend ({told})",
                   max(old for _, old in told) - min(old for _, old in told) >= moved / 2)
        expect(f"{name}: a blend tells the old pass's frames ({judged} loop points)", judged > 0)

    def judge_speed(self, name, start, expect):
        """The passes since `start` play at the clip's own speed: between loop points and jumps, the pictures'
        times move as the wall clock does (a pass that races or stands would not)."""
        segments, current = [], []
        for f, t, _s, wall in self.readings(start, timed=True):
            if f < 0.95 or (current and abs(t - current[-1][0]) > 0.3):
                if current:
                    segments.append(current)
                current = []
                if f < 0.95:
                    continue
            current.append((t, wall))
        segments.append(current)
        rates = [rate for rate in map(media_rate, segments) if rate is not None]
        print(f"{name}: speed of the passes {[round(r, 2) for r in rates]}")
        # Slow by a fifth at most: a pass on two loaded cores measured 0.85 from its pictures' wall times. Fast
        # by 15 % at most: one that takes its frames ahead of the clock runs at 1.2.
        expect(f"{name}: every pass plays at the clip's speed ({[round(r, 2) for r in rates]})",
               rates and all(0.8 <= r <= 1.15 for r in rates))

    def wait(self, condition, limit=AIR_LIMIT / 2):
        """Waits (bounded) until the condition holds on the status; whether it came."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            status = self.presented.latest()
            if status and status[0] == self.media and condition(status):
                return True
            time.sleep(0.02)
        return False

    def wait_pictures(self, start, condition, limit=AIR_LIMIT / 2):
        """Waits (bounded) until the pictures presented since `start` hold the condition; whether they did."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition(self.readings(start)):
                return True
            time.sleep(0.05)
        return False


def loop_point_after(readings):
    """Whether a loop point has been presented in the readings and the pass after it has begun."""
    runs, passes = loop_points(readings)
    return any(after and len(after) > 5 for _run, after in zip(runs, passes[1:]))


def pause_inside_a_blend(name, air, core, instance, tavCore_pb2, expect):
    """Pauses early in a blend, plays a second later: the blend goes on from its factor (not ended at once) over
    the soft loop, and the next loop point blends as every other. On a loaded machine the pictures the host
    reads trail the screen, and a pause asked early in a blend may take hold after it ended (the pictures
    between the ask and the pause show the blend running out): the host asks again at a later blend, a few
    times at most."""
    for attempt in range(PAUSE_ATTEMPTS):
        start = air.presented.count()
        blending = air.wait_pictures(start, lambda rs: bool(rs) and 0.05 < rs[-1][0] < 0.5)
        if not expect(f"{name}: a blend to pause in", blending):
            return
        before = air.presented.count()
        control(core, instance, tavCore_pb2, expect, "pause")
        paused = air.wait(lambda s: not s[1], 10)
        expect(f"{name}: paused", paused)
        time.sleep(PAUSE_SECONDS)
        stood = [f for f, _, _ in air.readings(air.presented.count() - 3, playing=False)]
        ran_out = [round(f, 2) for f, _, _ in air.readings(before)]
        resumed_at = air.presented.count()
        control(core, instance, tavCore_pb2, expect, "play")
        expect(f"{name}: playing again", air.wait(lambda s: s[1], 10))
        air.wait_pictures(resumed_at, loop_point_after)
        after = air.readings(resumed_at)
        first = [round(f, 2) for f, _, _ in after[:3]]
        print(f"{name}: paused at factors {[round(f, 2) for f in stood]}, played on at {first}")
        # Late: the blend ran out to its end in the pictures between the ask and the pause.
        late = stood and min(stood) >= 0.95 and ran_out and ran_out[-1] >= 0.95 and \
            any(f < 0.95 for f in ran_out)
        if not late or attempt == PAUSE_ATTEMPTS - 1:
            break
        print(f"{name}: the pause took hold after the blend ended (pictures since the ask {ran_out}): again")
    # Held inside the blend is what counts: neither ended (its factor 1) nor gone back to its start.
    expect(f"{name}: the pause held the blend ({stood})",
           stood and all(0.05 < f < 0.95 for f in stood) and max(stood) - min(stood) < 0.01)
    expect(f"{name}: play goes on with the blend where it stood ({stood} then {first})",
           stood and first and abs(first[0] - stood[-1]) < 0.25)
    # The blend paused, played on, and the next loop point, each judged as every loop point.
    judge(f"{name} after a pause", air.readings(before), expect, wanted=1, statuses=False)


def jumps_in_two_passes(name, air, core, instance, tavCore_pb2, expect):
    """A jump in a pass, then one in the next (the other decoder set): each lands where it was asked (not on the
    pass's first frame) and plays on, and the loop point after each blends."""
    for target, at in JUMPS:
        start = air.presented.count()
        # Past a loop point and its blend, then where the pass is to stand.
        if not expect(f"{name}: a pass to jump in", air.wait_pictures(start, loop_point_after) and
                      air.wait(lambda s: at <= s[2] < at + 0.4)):
            return
        sent = air.presented.count()
        stood = air.presented.latest()[2]
        control(core, instance, tavCore_pb2, expect, "jump_to_time", time=target)
        expect(f"{name}: the status says {target}", air.wait(lambda s: abs(s[2] - target) < 0.15, 10))
        air.wait_pictures(sent, loop_point_after)
        readings = air.readings(sent)
        # The pictures up to the next loop point: the pass before the jump (at `at` on), then the target on.
        runs, passes = loop_points(readings)
        shown = [t for f, t, _ in passes[0]]
        # The pass runs on from where it stood until the jump takes hold (later on a loaded machine): the jump
        # lands at the first picture whose time leaves its predecessor's by more than a loaded display's gap.
        # From where the status stood when it was sent: the first picture may show it taken already.
        cut = next((k for k, (t, before) in enumerate(zip(shown, [stood] + shown)) if abs(t - before) > 0.3), None)
        landed = shown[cut:] if cut is not None else []
        print(f"{name}: jump to {target} from {at}: pictures {[round(t, 2) for t in shown[:12]]}")
        expect(f"{name}: the jump to {target} lands there ({[round(t, 2) for t in landed[:3]]})",
               landed and abs(landed[0] - target) <= 0.15)
        # Before it the pass went on from where it stood (within a second: a loaded machine's jump takes hold a
        # few pictures late), and from it on nothing but the target and what follows it.
        expect(f"{name}: the jump to {target} shows no other frame of the pass ({[round(t, 2) for t in shown]})",
               all(abs(t - at) < 1.0 for t in shown[:cut]) and all(t >= target - 0.15 for t in landed))
        judge(f"{name} after a jump to {target}", readings, expect, wanted=1, statuses=False)


class Row:
    """One clip put on air: its name and media UUID, its tone's length (0: none), its soft loop, its cue's out
    point (None: the file's length, from ffprobe), the loop points judged and what the operator does after."""

    def __init__(self, name, media, sound, soft=SOFT_LOOP, out=SECONDS, wanted=LOOP_POINTS, operations=()):
        self.name, self.media, self.sound, self.soft, self.out = name, media, sound, soft, out
        self.wanted, self.operations = wanted, operations


def rows():
    """The rows this run puts on air: the clips of CLIPS, or with `file-length` on the command line (after the
    core library and the proto folder) the rows of FILE_LENGTH_ROWS."""
    if sys.argv[3:] == ["file-length"]:
        return [Row(f"{container}, sound {extra} s longer, soft loop {soft} s, out at the file's length",
                    f"7a0e5c3d-4b2f-4c1a-9e8d-0000000000d{k:x}", SECONDS + extra, soft, None,
                    FILE_LENGTH_LOOP_POINTS)
                for k, (container, extra, soft) in enumerate(FILE_LENGTH_ROWS)]
    return [Row(name, media, sound, operations=operations) for name, media, sound, operations in CLIPS]


def on_air(row, folder, core, instance, host, goes_on_air, presented, cue_pb2, tavCore_pb2, expect):
    """Puts the row's clip on air in a crossfade loop and judges what the view presents; whether it went on air."""
    name, media = row.name, row.media
    clip = make_clip(folder, name, row.sound, row.soft)
    model = Model(ffmpeg_levels(clip), row.soft)
    out = file_length(clip) if row.out is None else row.out
    print(f"{name}: out point {out:.3f}, red {model.red0:.1f} + {model.slope:.2f} t, green "
          f"{model.green_low:.1f} / {model.green_high:.1f}")
    expect(f"{name}: ffmpeg's levels tell the blend", model.slope > 30 and
           model.green_high - model.green_low > 150)
    if row.out is None:
        expect(f"{name}: the file is as long as its sound ({out:.3f})", out >= row.sound - 0.05)
    cue = media_cue(cue_pb2, media, clip, "video", 0.0)
    action = cue.actions[0]
    action.media.layer_type = action.LAYER_TYPE_BACKGROUND
    video = action.media.element.video
    video.transport.out_point = video.transport.end_point = out
    video.transport.playback_behavior = video.transport.PLAYBACK_BEHAVIOR_LOOP
    video.video.soft_loop, video.video.soft_loop_duration = True, row.soft
    handle = preroll(core, instance, cue, name, expect)
    if not goes_on_air(handle, name):
        return False
    expect(f"{name}: on air", host.wait_for_resource((media, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
    start = presented.count()
    deadline = time.monotonic() + AIR_LIMIT
    # On air until the status has counted the loop points and the pass after the last has begun (its blend
    # over: the soft loop and half a second on).
    while time.monotonic() < deadline:
        status = presented.latest()
        if status and status[0] == media and status[3] >= row.wanted and status[2] > max(1.0, row.soft + 0.5):
            break
        time.sleep(0.05)
    air = OnAir(presented, model, media)
    # The sound's clock paces the pictures: a next pass that starts at its in point under the blend's start
    # and plays at the clip's speed is the sound looped with the picture.
    judge(name, air.readings(start), expect, wanted=row.wanted, soft=row.soft)
    air.judge_old_pass(name, start, expect)
    if "pause" in row.operations:
        pause_inside_a_blend(name, air, core, instance, tavCore_pb2, expect)
    if "jumps" in row.operations:
        jumps_in_two_passes(name, air, core, instance, tavCore_pb2, expect)
    air.judge_speed(name, start, expect)
    return True


def on_air_in_turn(core, instance, host, goes_on_air, presented, cue_pb2, folder, expect):
    """Puts the rows on air one after the other; stops at one that does not go on air."""
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    for row in rows():
        if not on_air(row, folder, core, instance, host, goes_on_air, presented, cue_pb2, tavCore_pb2, expect):
            break


if __name__ == "__main__":
    sys.exit(presented_host_main(SCREEN, on_air_in_turn))
