"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and one
audience screen on the engine's own display clock: it puts background video cues (from the file's start, as an
ordinary cue sends) of clips made by ffmpeg on air one after the other, whose picture starts after their sound
(Matroska with AAC or MP3, MPEG-TS, MP4 with the picture 0.021, 0.1 and 0.5 s after the sound, Matroska
written to a pipe), with it (Opus in Matroska), before it (the sound 0.2 s after the picture) or without sound;
the Matroska clip with AAC once, in a plain loop and in a crossfade loop. While each plays, the pictures the
view presents (read in its frame hook) and those `tavRenderPreview` draws are compared over the whole picture
with ffmpeg's decode at the transport status's time; the screen is recorded while the first row plays, and
ffmpeg's reading of the recording is compared the same way.

Each clip is a gradient (red rising with x, green with y) whose blue rises with the time: a picture drawn as
one colour (one texel of the picture) matches no frame of it, and the blue tells the frame's time.

usage: picture_start_host.py <core library> <proto folder> [row name ...]
"""
import ctypes
import glob
import os
import subprocess
import sys
import time
import uuid
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.core import one_screen_host_main, preroll  # noqa: E402
from media_host import TRANSPORT_STATUS, media_cue  # noqa: E402
from crossfade_loop_host import Presented  # noqa: E402
from capture_host import CAPTURE_STATUS, Statuses as CaptureStatuses, recording_folder, \
    screen_recording_request  # noqa: E402

ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER = 1, 0, 1
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000051"
STREAM = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f5"
CLIP_W, CLIP_H, RATE, SECONDS = 320, 180, 25, 2.0
VIEW_W, VIEW_H = 2 * CLIP_W, 2 * CLIP_H  # the 1920x1080 screen at a third: twice the clip's size
PICTURE = (f"color=c=black:s={CLIP_W}x{CLIP_H}:r={RATE}:d={SECONDS},format=rgb24,"
           f"geq=r='X*255/W':g='Y*255/H':b='40+80*T'")
SOUND = f"sine=frequency=440:sample_rate=48000:duration={SECONDS}"
H264 = ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "10"]
SOFT_LOOP = 0.5
AIR_LIMIT = 30.0  # a hang guard: a row whose status never reaches its end fails after this long on air
EVERY = 0.12  # seconds between the pictures read
# Levels of 255 between a picture and ffmpeg's frame: the mean over the picture, the mean over each of its
# 6 x 8 parts (scaling and colour conversion keep both under 2; a picture of one colour is 60 or more off the
# gradient), and the blue's mean (3.2 levels a frame).
PICTURE_TOLERANCE, PART_TOLERANCE, BLUE_TOLERANCE = 5.0, 8.0, 5.0
# The pictures shown may trail the status by this much (a loaded display presents late) or lead it by this
# much (the status a host last heard comes from a render before).
LATE, EARLY = 0.6, 0.3

Clip = namedtuple("Clip", "file muxer sound piped picture_after copy_of", defaults=(None,))
CLIPS = {c.file: c for c in [
    # (file, muxer, the sound's encoder (None: no sound), written to a pipe, the picture's start after the sound
    # as ffprobe reads it (negative: the sound starts later; None: not judged), the clip whose streams it copies)
    Clip("aac.mkv", "matroska", "aac", False, 0.021),
    Clip("mp3.mkv", "matroska", "libmp3lame", False, 0.021),
    Clip("opus.mkv", "matroska", "libopus", False, None),
    Clip("aac.ts", "mpegts", "aac", False, 0.021),
    Clip("0.021.mp4", "mp4", "aac", False, 0.021, "aac.mkv"),
    Clip("0.1.mp4", "mp4", "aac", False, 0.1),
    Clip("0.5.mp4", "mp4", "aac", False, 0.5),
    Clip("later-sound.mp4", "mp4", "aac", False, -0.2),
    Clip("silent.mkv", "matroska", None, False, None),
    Clip("piped.mkv", "matroska", "aac", True, 0.021),
    # The loops' own copies: a cue of the file on air already would carry on with it.
    Clip("plain-loop.mkv", "matroska", "aac", False, 0.021, "aac.mkv"),
    Clip("crossfade-loop.mkv", "matroska", "aac", False, 0.021, "aac.mkv"),
]}
Row = namedtuple("Row", "name file playback")
ROWS = [
    Row("MKV, AAC", "aac.mkv", "once"),
    Row("MKV, MP3", "mp3.mkv", "once"),
    Row("MKV, Opus", "opus.mkv", "once"),
    Row("MPEG-TS", "aac.ts", "once"),
    Row("MP4, picture 0.021 s after the sound", "0.021.mp4", "once"),
    Row("MP4, picture 0.1 s after the sound", "0.1.mp4", "once"),
    Row("MP4, picture 0.5 s after the sound", "0.5.mp4", "once"),
    Row("MP4, sound 0.2 s after the picture", "later-sound.mp4", "once"),
    Row("MKV, no sound", "silent.mkv", "once"),
    Row("MKV written to a pipe", "piped.mkv", "once"),
    Row("MKV, AAC, plain loop", "plain-loop.mkv", "loop"),
    Row("MKV, AAC, crossfade loop", "crossfade-loop.mkv", "crossfade"),
]
RECORDED_ROW = ROWS[0].name


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def make_clip(folder, clip):
    """The clip's file in the folder (a copy's once the clip it copies is made)."""
    path = os.path.join(folder, clip.file)
    command = ["ffmpeg", "-v", "error", "-y", "-nostdin"]
    if clip.copy_of:
        run(command + ["-i", os.path.join(folder, clip.copy_of), "-c", "copy", path])
        return path
    # An MP4 clip's offset is made here: its picture's times moved on (on a millisecond grid), or its sound's
    # (by the AAC priming too, 1024 samples, which the muxer's edit list hides).
    late_picture = clip.picture_after if clip.muxer == "mp4" and clip.picture_after > 0 else 0.0
    late_sound = -clip.picture_after + 1024 / 48000 if clip.muxer == "mp4" and clip.picture_after < 0 else 0.0
    command += ["-f", "lavfi", "-i", PICTURE]
    if clip.sound:
        command += ["-itsoffset", f"{late_sound:.4f}", "-f", "lavfi", "-i", SOUND, "-c:a", clip.sound]
    picture = f"settb=1/1000,setpts=PTS+{late_picture:.3f}/TB," if late_picture else ""
    command += ["-vf", picture + "format=yuv420p", "-fps_mode:v", "passthrough", "-enc_time_base:v", "1:1000"]
    command += H264 + ["-f", clip.muxer]
    if clip.piped:
        with open(path, "wb") as out:
            run(command + ["pipe:1"], stdout=out)
    else:
        run(command + [path])
    return path


def starts(path):
    """ffprobe's start of the file and of its video and audio streams (None where there is none)."""
    shown = run(["ffprobe", "-v", "error", "-show_entries", "format=start_time:stream=codec_type,start_time",
                 "-of", "compact=p=0:nk=0", path], capture_output=True, text=True).stdout
    found = {"video": None, "audio": None, "format": None}
    for line in shown.splitlines():
        fields = dict(f.split("=", 1) for f in line.split("|") if "=" in f)
        kind = fields.get("codec_type", "format")
        if fields.get("start_time") not in (None, "N/A"):
            found[kind] = float(fields["start_time"])
    return found


class Reference:
    """ffmpeg's decode of a clip: each frame's levels (rows of RGB) and its time from the file's start, and
    ffprobe's starts of the file's streams."""

    def __init__(self, path):
        self.path = path
        self.starts = starts(path)
        raw = run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-fps_mode", "passthrough", "-pix_fmt", "rgb24",
                   "-f", "rawvideo", "-"], stdout=subprocess.PIPE).stdout
        self.frames = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(-1, CLIP_H, CLIP_W, 3).astype(numpy.float32)
        shown = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "frame=best_effort_timestamp_time", "-of", "default=nw=1:nk=1", path],
                    capture_output=True, text=True)
        origin = self.starts["format"] or 0.0
        self.times = numpy.array([float(t) for t in shown.stdout.split() if t and t != "N/A"]) - origin
        self.blues = self.frames[..., 2].mean(axis=(1, 2))

    def nearest(self, t):
        return self.frames[int(numpy.abs(self.times - t).argmin())]


def levels(picture, width, height):
    """BGRA bytes of twice the clip's size as the clip's rows of RGB levels (each 2 x 2 block's mean)."""
    pixels = numpy.frombuffer(picture, dtype=numpy.uint8).reshape(height, width, 4)[..., 2::-1]
    pixels = pixels.astype(numpy.float32)
    return pixels.reshape(CLIP_H, height // CLIP_H, CLIP_W, width // CLIP_W, 3).mean(axis=(1, 3))


def compare(pixels, reference, t, blue_judged):
    """What is wrong with a picture (the clip's rows of levels) shown at status time t, or None: its gradient
    against ffmpeg's frame at t over the whole picture and over each part, its blue against the frames
    due from a little before t to a little after."""
    due = reference.nearest(t)
    off = numpy.abs(pixels[..., :2] - due[..., :2])
    whole = float(off.mean())
    parts = off.reshape(6, CLIP_H // 6, 8, CLIP_W // 8, 2).mean(axis=(1, 3, 4))
    if whole > PICTURE_TOLERANCE or parts.max() > PART_TOLERANCE:
        def spread(levels):
            return [round(float(s), 1) for s in levels[..., :2].reshape(-1, 2).std(axis=0)]
        return (f"at {t:.2f} s the picture is {whole:.1f} levels off ffmpeg's frame (a part {parts.max():.1f}; "
                f"its red and green spread {spread(pixels)}, the frame's {spread(due)})")
    if blue_judged:
        window = (reference.times >= t - LATE) & (reference.times <= t + EARLY)
        blue = float(pixels[..., 2].mean())
        gap = float(numpy.abs(reference.blues[window] - blue).min()) if window.any() else 255.0
        if gap > BLUE_TOLERANCE:
            return f"at {t:.2f} s the picture's blue {blue:.1f} is no frame's from {t - LATE:.2f} to {t + EARLY:.2f} s"
    return None


class Screen(Presented):
    """The latest transport status and, when asked, the next picture the view presents with the status then."""

    def __init__(self):
        super().__init__()
        self.wanted = False
        self.grabbed = []  # (picture, status)
        self.view = None

    def attach(self, view):
        self.view = view

        def written():
            with self.lock:
                if self.wanted:
                    self.wanted = False
                    self.grabbed.append((bytes(view.window), self.status))

        view.on_frame = written

    def want_next(self):
        with self.lock:
            self.wanted = True

    def take(self):
        with self.lock:
            grabbed, self.grabbed = self.grabbed, []
        return grabbed


def play_row(row, reference, core, instance, host, goes_on_air, screen, cue_pb2, index, expect):
    """Puts the row's cue on air and reads its pictures until its end (once) or a loop point on; gives its media
    UUID, its picture's start and end and the pictures read ((kind, picture bytes, status), kind "view" or
    "preview"), or None when it did not go on air."""
    # The cue's out point: the picture's end.
    picture_start = reference.times[0]
    picture_end = out = picture_start + SECONDS
    media = f"7a0e5c3d-4b2f-4c1a-9e8d-0000000002{index:02d}"
    cue = media_cue(cue_pb2, media, reference.path, "video", 0.0)
    action = cue.actions[0]
    action.media.layer_type = action.LAYER_TYPE_BACKGROUND
    video = action.media.element.video
    video.transport.out_point = video.transport.end_point = out
    if row.playback != "once":
        video.transport.playback_behavior = video.transport.PLAYBACK_BEHAVIOR_LOOP
    if row.playback == "crossfade":
        video.video.soft_loop, video.video.soft_loop_duration = True, SOFT_LOOP
    handle = preroll(core, instance, cue, row.name, expect)
    if not goes_on_air(handle, row.name):
        return None
    expect(f"{row.name}: on air", host.wait_for_resource((media, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
    screen.take()
    read = []
    deadline = time.monotonic() + AIR_LIMIT
    played = False
    while time.monotonic() < deadline:
        status = screen.latest()
        if status and status[0] == media:
            # Once: to the end of the picture, or until the status says it stopped there.
            if row.playback == "once" and (status[2] >= picture_end - 0.3 or (played and not status[1])):
                break
            if row.playback != "once" and status[3] >= 1 and status[2] >= 1.2:
                break
            played = played or status[1]
            screen.want_next()
            picture = screen.view.preview()
            if picture is not None:
                read.append(("preview", picture, status))
        time.sleep(EVERY)
    read += [("view", picture, status) for picture, status in screen.take()]
    expect(f"{row.name}: played to its end within {AIR_LIMIT:.0f} s (the status said {screen.latest()})",
           time.monotonic() < deadline)
    return media, picture_start, picture_end, read


def judge_row(row, media, picture_start, picture_end, read, reference, expect):
    """Every picture read while the row's own status said it played, a quarter second past the picture's
    start (before it, the screen shows no picture) and before its end: none off ffmpeg's frame at the status's
    time."""
    judged, wrong = {"view": 0, "preview": 0}, []
    for kind, picture, status in read:
        if not status or status[0] != media or not status[1]:
            continue
        t = status[2]
        if t < picture_start + 0.25 or t > picture_end - 0.25:
            continue
        # A loop point shows the pass before's last frames (and the crossfade's blend) under the next pass's
        # first times: there only the gradient is judged.
        blue_judged = row.playback == "once" or t > (SOFT_LOOP if row.playback == "crossfade" else 0.0) + LATE
        problem = compare(levels(picture, VIEW_W, VIEW_H), reference, t, blue_judged)
        judged[kind] += 1
        if problem:
            wrong.append(f"{kind} {problem}")
    print(f"{row.name}: pictures judged {judged}, wrong {len(wrong)}")
    expect(f"{row.name}: pictures of the view and the preview read while it played ({judged})",
           min(judged.values()) >= 4)
    expect(f"{row.name}: every picture is ffmpeg's frame at the status's time ({wrong[:3]})", not wrong)


def start_recording(core, instance, captures, folder, expect):
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    core.tavStartScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                           ctypes.POINTER(ctypes.c_int32)]
    core.tavStopScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    request = screen_recording_request(tavCore_pb2, recording_pb2, STREAM, SCREEN, folder, (VIEW_W, VIEW_H),
                                       4_000_000)
    data = request.SerializeToString()
    engine_error = ctypes.c_int32(7)
    expect("capture started", core.tavStartScreenCapture(instance, data, len(data), ctypes.byref(engine_error)) == 0)
    return expect("the capture runs", captures.wait(lambda h: h[1] == 1, 30))


def judge_recording(folder, reference, expect):
    """ffmpeg's reading of the recording, at the clip's size: a second of its pictures or more is the clip's
    gradient, and none is one colour other than black."""
    files = glob.glob(os.path.join(folder, "*.mp4"))
    if not expect(f"one recording ({os.listdir(folder)})", len(files) == 1):
        return
    raw = run(["ffmpeg", "-v", "error", "-nostdin", "-i", files[0], "-vf", f"scale={CLIP_W}:{CLIP_H}:flags=area",
               "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], stdout=subprocess.PIPE).stdout
    frames = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(-1, CLIP_H, CLIP_W, 3).astype(numpy.float32)
    gradient = reference.frames[0][..., :2]
    off = numpy.abs(frames[..., :2] - gradient).mean(axis=(1, 2, 3))
    spread = frames[..., :2].reshape(len(frames), -1, 2).std(axis=1).max(axis=1)
    flat = int(((spread < 3) & (frames.mean(axis=(1, 2, 3)) > 8)).sum())
    matching = int((off <= PICTURE_TOLERANCE).sum())
    print(f"recording: {len(frames)} pictures, {matching} the clip's gradient, {flat} of one colour")
    expect(f"the recording shows the clip's gradient for a second ({matching} of {len(frames)} pictures)",
           matching >= 30)
    expect(f"no picture of the recording is one colour ({flat})", flat == 0)


def references_of(rows, folder, expect):
    """The rows' clips made in the folder and ffmpeg's decode of each, by file, several at a time (the
    copies once the clips they copy are there); each clip's streams start as its row says."""
    wanted = [CLIPS[f] for f in dict.fromkeys(row.file for row in rows)]
    wanted += [CLIPS[c.copy_of] for c in wanted if c.copy_of and CLIPS[c.copy_of] not in wanted]
    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(lambda clip: make_clip(folder, clip), [c for c in wanted if not c.copy_of]))
        list(pool.map(lambda clip: make_clip(folder, clip), [c for c in wanted if c.copy_of]))
        references = dict(zip((c.file for c in wanted),
                              pool.map(lambda clip: Reference(os.path.join(folder, clip.file)), wanted)))
    for clip in wanted:
        reference = references[clip.file]
        found = reference.starts
        if clip.picture_after is not None:
            expect(f"{clip.file}: ffprobe's picture starts {clip.picture_after} s after the sound ({found})",
                   abs(found["video"] - found["audio"] - clip.picture_after) < 0.005)
        expect(f"{clip.file}: ffmpeg decodes the clip's frames ({len(reference.frames)}, {len(reference.times)} times)",
               abs(len(reference.frames) - SECONDS * RATE) <= 1 and len(reference.times) == len(reference.frames))
    return references


def play_rows(core, instance, host, goes_on_air, view, schema, folder, expect, screen, captures):
    chosen = sys.argv[3:]
    rows = [row for row in ROWS if not chosen or row.name in chosen]
    references = references_of(rows, folder, expect)
    for index, row in enumerate(rows):
        reference = references[row.file]
        began = time.monotonic()
        recording = None
        if row.name == RECORDED_ROW:
            recording = recording_folder()
            if recording and not start_recording(core, instance, captures, recording, expect):
                recording = None
        played = play_row(row, reference, core, instance, host, goes_on_air, screen, schema[0], index, expect)
        if recording:
            expect("capture stopped", core.tavStopScreenCapture(instance, uuid.UUID(STREAM).bytes_le) == 0)
            if expect("the capture reports its stop", captures.wait(lambda h: h[1] == 0, 30)):
                judge_recording(recording, reference, expect)
        if played is None:
            break
        judge_row(row, *played, reference, expect)
        print(f"{row.name}: {time.monotonic() - began:.1f} s")


def main():
    screen, captures = Screen(), CaptureStatuses()

    def run_rows(core, instance, host, goes_on_air, view, schema, folder, expect):
        play_rows(core, instance, host, goes_on_air, view, schema, folder, expect, screen, captures)

    return one_screen_host_main(SCREEN, VIEW_W, VIEW_H, run_rows,
                                pointers=((TRANSPORT_STATUS, screen.callback), (CAPTURE_STATUS, captures.callback)),
                                on_view=screen.attach)


if __name__ == "__main__":
    sys.exit(main())
