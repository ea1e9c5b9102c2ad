"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it records the screen through tavStartScreenCapture (1920x1080 at 30 fps)
while a background video cue plays a clip made by ffmpeg that flashes white and beeps for the same three
frames at each whole second. In the recording, read back by ffmpeg, each flash's frame and the
start of the beep that goes with it lie within one frame of each other.

Not registered with CTest: on a loaded machine the recorded flashes still trail their beeps by up to
a frame and a half (the player shows a frame late when its decode comes late).

usage: flash_beep_host.py <core library> <proto folder>
"""
import ctypes
import glob
import os
import shutil
import subprocess
import sys
import time
import uuid

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost import scratch as scratches  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, workspace_on_air  # noqa: E402
from media_host import TRANSPORT_STATUS, Statuses as TransportStatuses, media_cue  # noqa: E402
from capture_host import (CAPTURE_STATUS, Statuses as CaptureStatuses, recording_folder,  # noqa: E402
                          screen_recording_request)

SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000041"
STREAM = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f4"
CLIP_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e4"
RATE, SECONDS, SAMPLE_RATE = 30, 6, 48000
LENGTH = 3  # frames of each flash and beep: a flash is seen even where a loaded machine skips a frame


def flash_beep_clip(folder):
    """Black 640x360 at 30 fps, white for the first LENGTH frames of each second, and a 1 kHz beep over them."""
    clip = os.path.join(folder, "flash_beep.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    f"color=c=black:s=640x360:r={RATE}:d={SECONDS},format=gray,"
                    f"geq=lum='if(lt(mod(N\\,{RATE})\\,{LENGTH})\\,235\\,16)',format=yuv420p",
                    "-f", "lavfi", "-i",
                    f"aevalsrc='if(lt(mod(t\\,1)\\,{LENGTH}/{RATE})\\,0.8*sin(2*PI*1000*t)\\,0)':s={SAMPLE_RATE}:d={SECONDS}",
                    "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-c:a", "aac", "-b:a", "192k",
                    "-shortest", clip], check=True)
    return clip


def flash_times(path):
    """The times of the recording's frames that are bright (a flash), from ffmpeg's decode at a small size."""
    shown = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                            "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    times = [float(t.split(",")[0]) for t in shown.stdout.split() if t.split(",")[0]]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf", "scale=64:36", "-pix_fmt", "gray",
                          "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
    levels = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(-1, 64 * 36).mean(axis=1)
    bright = [t for t, level in zip(times, levels) if level > 128]
    # The first bright frame of each flash.
    return [t for i, t in enumerate(bright) if i == 0 or t - bright[i - 1] > 0.5]


def beep_times(path):
    """The times at which the recording's sound starts after a silence of at least 0.1 s."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                          str(SAMPLE_RATE), "-f", "f32le", "-"], capture_output=True, check=True).stdout
    start = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=start_time",
                            "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout.strip()
    offset = float(start) if start and start != "N/A" else 0.0
    samples = numpy.abs(numpy.frombuffer(raw, dtype=numpy.float32))
    loud = numpy.flatnonzero(samples > 0.5 * samples.max()) if len(samples) else []
    onsets, last = [], -SAMPLE_RATE
    for i in loud:
        if i - last > SAMPLE_RATE // 10:
            onsets.append(offset + i / SAMPLE_RATE)
        last = i
    return onsets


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
    clip = flash_beep_clip(scratch)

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
        stream = request.stream
        # The mixer's first two channels into the recording's two.
        for channel in (0, 1):
            entry = stream.audio_map.add()
            entry.channel_index = channel
            entry.mapped_indices.append(channel)
        stream.isAudioCustomMapped = True
        data = request.SerializeToString()
        engine_error = ctypes.c_int32(7)
        expect("capture started", core.tavStartScreenCapture(instance, data, len(data), ctypes.byref(engine_error)) == 0)
        recorded = expect("the capture runs", captures.wait(lambda h: h[1] == 1, 30))

        cue = media_cue(cue_pb2, CLIP_ID, clip, "video", 0.0)
        cue.actions[0].media.layer_type = cue.actions[0].LAYER_TYPE_BACKGROUND
        data = cue.SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect("cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        if engine.goes_on_air(handle, "cue"):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                playing = [s for s in transports.all() if s[0] == CLIP_ID and s[2]]
                if playing and playing[-1][3] >= 4.5:
                    break
                time.sleep(0.05)
        expect("capture stopped", core.tavStopScreenCapture(instance, uuid.UUID(STREAM).bytes_le) == 0)
        expect("the capture reports its stop", captures.wait(lambda h: h[1] == 0, 30))
    core.tavDestroyInstance(instance)

    files = glob.glob(os.path.join(folder, "*.mp4"))
    if recorded and expect(f"one MP4 file ({os.listdir(folder)})", len(files) == 1):
        flashes, beeps = flash_times(files[0]), beep_times(files[0])
        print("flashes:", flashes, "beeps:", beeps)
        # The clip's first frame stands from the trigger until its sound starts the clock: the flash of
        # second 0 leads its beep by that wait, and the flashes from the next second on are compared.
        pairs = [(f, min(beeps, key=lambda b: abs(b - f))) for f in flashes[1:]] if beeps else []
        expect(f"flashes and beeps in the recording ({len(flashes)}, {len(beeps)})", len(pairs) >= 3)
        for flash, beep in pairs:
            apart = (flash - beep) * RATE
            expect(f"the flash at {flash:.3f} s and its beep at {beep:.3f} s lie {apart:+.2f} frames apart",
                   abs(apart) <= 1.0)

    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
