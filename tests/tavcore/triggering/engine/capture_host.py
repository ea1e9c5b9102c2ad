"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen showing a slide: it stores a recording preset (disk, MP4, automatic
codec, 960x540 at 25 fps) through tavSendData, records the audience screen with a capture start cue
and ends it with a capture stop cue. ffprobe must read H.264 at the preset's size and rate, a frame
ffmpeg decodes must equal the sidebar's picture of the screen, and the ScreenCaptureStatusChanged
callback must have said 1 (active) and then 0 (stopped).

usage: capture_host.py <core library> <proto folder>
"""
import ctypes
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, close, trigger_workspace, rectangle_shape  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost import scratch as scratches  # noqa: E402
from media_host import psnr  # noqa: E402

CAPTURE_STATUS = 160  # offset of the ScreenCaptureStatusChanged callback in the creation record
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000021"
PRESET = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f1"
STREAM = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f2"
WIDTH, HEIGHT, RATE = 960, 540, 25
StatusFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class CaptureStatus(ctypes.Structure):
    _fields_ = [("stream", ctypes.c_ubyte * 16), ("status", ctypes.c_int32), ("engine_state", ctypes.c_int32),
                ("disk_warning", ctypes.c_int32), ("gap0", ctypes.c_int32), ("output_path", ctypes.c_char_p),
                ("elapsed", ctypes.c_double), ("lost_frames", ctypes.c_int32), ("gap1", ctypes.c_int32),
                ("lost_ratio", ctypes.c_double), ("video_bitrate", ctypes.c_double), ("free_bytes", ctypes.c_uint64),
                ("total_bytes", ctypes.c_uint64), ("preset", ctypes.c_ubyte * 16)]


assert ctypes.sizeof(CaptureStatus) == 104


class Statuses:
    """Every capture status the core reports, in order."""

    def __init__(self):
        self.lock = threading.Condition()
        self.heard = []  # (stream, status, elapsed, output path, preset, monotonic time heard)
        self.callback = StatusFn(self.on_status)

    def on_status(self, record, user):
        s = CaptureStatus.from_address(record)
        with self.lock:
            self.heard.append((str(uuid.UUID(bytes_le=bytes(s.stream))), s.status, s.elapsed,
                               (s.output_path or b"").decode(), str(uuid.UUID(bytes_le=bytes(s.preset))),
                               time.monotonic()))
            self.lock.notify_all()

    def wait(self, test, limit):
        deadline = time.monotonic() + limit
        with self.lock:
            while not any(test(h) for h in self.heard):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def all(self):
        with self.lock:
            return list(self.heard)


def recording_folder():
    """A scratch folder of the host's, under the temporary folder (TMPDIR) like everything a test leaves,
    when its volume passes the disk rule: 100 MiB free on a volume other than the root's, else 5 GiB on
    the root's. None when it does not."""
    base = tempfile.gettempdir()
    space = os.statvfs(base)
    other_volume = os.stat(base).st_dev != os.stat("/").st_dev
    if space.f_bavail * space.f_frsize < (100 << 20 if other_volume else 5 << 30):
        return None
    return scratches.folder(prefix="capture-")


def screen_recording_request(tavCore_pb2, recording_pb2, stream_id, screen_id, folder, size, bitrate):
    """The RecordRequest of tavStartScreenCapture: the screen to an MP4 file in the folder, automatic codec,
    `size` at 30 fps."""
    request = tavCore_pb2.RecordRequest()
    stream = request.stream
    stream.id.string = stream_id
    stream.output_screen.screen_id.string = screen_id
    encoder = stream.encoder
    encoder.codec = recording_pb2.Recording.Stream.CODEC_AUTOMATIC
    encoder.video_width, encoder.video_height = size
    encoder.frameRate = recording_pb2.Recording.Stream.FRAME_RATE_30
    encoder.video_bitrate = bitrate
    disk = stream.destinations.add().disk
    disk.location.absolute_string = "file://" + folder
    disk.container = recording_pb2.Recording.Stream.CONTAINER_MP4
    return request


def probe(path):
    shown = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    return json.loads(shown.stdout)["streams"][0]


def frame_times(path):
    """The video frames' presentation times, in order."""
    shown = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                            "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    return sorted(float(line) for line in shown.stdout.split() if line)


def on_the_frame_grid(times, rate):
    """Whether the frame times lie on the grid of the rate, with what to say of them. The software encoder
    stamps frames with their capture time on that grid; a frame a loaded machine did not compose in time is
    missing, never squeezed in between. The last frame may be composed after the stop took the audio away
    and carry the render clock's time."""
    gridded = times[:-1]
    off_grid = [t for t in gridded if abs(t * rate - round(t * rate)) > 0.02]
    closest = min((b - a for a, b in zip(gridded, gridded[1:])), default=0.0)
    return (f"frames at {rate} fps ({len(times)} frames, off the grid {off_grid[:5]}, closest {closest:.4f} s, "
            f"the last {times[-1] - times[-2] if len(times) > 1 else 0.0:.4f} s after the one before)",
            len(times) > 2 and not off_grid and closest > 0.98 / rate)


def decoded_frame(path, seconds, folder):
    """ffmpeg's frame at the time, in BGRA, read with the engine's matrix (BT.709, limited range)."""
    raw = os.path.join(folder, "frame.bgra")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-ss", f"{seconds:.3f}", "-i", path, "-frames:v", "1",
                    "-vf", "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int",
                    "-pix_fmt", "bgra", "-f", "rawvideo", raw], check=True)
    with open(raw, "rb") as data:
        return data.read()


def recording_settings(tavCore_pb2, recording_pb2, folder):
    """The SendData message of the preset: the audience screen to an MP4 file in the folder (automatic codec,
    960x540 at 25 fps)."""
    message = tavCore_pb2.SendData()
    preset = message.recording_settings_document.presets.add()
    preset.id.string = PRESET
    preset.name = "Disk"
    stream = preset.streams.add()
    stream.id.string = STREAM
    stream.output_screen.screen_id.string = SCREEN
    encoder = stream.encoder
    encoder.codec = recording_pb2.Recording.Stream.CODEC_AUTOMATIC
    encoder.video_width, encoder.video_height = WIDTH, HEIGHT
    encoder.frameRate = recording_pb2.Recording.Stream.FRAME_RATE_25
    encoder.video_bitrate, encoder.audio_bitrate = 6_000_000, 128_000
    disk = stream.destinations.add().disk
    disk.location.absolute_string = "file://" + folder
    disk.container = recording_pb2.Recording.Stream.CONTAINER_MP4
    return message


def slide_cue(cue_pb2):
    """A still slide: a red and a blue rectangle on black."""
    cue = cue_pb2.Cue()
    cue.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c2"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    slide = action.slide.presentation.base_slide
    slide.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000b3"
    slide.size.width, slide.size.height = 1920, 1080
    for index, (x, y, red, blue) in enumerate(((192, 216, 1, 0), (1056, 540, 0, 1))):
        element = rectangle_shape(slide.elements.add().element, f"7a0e5c3d-4b2f-4c1a-9e8d-0000000000d{index}",
                                  x, y, 672, 324)
        element.fill.enable = True
        element.fill.color.red, element.fill.color.blue, element.fill.color.alpha = red, blue, 1
    return cue


def capture_cue(cue_pb2, start):
    cue = cue_pb2.Cue()
    cue.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c3" if start else "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c4"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_CAPTURE
    if start:
        action.capture.start.preset_identification.parameter_uuid.string = PRESET
    else:
        action.capture.stop.shows_alert_before_stopping = False
    return cue


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]

    checks = Checks()
    expect = checks.expect

    folder = recording_folder()
    if not expect("a volume that passes the disk rule", folder is not None):
        return checks.report()
    scratch = scratches.folder()

    statuses = Statuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((CAPTURE_STATUS, statuses.callback),))
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()

    view = open_view(core, instance, WIDTH, HEIGHT, expect)

    preview = view.preview_or_blank

    settings = trigger_workspace(core, instance, workspace_pb2, SCREEN, expect)

    data = recording_settings(tavCore_pb2, recording_pb2, folder).SerializeToString()
    expect("recording settings", core.tavSendData(instance, data, len(data)) == 0)

    still = None
    if goes_on_air(settings, "workspace") and \
            expect("sidebar screen", view.show_screen(SCREEN)):
        data = slide_cue(cue_pb2).SerializeToString()
        slide = core.tavAcquireTriggerHandle(instance)
        expect("slide cue", core.tavTriggerPrerollCue(instance, slide, data, len(data), None, 0, 0) == 0)
        if goes_on_air(slide, "slide cue"):
            # The slide is still: once the sidebar shows it, every later frame is this picture.
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                still = preview()
                at = ((HEIGHT // 3) * WIDTH + WIDTH // 3) * 4
                if still[at + 2] > 200 and still[at] < 50:
                    break
                time.sleep(0.05)

    if expect("the slide is on air", still is not None):
        data = capture_cue(cue_pb2, True).SerializeToString()
        start = core.tavAcquireTriggerHandle(instance)
        expect("start cue", core.tavTriggerPrerollCue(instance, start, data, len(data), None, 0, 0) == 0)
        if goes_on_air(start, "start cue"):
            expect("the start cue completes", host.wait_for(("op", start, 3), 20))
            expect("the capture runs", statuses.wait(lambda h: h[1] == 1, 30))
            # About three seconds of stream time.
            statuses.wait(lambda h: h[2] >= 3.0, 60)
            data = capture_cue(cue_pb2, False).SerializeToString()
            stop = core.tavAcquireTriggerHandle(instance)
            expect("stop cue", core.tavTriggerPrerollCue(instance, stop, data, len(data), None, 0, 0) == 0)
            if goes_on_air(stop, "stop cue"):
                expect("the capture stops", statuses.wait(lambda h: h[1] == 0, 30))

    # The stop status comes when the stream stops taking frames; the encoder finishes the file when the
    # engine lets the stream go, at the latest when the instance goes.
    close(core, instance, view, expect)

    heard = statuses.all()
    changes = [s[1] for i, s in enumerate(heard) if i == 0 or heard[i - 1][1] != s[1]]
    expect(f"ScreenCaptureStatusChanged said 1, then 0 ({changes})", changes == [1, 0])
    expect("every status names the stream and its preset",
           heard and all(s[0] == STREAM and s[4] == PRESET for s in heard))
    files = glob.glob(os.path.join(folder, "*.mp4"))
    if expect(f"one MP4 file ({os.listdir(folder)})", len(files) == 1):
        path = files[0]
        expect(f"the statuses name the file ({heard[0][3] if heard else None})", heard and heard[0][3] == path)
        expect(f"the file is named by the screen ({os.path.basename(path)})",
               os.path.basename(path).startswith("Main Screen "))
        shown = probe(path)
        expect(f"H.264 at {WIDTH}x{HEIGHT} ({shown})",
               shown["codec_name"] == "h264" and shown["width"] == WIDTH and shown["height"] == HEIGHT)
        expect(*on_the_frame_grid(frame_times(path), RATE))
        if still is not None:
            frame = decoded_frame(path, 1.5, scratch)
            near = psnr(still, frame)
            expect(f"the recorded frame is the audience picture ({near:.1f} dB)", near >= 30.0)

    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
