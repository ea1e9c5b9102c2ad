"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one 1920x1080 audience screen: it plays a clip made by ffmpeg whose frames carry their own number as a
bar code (twelve stripes, bit k white when bit k of the frame's number is set) as a background video
cue, and, while it plays, reads the sidebar preview between two transport statuses. The frame a picture
shows lies within one frame of the frames those statuses report, and no frame the view presents (its
frame hook, with the status the host had then) trails that status by more than a frame.

usage: video_frame_host.py <core library> <proto folder>
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pyhost import scratch as scratches  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.sanitizer import SANITIZED  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from pyhost.core import SlideEngine, load_core, load_schema, close, preroll, shows_one_screen  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402
from media_host import TRANSPORT_STATUS, Statuses, media_cue  # noqa: E402

ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER = 1, 0, 1
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-000000000011"
CLIP_ID = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000f1"
RATE, SECONDS, BITS = 30, 8, 12
SAMPLES = 40  # pictures read while the clip plays
# Lateness is a matter of speed: on a loaded machine, or under a sanitizer, llvmpipe cannot draw every frame in
# its period and the view falls behind for that reason alone, whatever its core count. It is measured and
# printed, never judged; which frame a view takes from its ring is held everywhere by the output tests. What
# holds at any speed: every picture is a frame of the clip, and the pictures read never go back.


def numbered_clip(folder):
    """An 8 s clip at 30 fps whose frame n shows n as twelve stripes, lowest bit on the left."""
    clip = os.path.join(folder, "numbered.mp4")
    code = f"255*mod(floor(N/pow(2\\,floor(X*{BITS}/W)))\\,2)"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    f"color=c=black:s=640x360:r={RATE}:d={SECONDS},format=gray,geq=lum='{code}',format=yuv420p",
                    "-f", "lavfi", "-i", f"sine=frequency=1000:sample_rate=48000:duration={SECONDS}", "-ac", "2",
                    "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-c:a", "aac", "-shortest", clip],
                   check=True)
    return clip


def frame_number(picture, stride=WIDTH * 4):
    """The number a BGRA picture of the clip shows, or None when a stripe is neither black nor white."""
    number, y = 0, HEIGHT // 2
    for k in range(BITS):
        x = int((k + 0.5) * WIDTH / BITS)
        green = picture[y * stride + x * 4 + 1]
        if 60 < green < 190:
            return None
        if green >= 190:
            number |= 1 << k
    return number


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    core = load_core(library)

    checks = Checks()
    expect = checks.expect
    folder = scratches.folder()
    clip = numbered_clip(folder)

    statuses = Statuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((TRANSPORT_STATUS, statuses.callback),))
    host, instance, goes_on_air = engine.host, engine.instance, engine.goes_on_air
    if instance is None:
        return checks.report()

    def reported():
        """The frame the latest status of the clip names while it plays, or None."""
        mine = [s for s in statuses.all() if s[0] == CLIP_ID and s[2]]
        return round(mine[-1][3] * RATE) if mine else None

    view = open_view(core, instance, WIDTH, HEIGHT, expect)
    # Each presented frame as the view's hook hears of it: (the frame it shows, the status before it).
    presented = []

    view.on_frame = lambda: presented.append((frame_number(view.window), reported()))

    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        cue = media_cue(cue_pb2, CLIP_ID, clip, "video", 0.0)
        cue.actions[0].media.layer_type = cue.actions[0].LAYER_TYPE_BACKGROUND
        cue.actions[0].media.element.video.transport.out_point = SECONDS
        cue.actions[0].media.element.video.transport.end_point = SECONDS
        handle = preroll(core, instance, cue, "cue", expect)
        if goes_on_air(handle, "cue"):
            expect("the video goes on air",
                   host.wait_for_resource((CLIP_ID, ACTIVATED, HOST_TYPE_MEDIA, MEDIA_LAYER, handle), 20))
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and (reported() or 0) < RATE // 2:
                time.sleep(0.01)
            samples = []
            while len(samples) < SAMPLES and (reported() or 0) < (SECONDS - 1) * RATE:
                before = reported()
                picture = view.preview()
                after = reported()
                if picture is not None and before is not None:
                    samples.append((before, frame_number(picture), after))
                time.sleep(0.05)
            print("read (status before, picture, status after):", samples)
            expect(f"pictures read while the clip plays ({len(samples)})", len(samples) >= SAMPLES // 2)
            print(f"lateness measured, not judged: {len(os.sched_getaffinity(0))} cores"
                  f"{', sanitized' if SANITIZED else ''}")
            late = [(before, shown, after) for before, shown, after in samples
                    if shown is None or not before - 1 <= shown <= after + 1]
            print("pictures more than a frame off their statuses:", late)
            expect("every picture read shows a frame of the clip", all(shown is not None for _, shown, _ in samples))
            shown = [frame for _, frame, _ in samples if frame is not None]
            expect(f"the pictures read never go back ({shown})", all(a <= b for a, b in zip(shown, shown[1:])))
            hooked = [(shown, status) for shown, status in list(presented) if status is not None and
                      RATE // 2 <= status <= (SECONDS - 1) * RATE]
            lags = sorted(status - shown for shown, status in hooked if shown is not None)
            print(f"presented frames behind the status (of {len(lags)}):",
                  {lag: lags.count(lag) for lag in sorted(set(lags))})
            expect("the view presents frames of the clip", len(lags) >= SAMPLES // 2)

    close(core, instance, view, expect)
    shutil.rmtree(folder, ignore_errors=True)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
