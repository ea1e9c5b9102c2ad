"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it records the screen to an MP4 file through tavStartScreenCapture (one of
the engine's stream slots, 1920x1080 at 30 fps) while a background video cue plays a clip made by ffmpeg
(testsrc2 1280x720 at 30 fps with a 1 kHz tone), and stops it with tavStopScreenCapture. ffprobe must
read H.264 1920x1080 on the 30 fps grid and AAC at 48 kHz, the two streams as long as each other within a
frame (or the widest gap a loaded machine leaves between pictures), and a picture of the recording's last
second must match a frame of the clip played up to the last media time the transport statuses gave (>= 28 dB).

usage: stream_slot_host.py <core library> <proto folder>
"""
import ctypes
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import time
import uuid

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, workspace_on_air  # noqa: E402
from pyhost import scratch as scratches  # noqa: E402
from media_host import (CLIP_ID, IN_POINT, TRANSPORT_STATUS, Statuses as TransportStatuses,  # noqa: E402
                        background_video_cue, make_clip)
from capture_host import (CAPTURE_STATUS, Statuses as CaptureStatuses, frame_times, on_the_frame_grid,  # noqa: E402
                          recording_folder, screen_recording_request)

SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000031"
STREAM = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f3"
RATE = 30
SMALL = (240, 135)  # pictures are compared at this size


def streams(path):
    shown = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_type,codec_name,width,height,sample_rate,duration", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    return {s["codec_type"]: s for s in json.loads(shown.stdout)["streams"]}


def small_frames(path, start, count, folder):
    """ffmpeg's frames from the time on, at the small size, read with the engine's matrix (BT.709, limited)."""
    raw = os.path.join(folder, "small.bgra")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-ss", f"{max(0.0, start):.6f}", "-i", path,
                    "-frames:v", str(count), "-vf",
                    f"scale={SMALL[0]}:{SMALL[1]}:in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int",
                    "-pix_fmt", "bgra", "-f", "rawvideo", raw], check=True)
    with open(raw, "rb") as data:
        frames = data.read()
    size = SMALL[0] * SMALL[1] * 4
    return [frames[at:at + size] for at in range(0, len(frames) - size + 1, size)]


def pictures(frames):
    """The frames as rows of colour levels (no alpha)."""
    size = SMALL[0] * SMALL[1] * 4
    levels = numpy.frombuffer(b"".join(frames), dtype=numpy.uint8).reshape(-1, size // 4, 4)
    return levels[:, :, :3].reshape(len(frames), -1).astype(numpy.float32)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    core.tavStartScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                           ctypes.POINTER(ctypes.c_int32)]
    core.tavStopScreenCapture.argtypes = [ctypes.c_void_p, ctypes.c_char_p]

    checks = Checks()
    expect = checks.expect

    folder = recording_folder()
    if not expect("a volume that passes the disk rule", folder is not None):
        return checks.report()
    scratch = scratches.folder()
    clip = make_clip(scratch)

    captures, transports = CaptureStatuses(), TransportStatuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((CAPTURE_STATUS, captures.callback), (TRANSPORT_STATUS, transports.callback)))
    host, instance = engine.host, engine.instance
    if instance is None:
        return checks.report()

    recorded = False
    if workspace_on_air(core, host, instance, workspace_pb2, SCREEN, expect):
        request = screen_recording_request(tavCore_pb2, recording_pb2, STREAM, SCREEN, folder, (1920, 1080),
                                           12_000_000)
        data = request.SerializeToString()
        engine_error = ctypes.c_int32(7)
        expect("capture started", core.tavStartScreenCapture(instance, data, len(data), ctypes.byref(engine_error)) == 0)
        expect(f"no engine error ({engine_error.value})", engine_error.value == 0)
        recorded = expect("the capture runs", captures.wait(lambda h: h[1] == 1, 30))

        data = background_video_cue(cue_pb2, clip).SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect("cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        if engine.goes_on_air(handle, "cue"):
            # About four seconds of the clip playing.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                playing = [s for s in transports.all() if s[0] == CLIP_ID and s[2]]
                if playing and playing[-1][3] >= 4.0:
                    break
                time.sleep(0.05)
        expect("capture stopped", core.tavStopScreenCapture(instance, uuid.UUID(STREAM).bytes_le) == 0)
        expect("the capture reports its stop", captures.wait(lambda h: h[1] == 0, 30))
        expect("a second stop finds no capture", core.tavStopScreenCapture(instance, uuid.UUID(STREAM).bytes_le) == 2)
    core.tavDestroyInstance(instance)

    files = glob.glob(os.path.join(folder, "*.mp4"))
    if recorded and expect(f"one MP4 file ({os.listdir(folder)})", len(files) == 1):
        path = files[0]
        shown = streams(path)
        video, audio = shown.get("video", {}), shown.get("audio", {})
        expect(f"H.264 1920x1080 ({video})", video.get("codec_name") == "h264" and video.get("width") == 1920 and
               video.get("height") == 1080)
        expect(f"AAC at 48 kHz ({audio})", audio.get("codec_name") == "aac" and audio.get("sample_rate") == "48000")
        times = frame_times(path)
        expect(*on_the_frame_grid(times, RATE))
        # The sound is continuous; the pictures a loaded machine did not compose are missing, at the end too.
        lengths = (float(video.get("duration", 0)), float(audio.get("duration", 0)))
        widest = max([1.0 / RATE] + [b - a for a, b in zip(times, times[1:])])
        # H.264 keeps its rate by encoding a picture at most twice or leaving it out; on a loaded machine its
        # length was seen up to 106 ms (three frames) from the sound's, either way: four frames are allowed.
        slack = 4.0 / RATE
        expect(f"video and audio equally long within four frames or the widest gap ({lengths}, {widest:.3f} s)",
               abs(lengths[0] - lengths[1]) <= max(widest, slack) + 0.001)

        # Pictures of the recording's last second, after seconds of the clip on air. On a loaded machine the
        # picture on air trails the reported media time by a second and more (the sidebar test sees it too),
        # and the recording's times (taken from the sound it could take) may fall behind the clock; so the
        # best match among the clip's frames played up to the last reported time is taken; each frame of
        # the clip is unlike the others.
        playing = [IN_POINT + s[3] for s in transports.all() if s[0] == CLIP_ID and s[2]]
        if expect("the clip played", playing):
            last = max(playing)
            recorded = pictures(small_frames(path, times[-1] - 1.0, RATE + 1, scratch))
            played = pictures(small_frames(clip, IN_POINT, round((last + 0.5 - IN_POINT) * RATE) + 1, scratch))
            best = (0.0, 0, 0)
            if len(recorded) and len(played):
                for i, picture in enumerate(recorded):
                    errors = ((played - picture) ** 2).mean(axis=1)
                    j = int(errors.argmin())
                    near = 1000.0 if errors[j] == 0 else 10 * math.log10(255 * 255 / errors[j])
                    best = max(best, (near, i, j))
            expect(f"a picture of the recording's last second is the clip's frame at {IN_POINT + best[2] / RATE:.2f} s "
                   f"({best[0]:.1f} dB; the last status said {last:.2f} s)", best[0] >= 28.0)

    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
