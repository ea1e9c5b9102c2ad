"""A windowless host written in Python over libTavCore.so's exports, with an OpenGL engine (mode 2) and
one audience screen, as an operator who clicks two media cues quickly: it prerolls background video
cue A, then, 0 to 100 ms later while A's preroll may still run, cue B into the same slot of the media
layer, and activates A once A is ready (or hears it end). B took the slot, so A's resource was let go:
nothing of A goes on air, whatever the timing, and the trigger engine reports no failed trigger. Three
kinds of rounds: nothing on air before; a cue on air before, which keeps its picture and goes on
hearing its transport statuses after A's activation; and the same with B activated after A, which
then goes on air with its statuses. The clips are H.264 made by ffmpeg. The delays only make the race
likely; what is checked is the outcome, and how many rounds met the race is printed.

usage: taken_slot_host.py <core library> <proto folder>
"""
import ctypes
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "triggering", "engine"))
from pyhost import scratch  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.core import PATIENCE, SlideEngine, close, load_core, load_schema, preroll, shows_one_screen  # noqa: E402
from pyhost.view import open_view  # noqa: E402
from media_host import TRANSPORT_STATUS, Statuses, media_cue  # noqa: E402
from sidebar_host import HEIGHT, WIDTH  # noqa: E402

SCREEN = "4e2a6c1b-3d5f-4a7e-9b0c-0000000000b1"
SEND_DATA_RESPONSE = 272  # offset of the callback in the creation record
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
READY, ACTIVE, COMPLETED, ENDED = 1, 2, 3, 4  # operation states the host hears
ACTIVATED, RELEASED = 1, 4  # resource states
MEDIA_LAYER, HOST_TYPE_MEDIA = 1, 0
DELAYS_MS = (0, 10, 30, 60, 100)
REPEATS = 2  # rounds of each kind at each delay
FAULTS = ("Assuming that if we've done everything right, a trigger will never fail here.",
          "Tried to activate non-pending resource")
LIMIT = 20 * PATIENCE  # seconds for anything the core is to tell
CLIP_SECONDS = 60


def make_clip(folder):
    """A clip longer than the rounds take, small so that many players decode cheaply: testsrc2 at 320x180
    and 30 fps with a tone, H.264 and AAC."""
    clip = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin",
                    "-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=30:duration={CLIP_SECONDS}",
                    "-f", "lavfi", "-i", f"sine=frequency=600:sample_rate=48000:duration={CLIP_SECONDS}",
                    "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest", clip], check=True)
    return clip


def media_id(n):
    return "4e2a6c1b-3d5f-4a7e-9b0c-%012x" % (0x100 + n)


def video_cue(cue_pb2, clip, n):
    """Cue n: one background video action of the clip, with UUIDs of its own. It plays once: a looping
    video on air would take over the next cue of the same clip instead of letting it go on air."""
    media = media_id(n)
    cue = media_cue(cue_pb2, media, clip, "video", 0.0)
    cue.uuid.string = media[:-4] + "c%03x" % n
    cue.actions[0].uuid.string = media[:-4] + "a%03x" % n
    action = cue.actions[0]
    action.media.layer_type = action.LAYER_TYPE_BACKGROUND
    transport = action.media.element.video.transport
    transport.out_point = transport.end_point = CLIP_SECONDS
    return cue


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCore_pb2  # noqa: E402  (made by load_schema)
    import tavCoreFeatureFlags_pb2  # noqa: E402
    core = load_core(library)
    checks = Checks()
    expect = checks.expect
    clip = make_clip(scratch.folder())

    faults, faults_lock = [], threading.Lock()

    def on_response(user, data, length):
        message = tavCore_pb2.SendDataResponse()
        message.ParseFromString(ctypes.string_at(data, length))
        if message.HasField("handled_exception"):
            with faults_lock:
                faults.append(message.handled_exception.description)

    response_fn = ResponseFn(on_response)
    statuses = Statuses()
    engine = SlideEngine(core, library, tavCoreFeatureFlags_pb2, expect,
                         pointers=((TRANSPORT_STATUS, statuses.callback), (SEND_DATA_RESPONSE, response_fn)))
    host, instance = engine.host, engine.instance
    if instance is None:
        return checks.report()
    view = open_view(core, instance, WIDTH, HEIGHT, expect)

    def heard(entry):
        with host.lock:
            return entry in host.heard

    def first_of(handle, states):
        """The first of `states` the operation was heard in, waited for; None when none came in time."""
        found = []

        def any_heard():
            found[:] = [h[2] for h in host.heard if h[:2] == ("op", handle) and h[2] in states][:1]
            return bool(found)

        return found[0] if host.wait_until(any_heard, LIMIT) else None

    def index_of(entry):
        with host.lock:
            return host.heard.index(entry) if entry in host.heard else None

    def status_after(media, since):
        """Whether a status naming the media comes after the first `since` statuses."""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if any(s[0] == media for s in statuses.all()[since:]):
                return True
            time.sleep(0.02)
        return False

    def activate(handle):
        return core.tavTriggerActivateWithHandle(instance, handle) == 0

    counter = [0]

    def next_cue():
        counter[0] += 1
        return counter[0], video_cue(cue_pb2, clip, counter[0])

    def on_air(what):
        """A cue of its own on air, its statuses heard; its media UUID, or None."""
        n, cue = next_cue()
        handle = preroll(core, instance, cue, what, expect)
        if not (expect(f"{what}: ready", first_of(handle, (READY, ENDED)) == READY) and
                expect(f"{what}: activated", activate(handle)) and
                expect(f"{what}: on air",
                       host.wait_for(("res", MEDIA_LAYER, ACTIVATED, HOST_TYPE_MEDIA, handle), LIMIT)) and
                expect(f"{what}: its statuses heard", status_after(media_id(n), 0))):
            return None
        return media_id(n)

    raced = {delay: 0 for delay in DELAYS_MS}

    def taken_slot(kind, delay, shown):
        """One round: A, then B into A's slot `delay` ms later, A activated once heard ready. Gives what is
        on air afterwards (B when it was activated too, else `shown`)."""
        what = f"{kind}, {delay} ms"
        a_n, a_cue = next_cue()
        b_n, b_cue = next_cue()
        a = preroll(core, instance, a_cue, f"{what}: A prerolled", expect)
        time.sleep(delay / 1000.0)
        b = preroll(core, instance, b_cue, f"{what}: B prerolled", expect)
        state = first_of(a, (READY, ENDED))
        expect(f"{what}: A is heard ready or ended", state is not None)
        released = index_of(("res", MEDIA_LAYER, RELEASED, HOST_TYPE_MEDIA, a))
        ready = index_of(("op", a, READY))
        if released is not None and ready is not None and released < ready:
            raced[delay] += 1  # B took the slot while A still prerolled, and A became ready all the same
        since = len(statuses.all())
        if state == READY:
            expect(f"{what}: A activated", activate(a))
            expect(f"{what}: A's operation ends", first_of(a, (COMPLETED, ENDED)) is not None)
        expect(f"{what}: nothing of A goes on air",
               not heard(("res", MEDIA_LAYER, ACTIVATED, HOST_TYPE_MEDIA, a)))
        expect(f"{what}: A's resource heard released",
               heard(("res", MEDIA_LAYER, RELEASED, HOST_TYPE_MEDIA, a)))
        if shown:
            expect(f"{what}: the cue on air keeps its statuses after A's activation", status_after(shown, since))
            expect(f"{what}: the cue on air stays on air",
                   not any(r[0] == shown and r[1] == 3 for r in list(host.resources)))
        if kind != "B activated too":
            return shown
        expect(f"{what}: B ready", first_of(b, (READY, ENDED)) == READY)
        since = len(statuses.all())
        expect(f"{what}: B activated", activate(b))
        expect(f"{what}: B goes on air", host.wait_for(("res", MEDIA_LAYER, ACTIVATED, HOST_TYPE_MEDIA, b), LIMIT))
        expect(f"{what}: B's statuses heard", status_after(media_id(b_n), since))
        return media_id(b_n)

    # The rounds stop at the first that went wrong: each after it would only wait out the same limits.
    if shows_one_screen(core, host, instance, view, workspace_pb2, SCREEN, expect):
        rounds = [("nothing on air before", delay) for delay in DELAYS_MS for _ in range(REPEATS)]
        for kind, delay in rounds:
            if not checks.failures:
                taken_slot(kind, delay, None)
        shown = not checks.failures and on_air("the cue on air before")
        for kind in ("a cue on air before", "B activated too"):
            for delay in DELAYS_MS:
                for _ in range(REPEATS):
                    if shown and not checks.failures:
                        shown = taken_slot(kind, delay, shown)
        print("rounds where B took A's slot while A prerolled, by delay:",
              ", ".join(f"{d} ms: {raced[d]}" for d in DELAYS_MS))
    with faults_lock:
        seen = [f for f in faults if f in FAULTS]
    expect(f"no failed trigger or activation reported ({sorted(set(seen))})", not seen)
    close(core, instance, view, expect)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
