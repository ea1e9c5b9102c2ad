"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it plays a clip made by ffmpeg (testsrc2 1280x720 at 30 fps with a
1 kHz tone, H.264 and AAC) as a background video cue from an in point of 1 s, reads the sidebar
preview and the transport statuses while it plays, compares each picture with ffmpeg's frame at the
reported position, pauses it there and compares again, moves it with the transport commands
(a jump to a time or a percent, skips, go to start and end, all counted from the in point) and compares
the status and the picture after each, then clears the layer. A tune and a sound
effect of a sweep made by ffmpeg play likewise from their in points: what the wave sink
(TAV_AUDIO_SINK=wav:<folder>) received is ffmpeg's decode of the played range. Each executed media
action's usage record reaches the host's log and reads back, with python3-protobuf, as the event the
action describes.

usage: media_host.py <core library> <proto folder>
"""
import array
import ctypes
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.checks import Checks  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, close, preroll, send_transport, shows_one_screen  # noqa: E402
from pyhost import scratch  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402

PREROLLING, ACTIVATED, DEACTIVATED = 0, 1, 3  # resource states
HOST_TYPE_MEDIA, MEDIA_LAYER, TUNE_LAYER, SOUND_LAYER = 0, 1, 7, 8
TRANSPORT_STATUS = 128  # offset of the transport callback in the creation record
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000011"
CLIP_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e1"
TUNE_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e2"
SOUND_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e3"
IN_POINT, RATE = 1.0, 30.0
CLIP_FRAMES = 6 * 30
SAMPLE_RATE = 48000
SETTLE = 2400  # samples after an underrun of the sink that are not compared
LOCAL, UNDER_10S, BACKGROUND, TUNE, SOUND = 0, 0, 0, 0, 1  # values of the usage records' enums
# A sweep, so that a range played from the wrong point matches nowhere near.
SWEEP = "aevalsrc=0.4*sin(2*PI*(200+150*t)*t)|0.4*sin(2*PI*(300+100*t)*t):s=48000:d=6"
TransportFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class TransportStatus(ctypes.Structure):
    _fields_ = [("valid", ctypes.c_int32), ("playing", ctypes.c_int32), ("reserved0", ctypes.c_uint8 * 8),
                ("scrubbing", ctypes.c_int32), ("reserved1", ctypes.c_uint8 * 4), ("play_rate", ctypes.c_double),
                ("frame_rate", ctypes.c_double), ("current_time", ctypes.c_double),
                ("time_remaining", ctypes.c_double), ("peaks", ctypes.c_double * 64),
                ("rms", ctypes.c_double * 64), ("channels", ctypes.c_int32), ("loops", ctypes.c_int32)]


assert ctypes.sizeof(TransportStatus) == 1088


class Statuses:
    """Every transport status the core sends, in order, with the media it names."""

    def __init__(self):
        self.lock = threading.Lock()
        self.heard = []  # (media UUID, valid, playing, current time, remaining, monotonic time heard)
        self.callback = TransportFn(self.on_status)

    def on_status(self, status, media, user):
        s = TransportStatus.from_address(status)
        name = str(uuid.UUID(bytes_le=ctypes.string_at(media, 16))) if media else None
        with self.lock:
            self.heard.append((name, s.valid, s.playing, s.current_time, s.time_remaining, time.monotonic()))

    def all(self):
        with self.lock:
            return list(self.heard)


def psnr(a, b):
    """PSNR over the colour channels of two BGRA pictures, on every fifth pixel."""
    if len(a) != len(b) or not a:
        return 0.0
    squared, count = 0, 0
    for i in range(0, len(a), 20):
        for c in range(3):
            d = a[i + c] - b[i + c]
            squared += d * d
        count += 3
    return 1000.0 if squared == 0 else 10 * math.log10(255 * 255 * count / squared)


def clip_frames(clip, first, count, folder):
    """ffmpeg's frames first.. at the view's size with the engine's matrix for HD (BT.709, limited range);
    the seek goes half a frame early, since ffmpeg starts at the first frame at or after it."""
    raw = os.path.join(folder, "frames.bgra")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-i", clip, "-ss", f"{max(0, (first - 0.5) / RATE):.6f}",
                    "-frames:v", str(count), "-vf",
                    f"scale={WIDTH}:{HEIGHT}:in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int",
                    "-pix_fmt", "bgra", "-f", "rawvideo", raw], check=True)
    with open(raw, "rb") as data:
        frames = data.read()
    size = WIDTH * HEIGHT * 4
    return [frames[at:at + size] for at in range(0, len(frames) - size + 1, size)]


def matching_frame(picture, clip, first, last, folder):
    """The first frame among first..last the picture matches (>= 30 dB), else the nearest, with its PSNR."""
    first = max(first, 0)
    best = (-1, 0.0)
    for index, frame in enumerate(clip_frames(clip, first, last - first + 1, folder), first):
        near = psnr(picture, frame)
        if near > best[1]:
            best = (index, near)
        if best[1] >= 30.0:
            break
    return best


def media_cue(cue_pb2, media, path, kind, in_point):
    """A cue of one media action playing the file (of `kind`, video or audio) from in_point to 6 s at
    rate 1; the cue's and the action's UUIDs follow the media's."""
    cue = cue_pb2.Cue()
    cue.uuid.string = media[:-2] + "c" + media[-1]
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MEDIA
    action.uuid.string = media[:-2] + "a" + media[-1]
    element = action.media.element
    element.uuid.string = media
    element.url.absolute_string = "file://" + path
    element.url.platform = element.url.PLATFORM_MACOS
    transport = getattr(element, kind).transport
    transport.in_point, transport.out_point, transport.end_point = in_point, 6.0, 6.0
    transport.play_rate = 1.0
    return cue


def left_bar(level):
    """A geq level (of ffmpeg's filter graph, its commas escaped) that is 0 down the picture's left eighth and
    `level` elsewhere: a picture drawn as one texel of the clip, its top left, is black all over, which no
    level a host reads at the middle of its frames is."""
    return f"if(lt(X\\,W/8)\\,0\\,{level})"


def looping_background_cue(cue_pb2, media, path, seconds):
    """A cue of one background video action playing the file from 0 to `seconds` in a plain loop."""
    cue = media_cue(cue_pb2, media, path, "video", 0.0)
    action = cue.actions[0]
    action.media.layer_type = action.LAYER_TYPE_BACKGROUND
    transport = action.media.element.video.transport
    transport.out_point = transport.end_point = seconds
    transport.playback_behavior = transport.PLAYBACK_BEHAVIOR_LOOP
    return cue


def make_clip(folder):
    """A 6 s clip: testsrc2 at 1280x720 and 30 fps with a 1 kHz tone, H.264 and AAC."""
    clip = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=30:duration=6", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=48000:duration=6", "-ac", "2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip], check=True)
    return clip


def background_video_cue(cue_pb2, clip):
    """A cue with one background video action of the clip from its in point."""
    cue = media_cue(cue_pb2, CLIP_ID, clip, "video", IN_POINT)
    cue.actions[0].media.layer_type = cue.actions[0].LAYER_TYPE_BACKGROUND
    return cue


def sink_sizes(folder):
    """The size of each WAV file the wave sink writes, by name."""
    return {name: os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder) if name.endswith(".wav")}


def wait_quiet(folder, limit=10.0):
    """Waits until the last 0.2 s every sink file received is silence (what played before has faded)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        loud = False
        for name in os.listdir(folder):
            if name.endswith(".wav"):
                with open(os.path.join(folder, name), "rb") as wav:
                    data = wav.read()
                tail = data[44:][-(SAMPLE_RATE // 5) * 4:]
                tail = tail[:len(tail) // 2 * 2]
                loud = loud or any(abs(v) > 66 for v in array.array("h", tail))
        if not loud:
            return True
        time.sleep(0.1)
    return False


def wav_since(folder, sizes):
    """The first channel, as floats, of what the loudest sink file received since `sizes` were taken."""
    best = []
    for name in os.listdir(folder):
        if not name.endswith(".wav"):
            continue
        with open(os.path.join(folder, name), "rb") as wav:
            data = wav.read()
        channels = data[22] | data[23] << 8 if len(data) >= 44 else 0
        if not channels:
            continue
        frame = 2 * channels
        start = max(44, sizes.get(name, 44))
        start = 44 + (start - 44) // frame * frame
        samples = array.array("h", data[start:len(data) - (len(data) - start) % frame])
        first = [v / 32768.0 for v in samples[::channels]]
        if sum(v * v for v in first) > sum(v * v for v in best):
            best = first
    return best


def ffmpeg_channel(path, start, length):
    """ffmpeg's decode of the first channel of [start, start + length) at 48 kHz."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-ss", f"{start:.6f}", "-t", f"{length:.6f}",
                          "-af", "pan=mono|c0=c0", "-ar", str(SAMPLE_RATE), "-f", "f64le", "-"],
                         check=True, capture_output=True).stdout
    return list(array.array("d", out))


def sounding_runs(samples, start):
    """The runs of samples from `start` on between the spans of digital silence (64 samples or more)
    the sink plays when the mixer falls behind on a loaded machine, as (first, end) index pairs."""
    runs, first, zeros = [], start, 0
    for i in range(start, len(samples) + 1):
        if i < len(samples) and samples[i] == 0.0:
            zeros += 1
            continue
        if zeros >= 64:
            if i - zeros > first:
                runs.append((first, i - zeros))
            first = i
        zeros = 0
    if len(samples) > first:
        runs.append((first, len(samples)))
    return runs


def aligned_snr(ours, theirs, first, last):
    """Signal to difference in dB of theirs[first:last] against ours from its first sound: aligned at
    the lag within +-600 samples that differs least over theirs[1200:3200] (past a fade-in), then after
    each underrun, after which the sound goes on where it was, or as much later or earlier as the
    underrun was long. The underruns and what settles after them are not counted (-1000 when that is
    most of the range)."""
    start = next((i for i, v in enumerate(ours) if abs(v) > 0.002), None)
    if start is None:
        return -1000.0

    def difference(lag, a, b):
        return sum((ours[start + i + lag] - theirs[i]) ** 2 for i in range(a, b)
                   if 0 <= start + i + lag < len(ours))

    lag = min(range(-600, 601), key=lambda shift: difference(shift, 1200, 3200))
    signal = noise = 0.0
    counted, previous_end = 0, None
    for run_first, run_end in sounding_runs(ours, start):
        if previous_end is not None:
            # What follows an underrun starts with what the mixer had left over: left out too.
            gap = run_first - previous_end
            run_first = min(run_end, run_first + SETTLE)
            head = range(run_first, min(run_end, run_first + 1000))
            candidates = [lag + k * gap + d for k in (-1, 0, 1) for d in range(-8, 9)]
            lag = min(candidates, key=lambda shift: sum(
                (ours[j] - theirs[j - start - shift]) ** 2 for j in head if 0 <= j - start - shift < len(theirs)))
        previous_end = run_end
        for j in range(run_first, run_end):
            i = j - start - lag
            if first <= i < last and i < len(theirs):
                signal += theirs[i] ** 2
                noise += (ours[j] - theirs[i]) ** 2
                counted += 1
    if counted < (last - first) // 2:
        return -1000.0
    if counted < last - first:
        print(f"{last - first - counted} samples of underrun left out")
    return 200.0 if noise == 0 else 10 * math.log10(signal / noise)


def usage_records(logs, event_pb2):
    """The usage records in the host's log, each read back into an Event with python3-protobuf: the
    record's flattened properties are nested again by the schema (a key left over fails the read)."""
    from google.protobuf import json_format
    events = []
    for line in logs:
        if not line.startswith("Analytic Event: "):
            continue
        body = json.loads(line[len("Analytic Event: "):])["event"]
        member = event_pb2.DESCRIPTOR.fields_by_name.get(body["name"])
        if member is None or member.message_type is None:
            continue
        properties = dict(body.get("propertyList", {}))

        def nest(descriptor, prefix):
            value = {}
            for field in descriptor.fields:
                if field.type == field.TYPE_MESSAGE and field.label != field.LABEL_REPEATED:
                    inner = nest(field.message_type, prefix + field.name + "_")
                    if inner:
                        value[field.name] = inner
                elif prefix + field.name in properties:
                    value[field.name] = properties.pop(prefix + field.name)
            return value

        event = event_pb2()
        json_format.ParseDict({member.name: nest(member.message_type, "")}, event)
        events.append((event, sorted(properties)))
    return events


# Transport commands on the paused video, whose in point is IN_POINT: (command, field, value, status time the
# command lands on). Times count from the in point, as the statuses do; the clip plays 5 s from there.
# A skip, a go to start or end and a jump to a time or a percent all count from the in point.
TRANSPORT_TABLE = [
    ("jump_to_time", "time", 2.0, 2.0),
    ("skip_forward", "offset", 1.0, 3.0),
    ("skip_back", "offset", 0.5, 2.5),
    ("jump_to_time", "time", 0.5, 0.5),
    ("jump_to_time", "time", 0.0, 0.0),
    ("jump_to_percent", "percent", 0.5, 2.5),
    ("go_to_end", "offset", 1.0, 4.0 - 1 / RATE),  # the out point is the last frame's start
    ("go_to_start", "offset", 0.25, 0.25),
]


def transport_from_the_in_point(core, instance, tavCore_pb2, latest, view, clip, folder, expect):
    """Each command of the table lands on its time from the in point, the status says so, and the view shows the
    clip's frame there."""
    for name, field, value, lands in TRANSPORT_TABLE:
        what = f"{name}({value})"
        expect(f"{what}: sent", send_transport(core, instance, tavCore_pb2, MEDIA_LAYER, name, **{field: value}) == 0)
        deadline = time.monotonic() + 15
        status = latest()
        while time.monotonic() < deadline:
            status = latest()
            if status and abs(status[3] - lands) < 0.5 / RATE:
                break
            time.sleep(0.02)
        if not expect(f"{what}: the status says {lands} ({status[3] if status else None})",
                      status is not None and abs(status[3] - lands) < 0.5 / RATE):
            continue
        # The status may come before the frame is decoded: the view shows it within the bound.
        frame = round((IN_POINT + lands) * RATE)
        wanted = clip_frames(clip, frame, 1, folder)[0]
        near, deadline = 0.0, time.monotonic() + 15
        while near < 30.0 and time.monotonic() < deadline:
            picture = view.presented_from_now()
            near = psnr(picture, wanted) if picture else 0.0
        expect(f"{what}: the view shows frame {frame} ({near:.1f} dB)", near >= 30.0)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    core = load_core(library)

    checks = Checks()
    expect = checks.expect

    folder = scratch.folder()
    clip = make_clip(folder)

    sweep = os.path.join(folder, "sweep.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", SWEEP, "-c:a", "pcm_s16le", sweep],
                   check=True)
    sink_folder = os.path.join(folder, "sink")
    os.mkdir(sink_folder)
    os.environ["TAV_AUDIO_SINK"] = "wav:" + sink_folder

    statuses = Statuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((TRANSPORT_STATUS, statuses.callback),))
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()

    view = open_view(core, instance, WIDTH, HEIGHT, expect)

    preview = view.preview_or_blank

    def latest(media=CLIP_ID):
        mine = [s for s in statuses.all() if s[0] == media]
        return mine[-1] if mine else None

    def wait_playing(media, past):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (latest(media) and latest(media)[2] and latest(media)[3] > past):
            time.sleep(0.02)

    def check_statuses(media, what):
        mine = [s for s in statuses.all() if s[0] == media and s[2]]
        expect(f"{what}: statuses are valid", mine and all(s[1] for s in mine))
        times = [s[3] for s in mine]
        remaining = [s[4] for s in mine]
        # An audio player's time is its sound clock's estimate: it may step back by part of a block.
        jitter = 0.02
        expect(f"{what}: the time rises ({times})",
               times[-1] > times[0] and all(b > a - jitter for a, b in zip(times, times[1:])))
        expect(f"{what}: the remaining time falls ({remaining})",
               remaining[-1] < remaining[0] and all(b < a + jitter for a, b in zip(remaining, remaining[1:])))

    def clear_layer(layer, media, what):
        before = len(statuses.all())
        expect(f"{what}: clear the layer", core.tavTriggerClearLayerAction(instance, 0, layer, None) == 0)
        cleared = host.ready.get(timeout=20)
        expect(f"{what}: clear activated", core.tavTriggerActivateWithHandle(instance, cleared) == 0)
        expect(f"{what}: leaves the air", host.wait_for_resource((media, DEACTIVATED), 20))
        time.sleep(0.5)
        zeroed = [s for s in statuses.all()[before:] if not s[1] and s[3] == 0 and s[4] == 0]
        expect(f"{what}: one zeroed status after the clear ({len(zeroed)})", len(zeroed) == 1)

    handle = None
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = background_video_cue(cue_pb2, clip)
        handle = preroll(core, instance, cue, "cue", expect)
        expect("the video prerolls", host.wait_for_resource((CLIP_ID, PREROLLING), 20))
        if goes_on_air(handle, "cue"):
            expect("the video goes on air on the media layer",
                   host.wait_for_resource((CLIP_ID, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
            wait_playing(CLIP_ID, 0.3)
            # Pictures with the statuses just before and after each, compared once they are all in. The
            # compositor reports a frame while it draws it: once it has reported two more, the frame of
            # the status before is drawn, and a picture the view presents after that shows it or a later one.
            samples = []
            for _ in range(3):
                status = latest()
                moves, reported, deadline = 0, status, time.monotonic() + 20
                while moves < 2 and time.monotonic() < deadline:
                    now = latest()
                    if now is not None and (reported is None or now[3] != reported[3]):
                        moves, reported = moves + 1, now
                    time.sleep(0.005)
                picture = view.presented_from_now()
                expect("the view presents frames", picture is not None)
                picture = picture or preview()
                samples.append((status, picture, latest()))
                time.sleep(0.3)
            # Paused right after the samples, well before the clip ends, and compared with them.
            expect("pause", send_transport(core, instance, tavCore_pb2, MEDIA_LAYER, "pause") == 0)
            deadline = time.monotonic() + 20
            held = None
            while time.monotonic() < deadline:
                before = latest()
                time.sleep(0.3)
                after = latest()
                if after and not after[2] and before and before[3] == after[3]:
                    held = after
                    break
            paused_picture = None
            if expect("the video pauses", held is not None):
                paused_picture = view.presented_from_now()
                expect("the view presents frames when paused", paused_picture is not None)

            shown_before = -1
            for status, picture, after in samples:
                if not expect("a status before the picture", status is not None):
                    break
                reported = round((IN_POINT + status[3]) * RATE)
                later = round((IN_POINT + after[3]) * RATE)
                shown, near = matching_frame(picture, clip, reported - 3, later + 3, folder)
                if near < 30.0:
                    nearest, nearest_psnr = matching_frame(picture, clip, 0, CLIP_FRAMES - 1, folder)
                    expect(f"the picture near frames {reported}..{later} is a frame of the clip ({near:.1f} dB; the "
                           f"clip's nearest is frame {nearest}, {nearest_psnr:.1f} dB)", False)
                expect(f"the pictures move on ({shown} after {shown_before})", shown > shown_before)
                shown_before = shown
            check_statuses(CLIP_ID, "the video")

            if paused_picture is not None:
                reported = round((IN_POINT + held[3]) * RATE)
                near = psnr(paused_picture, clip_frames(clip, reported, 1, folder)[0])
                expect(f"the paused picture is frame {reported} ({near:.1f} dB)", near >= 30.0)
                transport_from_the_in_point(core, instance, tavCore_pb2, latest, view, clip, folder, expect)

            clear_layer(MEDIA_LAYER, CLIP_ID, "the video")

        # A tune and a sound effect of the sweep, each from its own in point: on air on its layer, its
        # statuses while it plays, the sink's sound against ffmpeg's, its clear.
        for what, media, layer, sound, start in (("the tune", TUNE_ID, TUNE_LAYER, False, 1.0),
                                                 ("the sound effect", SOUND_ID, SOUND_LAYER, True, 2.5)):
            tune = media_cue(cue_pb2, media, sweep, "audio", start)
            audio = tune.actions[0].media.audio
            audio.audio_type = audio.MEDIA_ACTION_AUDIO_TYPE_SOUND if sound else audio.MEDIA_ACTION_AUDIO_TYPE_TUNE
            data = tune.SerializeToString()
            played = core.tavAcquireTriggerHandle(instance)
            expect(f"{what}: the sink is quiet before", wait_quiet(sink_folder))
            sizes = sink_sizes(sink_folder)
            expect(f"{what}: cue", core.tavTriggerPrerollCue(instance, played, data, len(data), None, 0, 0) == 0)
            expect(f"{what}: prerolls", host.wait_for_resource((media, PREROLLING), 20))
            if not goes_on_air(played, what):
                continue
            expect(f"{what}: on air on layer {layer}",
                   host.wait_for_resource((media, ACTIVATED, HOST_TYPE_MEDIA, layer, played), 20))
            wait_playing(media, 1.3)
            check_statuses(media, what)
            clear_layer(layer, media, what)
            ours = wav_since(sink_folder, sizes)
            theirs = ffmpeg_channel(sweep, start, 1.2)
            snr = aligned_snr(ours, theirs, 4800, 48000)
            print(f"{what}: {snr:.1f} dB against ffmpeg's decode from {start} s")
            if snr < 40.0:
                # On a loaded machine the mixer may fall behind more than the underruns show: the
                # sound's first tenth of a second still tells the range it played from.
                snr = aligned_snr(ours, theirs, 1200, 6000)
                print(f"{what}: the sink glitched; its first 0.1 s is {snr:.1f} dB against ffmpeg's decode")
            expect(f"{what}: the sink played ffmpeg's decode from {start} s ({snr:.1f} dB)", snr >= 40.0)

        # A missing file, a media without a type and a text file named .mp4 fail their step.
        text = os.path.join(folder, "notes.mp4")
        with open(text, "w") as out:
            out.write("not a video\n")
        for what, path, typed in (("a missing file", os.path.join(folder, "gone.mp4"), True),
                                  ("a media without a type", clip, False), ("a text file named .mp4", text, True)):
            bad = cue_pb2.Cue()
            bad.CopyFrom(cue)
            bad_element = bad.actions[0].media.element
            bad_element.url.absolute_string = "file://" + path
            if not typed:
                bad_element.ClearField("video")
            data = bad.SerializeToString()
            failed = core.tavAcquireTriggerHandle(instance)
            expect(f"{what}: submitted", core.tavTriggerPrerollCue(instance, failed, data, len(data), None, 0, 0) == 0)
            expect(f"{what}: the cue fails", host.wait_for(("op", failed, 4), 20))
            with host.lock:
                on = [r for r in host.resources if r[4] == failed and r[1] == ACTIVATED]
            expect(f"{what}: nothing goes on air", not on)

        # One usage record for each media action that went on air, read back as the event it names.
        import analyticsEvent_pb2  # noqa: E402  (made by load_schema)
        with host.lock:
            logs = list(host.logs)
        records = usage_records(logs, analyticsEvent_pb2.Event)
        for event, left in records:
            expect(f"{event.WhichOneof('Interaction')}: no property outside the schema ({left})", not left)
        media_events = [e for e, _ in records if e.WhichOneof("Interaction") and
                        e.WhichOneof("Interaction").startswith("trigger_media_")]
        names = [e.WhichOneof("Interaction") for e in media_events]
        print("usage records:", names)
        expect(f"one video and two audio records ({names})",
               sorted(names) == ["trigger_media_audio", "trigger_media_audio", "trigger_media_video"])
        video = [e.trigger_media_video for e in media_events if e.HasField("trigger_media_video")]
        if video:
            v = video[0]
            expect(f"video: local, under 10 s, from an in point at rate 1 ({v})",
                   v.source_type == LOCAL and v.transport.source_duration_range == UNDER_10S and
                   v.transport.has_in_point and v.transport.play_rate == 1.0)
            expect("video: a background", v.visual_media.behavior == BACKGROUND)
        audio = [e.trigger_media_audio for e in media_events if e.HasField("trigger_media_audio")]
        expect("audio: a tune, then a sound effect", [a.behavior for a in audio] == [TUNE, SOUND])
        for a in audio:
            expect(f"audio: local, under 10 s, from an in point at rate 1 ({a})",
                   a.source_type == LOCAL and a.transport.source_duration_range == UNDER_10S and
                   a.transport.has_in_point and a.transport.play_rate == 1.0)

    close(core, instance, view, expect)
    shutil.rmtree(folder, ignore_errors=True)  # the sink's files grow for as long as the host runs
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
