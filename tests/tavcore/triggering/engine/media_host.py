"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it plays a clip made by ffmpeg (testsrc2 1280x720 at 30 fps with a
1 kHz tone, H.264 and AAC) as a background video cue from an in point of 1 s, reads the sidebar
preview and the transport statuses while it plays, compares each picture with ffmpeg's frame at the
reported position, pauses it there and compares again, then clears the layer.

usage: media_host.py <core library> <proto folder>
"""
import ctypes
import math
import os
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trigger_host import (Host, create_instance, goes_on_air as on_air, load_core, load_schema,  # noqa: E402
                          load_view_exports, one_screen_workspace, report, slide_engine_record)
from sidebar_host import HEIGHT, WIDTH, sink  # noqa: E402

PREROLLING, ACTIVATED, DEACTIVATED = 0, 1, 3  # resource states
HOST_TYPE_MEDIA, MEDIA_LAYER = 0, 1
TRANSPORT_STATUS = 128  # offset of the transport callback in the creation record
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000011"
CLIP_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000e1"
IN_POINT, RATE = 1.0, 30.0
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
    cue = cue_pb2.Cue()
    cue.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c1"
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MEDIA
    action.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a1"
    action.media.layer_type = action.LAYER_TYPE_BACKGROUND
    element = action.media.element
    element.uuid.string = CLIP_ID
    element.url.absolute_string = "file://" + clip
    element.url.platform = element.url.PLATFORM_MACOS
    transport = element.video.transport
    transport.in_point, transport.out_point, transport.end_point = IN_POINT, 6.0, 6.0
    transport.play_rate = 1.0
    return cue


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    core = load_core(library)
    load_view_exports(core)
    core.tavControlTransport.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32]

    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)
        return ok

    folder = tempfile.mkdtemp()
    clip = make_clip(folder)

    host = Host()
    statuses = Statuses()
    info, flag_bytes = slide_engine_record(host, tavCoreFeatureFlags_pb2)
    ctypes.c_void_p.from_buffer(info, TRANSPORT_STATUS).value = ctypes.cast(statuses.callback, ctypes.c_void_p).value
    instance = create_instance(core, info, library)
    if not expect("create", instance is not None):
        return report(failures)

    def goes_on_air(handle, what):
        return on_air(core, host, instance, handle, what, expect)

    window = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
    window_sink = sink(window)
    view = core.tavCreateRenderView(instance, 0, ctypes.addressof(window_sink), None)
    expect("view", view is not None)

    def preview():
        picture = (ctypes.c_uint8 * (WIDTH * HEIGHT * 4))()
        target = sink(picture)
        core.tavRenderPreview(instance, 0, ctypes.addressof(target), WIDTH, HEIGHT)
        return bytes(picture)

    def latest():
        mine = [s for s in statuses.all() if s[0] == CLIP_ID]
        return mine[-1] if mine else None

    data = one_screen_workspace(workspace_pb2, SCREEN, "python-output").SerializeToString()
    settings = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, settings, data, len(data), 0) == 0)
    handle = None
    if goes_on_air(settings, "workspace") and \
            expect("sidebar screen", core.tavSetSidebarPreviewScreenID(instance, uuid.UUID(SCREEN).bytes_le) == 0):
        cue = background_video_cue(cue_pb2, clip)
        data = cue.SerializeToString()
        handle = core.tavAcquireTriggerHandle(instance)
        expect("cue", core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
        expect("the video prerolls", host.wait_for_resource((CLIP_ID, PREROLLING), 20))
        if goes_on_air(handle, "cue"):
            expect("the video goes on air on the media layer",
                   host.wait_for_resource((CLIP_ID, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not (latest() and latest()[2] and latest()[3] > 0.3):
                time.sleep(0.02)
            # Pictures with the statuses just before and after each, compared once they are all in: the
            # preview may show a picture drawn a few frames before the status it follows.
            samples = []
            for _ in range(3):
                status = latest()
                picture = preview()
                samples.append((status, picture, latest()))
                time.sleep(0.3)
            # Paused right after the samples, well before the clip ends, and compared with them.
            pause = tavCore_pb2.ControlTransport()
            pause.pause.SetInParent()
            command = pause.SerializeToString()
            expect("pause", core.tavControlTransport(instance, MEDIA_LAYER, command, len(command)) == 0)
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
                time.sleep(1.0)  # a few frames of the view after the pause
                paused_picture = preview()

            shown_before = -1
            for status, picture, after in samples:
                if not expect("a status before the picture", status is not None):
                    break
                reported = round((IN_POINT + status[3]) * RATE)
                later = round((IN_POINT + after[3]) * RATE)
                shown, near = matching_frame(picture, clip, reported - 10, later + 3, folder)
                expect(f"the picture near frames {reported}..{later} is a frame of the clip ({near:.1f} dB)",
                       near >= 30.0)
                expect(f"the pictures move on ({shown} after {shown_before})", shown > shown_before)
                shown_before = shown
            mine = [s for s in statuses.all() if s[0] == CLIP_ID and s[2]]
            expect("statuses are valid", all(s[1] for s in mine))
            times = [s[3] for s in mine]
            remaining = [s[4] for s in mine]
            expect("the time rises", times == sorted(times) and times[-1] > times[0])
            expect("the remaining time falls", remaining == sorted(remaining, reverse=True))

            if paused_picture is not None:
                reported = round((IN_POINT + held[3]) * RATE)
                near = psnr(paused_picture, clip_frames(clip, reported, 1, folder)[0])
                expect(f"the paused picture is frame {reported} ({near:.1f} dB)", near >= 30.0)

            before = len(statuses.all())
            expect("clear the media layer", core.tavTriggerClearLayerAction(instance, 0, MEDIA_LAYER, None) == 0)
            cleared = host.ready.get(timeout=20)
            expect("clear activated", core.tavTriggerActivateWithHandle(instance, cleared) == 0)
            expect("the video leaves the air", host.wait_for_resource((CLIP_ID, DEACTIVATED), 20))
            time.sleep(0.5)
            zeroed = [s for s in statuses.all()[before:] if not s[1] and s[3] == 0 and s[4] == 0]
            expect(f"one zeroed status after the clear ({len(zeroed)})", len(zeroed) == 1)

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

    if view:
        expect("view destroyed", core.tavDestroyRenderView(instance, view) == 0)
    core.tavDestroyInstance(instance)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
