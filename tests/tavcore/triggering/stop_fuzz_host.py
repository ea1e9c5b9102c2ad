"""A hostile host written in Python: from one thread it starts the sample show (preferences, start-up
complete, the workspace on air), hands the core mutated copies of valid messages through the exports that
take them (cut short, bit-flipped, spliced, with bytes put in or taken out, a field's number made huge),
puts a real cue on air and destroys the instance. Every stop must end within the shut-down's limit: the
log never says "Shutdown timed out" nor that the trigger engine did not drain, the shut-down completes and
the process's threads go back to the count a clean instance left.

Each seed runs in a child process of its own, bounded in time, so that a kept instance or a hang ends that
round alone; the parent reports the seeds that failed.

usage: stop_fuzz_host.py <core library> <proto folder> <sample folder> [seed]
"""
import ctypes
import os
import random
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer, scratch  # noqa: E402
from pyhost.checks import Checks, poll  # noqa: E402
from pyhost.core import MODE, FEATURE_FLAGS, FEATURE_FLAGS_LENGTH, PATIENCE, Host, load_core  # noqa: E402
from pyhost.threads import engine_thread_names  # noqa: E402
from pyhost.schema import handed_down_modules  # noqa: E402

# 22, 29, 40, 43 and 49 activate a cue whose slot a later preroll took while its own preroll still ran.
SEEDS = (1, 2, 3, 5, 8, 13, 22, 29, 40, 43, 49, 55)
INPUTS_PER_ROUND = 40
ROUND_LIMIT = 60 * PATIENCE  # seconds for one child: two instances made and destroyed, forty inputs between
TIMED_OUT = "Shutdown timed out"
UNDRAINED = "the trigger engine did not drain"
MODULES = "STOP_FUZZ_MODULES"
READY, ACTIVE, ENDED = 1, 2, 4  # operation states the host hears


def threads():
    """The engine's threads but the change-event pool's, which keeps two for the whole process whichever
    instance started them (the graphics driver's work queues are none of the engine's: pyhost.threads)."""
    return sum(n for name, n in engine_thread_names().items() if name != "tav-pool")


def bind(core):
    """The signatures of the exports the fuzzer calls, beyond load_core's."""
    p, i32, u64, buf = ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint64, ctypes.c_char_p
    signatures = {
        "tavSendData": [p, buf, i32],
        "tavTriggerPrerollAction": [p, u64, buf, i32, buf, i32, u64],
        "tavTriggerLogo": [p, u64, buf, i32],
        "tavUpdateMediaPlaybackMarkers": [p, u64, i32, buf, i32],
        "tavUpdateClearGroups": [p, buf, i32],
        "tavInspectAction": [p, buf, i32],
        "tavControlTransport": [p, i32, buf, i32],
        "tavCreateTimedPlaybackSession": [p, buf, i32],
        "tavUpdateTimedPlaybackSession": [p, u64, buf, i32],
        "tavDestroyTimedPlaybackSession": [p, u64],
        "tavTriggerTestPattern": [p, u64, u64],
        "tavTriggerClearAllAction": [p],
        "tavCancelAutoAdvance": [p, i32],
        "tavTriggerSlideOnStageOnlyAction": [p, i32],
        "tavSendStageMessage": [p, buf],
        "tavHideStageMessage": [p],
        "tavSetClockSource": [p, buf, ctypes.c_uint32],
        "tavUpdateAudioInputs": [p, buf, i32],
        "tavUpdateVideoInputs": [p, buf, i32],
        "tavNetSetNetworkMessageData": [p, buf, i32],
        "tavNetSetConfigurationData": [p, buf, i32],
        "tavLinkAction": [p, buf, i32],
    }
    for name, arguments in signatures.items():
        getattr(core, name).argtypes = arguments
    core.tavCreateTimedPlaybackSession.restype = ctypes.c_int64


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as data:
        return data.read()


class Samples:
    """Valid messages of each kind an export takes: the sample show's bytes and a few made here."""

    def __init__(self, sample, clip):
        import action_pb2
        import cue_pb2
        import tavCore_pb2
        import timedPlayback_pb2

        self.workspace = read(sample, "workspace.bin")
        self.cue = read(sample, "cue.bin")
        self.flags = read(sample, "flags.bin")
        cues = [self.cue, read(sample, "countdown.bin"), read(sample, "capture-start.bin"),
                read(sample, "capture-stop.bin"), self.media_cue(cue_pb2, clip).SerializeToString()]
        parsed = [cue_pb2.Cue.FromString(c) for c in cues]
        self.cues = cues
        self.actions = [a.SerializeToString() for c in parsed for a in c.actions]
        options = tavCore_pb2.TriggerOptions(start_position=1.5, force_retrigger=True, from_timeline=True)
        self.options = [options.SerializeToString(), tavCore_pb2.TriggerOptions(content_destination=1).SerializeToString()]
        send = tavCore_pb2.SendData
        self.preferences = send(message_id=1)
        self.preferences.preferences.general.language = "en"
        self.preferences = self.preferences.SerializeToString()
        self.startup = send(message_id=2, startup_complete={}).SerializeToString()
        workspace = send(message_id=3)
        workspace.workspace.ParseFromString(self.workspace)
        trigger = send(message_id=4)
        trigger.trigger_cue.trigger_handle = 900001
        trigger.trigger_cue.cue.CopyFrom(parsed[0])
        trigger.trigger_cue.trigger_options.ParseFromString(options.SerializeToString())
        media_trigger = send(message_id=5)
        media_trigger.trigger_cue.trigger_handle = 900002
        media_trigger.trigger_cue.cue.CopyFrom(parsed[4])
        presentation = send(message_id=6)
        presentation.trigger_cue.trigger_handle = 900003
        presentation.trigger_cue.presentation.presentation.cues.add().CopyFrom(parsed[0])
        self.send_data = [self.preferences, self.startup, workspace.SerializeToString(), trigger.SerializeToString(),
                          media_trigger.SerializeToString(), presentation.SerializeToString(),
                          read(sample, "timers.bin"), read(sample, "messages.bin")]
        markers = action_pb2.Action()
        markers.CopyFrom(parsed[4].actions[0])
        marker = markers.media.markers.add()
        marker.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000d1"
        marker.time = 0.5
        marker.actions.add().CopyFrom(parsed[0].actions[0])
        self.markers = [markers.SerializeToString()]
        playback = timedPlayback_pb2.TimedPlayback()
        item = playback.sequence.sequence.add()
        item.identifier.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000d2"
        item.time = 0.25
        item.cue.CopyFrom(parsed[0])
        self.playbacks = [playback.SerializeToString()]
        update = timedPlayback_pb2.TimedPlayback.Update()
        update.play.SetInParent()
        jump = timedPlayback_pb2.TimedPlayback.Update()
        jump.jump_to_time.time = 1.0
        self.updates = [update.SerializeToString(), jump.SerializeToString()]
        transport = tavCore_pb2.ControlTransport()
        transport.play.SetInParent()
        self.transports = [transport.SerializeToString()]

    @staticmethod
    def media_cue(cue_pb2, clip):
        cue = cue_pb2.Cue()
        cue.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000c7"
        action = cue.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_MEDIA
        action.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a7"
        element = action.media.element
        element.uuid.string = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a8"
        element.url.absolute_string = "file://" + clip
        element.url.platform = element.url.PLATFORM_MACOS
        transport = element.video.transport
        transport.in_point, transport.out_point, transport.end_point, transport.play_rate = 0.0, 2.0, 2.0, 1.0
        return cue


def mutate(rng, data, others):
    """One mutation of the message; `others` are messages of any kind to splice from."""
    data = bytearray(data)
    kind = rng.randrange(7)
    if not data or kind == 0:  # spliced: a head of this one and a tail of another
        other = rng.choice(others)
        return bytes(data[:rng.randint(0, len(data))] + other[rng.randint(0, len(other)):])
    at = rng.randrange(len(data))
    if kind == 1:  # cut short
        return bytes(data[:at])
    if kind == 2:  # bit flips
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        return bytes(data)
    if kind == 3:  # bytes put in
        return bytes(data[:at] + bytes(rng.randrange(256) for _ in range(rng.randint(1, 8))) + data[at:])
    if kind == 4:  # bytes taken out
        return bytes(data[:at] + data[at + rng.randint(1, 8):])
    if kind == 5:  # a span repeated
        end = min(len(data), at + rng.randint(1, 64))
        return bytes(data[:end] + data[at:end] * rng.randint(1, 4) + data[end:])
    # a byte made the start of a huge varint, or a number field overwritten by an extreme
    value = rng.choice((b"\xff\xff\xff\xff\x0f", b"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01",
                        struct.pack("<d", float("nan")), struct.pack("<d", 1e300), b"\x00"))
    return bytes(data[:at] + value + data[at + len(value):])


class Round:
    """One instance of the core through the sample start-up, `inputs` mutated messages, a real cue and the
    tear-down."""

    def __init__(self, core, samples, expect):
        self.core, self.samples, self.expect = core, samples, expect
        self.host = Host()
        self.info = self.host.record()
        ctypes.c_int32.from_buffer(self.info, MODE).value = 0
        self.flag_bytes = ctypes.create_string_buffer(samples.flags, max(len(samples.flags), 1))
        ctypes.c_void_p.from_buffer(self.info, FEATURE_FLAGS).value = ctypes.cast(self.flag_bytes,
                                                                                    ctypes.c_void_p).value
        ctypes.c_int32.from_buffer(self.info, FEATURE_FLAGS_LENGTH).value = len(samples.flags)
        self.instance = ctypes.c_void_p()
        self.handles = []
        self.sessions = []

    def create(self, library):
        install = os.path.dirname(os.path.abspath(library)).encode()
        return self.expect("create", self.core.tavCreateInstance(self.info, install, ctypes.byref(self.instance)) == 0
                           and bool(self.instance.value))

    def send(self, data):
        return self.core.tavSendData(self.instance, data, len(data))

    def acquire(self):
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        self.handles.append(handle)
        return handle

    def heard_first(self, handle, states, limit):
        """The first of the operation's states the host hears, waiting up to `limit` seconds; None without."""
        deadline = time.monotonic() + limit
        with self.host.lock:
            while True:
                for heard in self.host.heard:
                    if heard[0] == "op" and heard[1] == handle and heard[2] in states:
                        return heard[2]
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.host.lock.wait(left)

    def on_air(self, handle, what):
        """Activates the handle once it is ready and waits until it is active; whether it went. An operation
        may end instead (a later preroll took its slot): then it does not go."""
        went = (self.heard_first(handle, (READY, ENDED), 20 * PATIENCE) == READY and
                self.core.tavTriggerActivateWithHandle(self.instance, handle) == 0 and
                self.heard_first(handle, (ACTIVE, ENDED), 20 * PATIENCE) == ACTIVE)
        if not went:
            print(f"{what} did not go on air")
        return went

    def start_up(self):
        samples = self.samples
        self.expect("preferences", self.send(samples.preferences) == 0)
        self.expect("start-up complete", self.send(samples.startup) == 0)
        handle = self.acquire()
        self.expect("workspace", self.core.tavTriggerWorkspace(self.instance, handle, samples.workspace,
                                                               len(samples.workspace), 0) == 0)
        self.expect("workspace on air", self.on_air(handle, "workspace"))

    def fuzz(self, rng, inputs):
        s = self.samples
        everything = s.send_data + s.cues + s.actions + s.options + s.markers + s.playbacks + s.updates + \
            [s.workspace] + s.transports
        core, instance = self.core, self.instance

        def m(pool):
            return mutate(rng, rng.choice(pool), everything)

        def options():
            return rng.choice((None, rng.choice(s.options), m(s.options)))

        def length(data):
            return len(data) if data is not None else 0

        def known():
            return rng.choice(self.handles) if self.handles else 0

        def preroll_cue():
            o = options()
            data = rng.choice((m(s.cues), rng.choice(s.cues)))
            core.tavTriggerPrerollCue(instance, self.acquire(), data, len(data), o, length(o), 0)

        def preroll_action():
            o, data = options(), m(s.actions)
            core.tavTriggerPrerollAction(instance, self.acquire(), data, len(data), o, length(o), 0)

        def workspace():
            data = m([s.workspace])
            core.tavTriggerWorkspace(instance, self.acquire(), data, len(data), 0)

        def session():
            data = m(s.playbacks)
            made = core.tavCreateTimedPlaybackSession(instance, data, len(data))
            if made > 0:
                self.sessions.append(made)

        def update_session():
            data = m(s.updates)
            core.tavUpdateTimedPlaybackSession(instance, rng.choice(self.sessions or [0]), data, len(data))

        def bytes_to(name, pool, *before):
            def call():
                data = m(pool)
                getattr(core, name)(instance, *before, data, len(data))
            return call

        calls = [
            (6, lambda: bytes_to("tavSendData", s.send_data)()),
            (6, preroll_cue),
            (3, preroll_action),
            (2, workspace),
            (3, lambda: core.tavTriggerActivateWithHandle(instance, known())),
            (2, lambda: bytes_to("tavUpdateMediaPlaybackMarkers", s.markers, known(), rng.randint(-1, 3))()),
            (1, lambda: bytes_to("tavTriggerLogo", s.actions, self.acquire())()),
            (1, bytes_to("tavUpdateClearGroups", everything)),
            (1, bytes_to("tavInspectAction", s.actions)),
            (1, lambda: bytes_to("tavControlTransport", s.transports, rng.randint(0, 3))()),
            (1, session),
            (1, update_session),
            (1, lambda: core.tavDestroyTimedPlaybackSession(instance, rng.choice(self.sessions or [0]))),
            (1, lambda: core.tavTriggerTestPattern(instance, self.acquire(), 0)),
            (1, lambda: core.tavTriggerClearLayerAction(instance, rng.randint(0, 1), rng.randint(-1, 14), None)),
            (1, lambda: core.tavTriggerClearAllAction(instance)),
            (1, lambda: core.tavCancelAutoAdvance(instance, rng.randint(-1, 14))),
            (1, lambda: core.tavTriggerSlideOnStageOnlyAction(instance, rng.randint(0, 1))),
            (1, lambda: core.tavSendStageMessage(instance, m([b"Stage message"]).replace(b"\0", b""))),
            (1, lambda: core.tavHideStageMessage(instance)),
            (1, bytes_to("tavSetClockSource", everything)),
            (1, bytes_to("tavUpdateAudioInputs", everything)),
            (1, bytes_to("tavUpdateVideoInputs", everything)),
            (1, bytes_to("tavNetSetNetworkMessageData", everything)),
            (1, bytes_to("tavNetSetConfigurationData", everything)),
            (1, bytes_to("tavLinkAction", everything)),
        ]
        weights = [w for w, _ in calls]
        for _ in range(inputs):
            rng.choices(calls, weights)[0][1]()

    def real_cue(self):
        """The sample's cue prerolled and activated; it need not go on air after what came before."""
        cue = self.samples.cue
        handle = self.acquire()
        self.expect("real cue", self.core.tavTriggerPrerollCue(self.instance, handle, cue, len(cue), None, 0, 0) == 0)
        self.on_air(handle, "real cue")

    def destroy(self, what):
        self.core.tavDestroyInstance(self.instance)
        with self.host.lock:
            logs = list(self.host.logs)
        timed_out = [line for line in logs if TIMED_OUT in line]
        self.expect(f"{what}: every stop ended in time ({timed_out})", not timed_out)
        # The trigger controller gives up a drain that cannot end so as to keep inside the limit: that too
        # is an operation that never ended.
        undrained = [line for line in logs if UNDRAINED in line]
        self.expect(f"{what}: the trigger engine drained ({undrained})", not undrained)
        self.expect(f"{what}: shut-down complete", "Shutdown complete." in logs)


def child(library, proto_dir, sample, seed):
    handed_down_modules(MODULES, proto_dir, scratch.folder)
    checks = Checks()
    core = load_core(library)
    bind(core)
    clip = os.environ.get("STOP_FUZZ_CLIP")
    samples = Samples(sample, clip)

    # A clean instance first: what it leaves behind (pools that keep a thread or two) is the count to go
    # back to.
    fresh = Round(core, samples, checks.expect)
    if not fresh.create(library):
        return checks.report()
    fresh.start_up()
    fresh.real_cue()
    fresh.destroy("fresh instance")
    baseline, fresh_names = threads(), engine_thread_names()

    fuzzed = Round(core, samples, checks.expect)
    if not fuzzed.create(library):
        return checks.report()
    fuzzed.start_up()
    fuzzed.fuzz(random.Random(seed), INPUTS_PER_ROUND)
    fuzzed.real_cue()
    fuzzed.destroy("fuzzed instance")
    # Threads that end by themselves (a player's, an idle pool thread's) are given time to go.
    left = poll(lambda: threads() <= baseline, 30 * PATIENCE)
    beyond = {k: v - fresh_names.get(k, 0) for k, v in engine_thread_names().items() if v > fresh_names.get(k, 0)}
    checks.expect(f"threads back to the fresh instance's {baseline}: beyond them {beyond}", left)
    return checks.report()


def make_clip(folder):
    clip = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                    "testsrc2=size=320x180:rate=30:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", clip], check=True)
    return clip


def main():
    library, proto_dir, sample = sys.argv[1:4]
    if len(sys.argv) > 4:
        return child(library, proto_dir, sample, int(sys.argv[4]))
    folder = scratch.folder("stop-fuzz-")
    os.environ[MODULES] = handed_down_modules(MODULES, proto_dir, lambda: scratch.folder("pb2-", folder))
    os.environ["STOP_FUZZ_CLIP"] = make_clip(folder)
    # Each child loads the core itself: under a sanitizer it needs the runtime the import of pyhost.core
    # took from this interpreter's environment (ffmpeg and protoc above ran without it).
    child_environment = dict(os.environ)
    if sanitizer.PRELOADED:
        child_environment["LD_PRELOAD"] = sanitizer.PRELOADED
    failed = []
    seeds = [int(s) for s in os.environ.get("STOP_FUZZ_SEEDS", "").split(",") if s] or SEEDS
    for seed in seeds:
        start = time.monotonic()
        try:
            run = subprocess.run([sys.executable, os.path.abspath(__file__), library, proto_dir, sample, str(seed)],
                                 capture_output=True, text=True, timeout=ROUND_LIMIT, env=child_environment)
            status, out = run.returncode, run.stdout + run.stderr
        except subprocess.TimeoutExpired as expired:
            status = "timed out"
            out = (expired.stdout or b"").decode(errors="replace") + (expired.stderr or b"").decode(errors="replace")
        print(f"seed {seed}: {status} in {time.monotonic() - start:.1f} s", flush=True)
        if status != 0:
            failed.append(seed)
            print("\n".join(line for line in out.splitlines() if "FAIL" in line or "did not" in line)[-4000:],
                  flush=True)
    print("ok" if not failed else f"FAIL: seeds {failed}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
