"""A host written in Python on the manual-clock core: it makes a timed playback session of three slide
cues at 1, 3 and 5 seconds on an internal clock, plays it while moving the clock by hand 16 ms at a
time, and checks when each cue's operation is built, ready and active, the session's status record,
a pause and a jump back, and the two lines the core writes to standard output. Then twenty sessions of three
cues half a second apart while the clock moves 300 ms at a time: every cue goes on air, in order. Then a slide cue that
completes 3 s after it goes on air: the core asks the host for the following cue (trigger transfer 8,
answered here) a second before and submits the follower on time.

usage: timed_cues_host.py <manual clock core library> <proto folder>
"""
import ctypes
import os
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from manual_clock import ManualClock  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.schema import make_modules  # noqa: E402
from pyhost.core import ClientContext, Host, TransferFn, add_slide, load_core, preroll  # noqa: E402

CUE_TIMES = (1.0, 3.0, 5.0)
SLIDE_LAYER, ACTIVATED = 2, 1
COMPLETION_TARGET_REQUEST = 8


class Status(ctypes.Structure):
    _fields_ = [("time", ctypes.c_double), ("play_state", ctypes.c_int32), ("padding", ctypes.c_int32),
                ("frame_rate", ctypes.c_double)]


assert ctypes.sizeof(Status) == 24


def session_signatures(core):
    """The timed playback session exports' signatures."""
    core.tavCreateTimedPlaybackSession.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavCreateTimedPlaybackSession.restype = ctypes.c_int64
    core.tavUpdateTimedPlaybackSession.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_int32]
    core.tavDestroyTimedPlaybackSession.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
    core.tavGetTimedPlaybackSessionStatus.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.POINTER(Status)]


def activate_display_settings(core, instance, clock, heard, workspace_pb2, expect):
    """One audience screen's settings, triggered and activated while the clock steps."""
    workspace = workspace_pb2.TavimoWorkspace()
    screen = workspace.tav_screens.add()
    screen.uuid.string = "6f0c1f5e-2a7b-4d9e-9c1a-0a1b2c3d4e5f"
    screen.name = "Audience"
    data = workspace.SerializeToString()
    look = core.tavAcquireTriggerHandle(instance)
    expect("workspace", core.tavTriggerWorkspace(instance, look, data, len(data), 0) == 0)
    expect("workspace ready", clock.step_until(lambda: heard(("op", look, 1))))
    expect("workspace activated", core.tavTriggerActivateWithHandle(instance, look) == 0)
    expect("workspace active", clock.step_until(lambda: heard(("op", look, 2))))


def load_schema(proto_dir):
    make_modules(proto_dir)
    import timedPlayback_pb2  # noqa: E402
    import tavworkspace_pb2  # noqa: E402
    import tavCore_pb2  # noqa: E402
    return timedPlayback_pb2, tavworkspace_pb2, tavCore_pb2


class TargetRequest(ctypes.Structure):
    """Trigger transfer 8: the engine fills in the code and the follower's handle, the host the rest."""
    _fields_ = [("code", ctypes.c_uint32), ("handle", ctypes.c_uint64), ("cue_size", ctypes.c_int32),
                ("cue", ctypes.c_void_p), ("client_value", ctypes.c_uint64), ("options_size", ctypes.c_int32),
                ("options", ctypes.c_void_p)]


assert ctypes.sizeof(TargetRequest) == 56 and TargetRequest.cue.offset == 24 and TargetRequest.options.offset == 48


class CueHost(Host):
    """Also keeps, per operation handle, the cue it runs and the clock at each state; answers a request
    for a completion target with `follower` (serialized TriggerCue bytes) and notes when it came."""

    def __init__(self, core):
        super().__init__()
        self.core = core
        self.cue_of = {}
        self.states = {}  # handle -> {state: clock ns}
        self.follower = None
        self.target_requests = []  # (clock ns, asking handle, follower handle)
        core.tavDataTransferAlloc.argtypes = [ctypes.c_uint32]
        core.tavDataTransferAlloc.restype = ctypes.c_void_p
        self.callbacks[1] = TransferFn(self.on_transfer)

    def on_transfer(self, operation, record, user):
        request = TargetRequest.from_address(record)
        if request.code != COMPLETION_TARGET_REQUEST:
            return
        asking = ClientContext.from_address(operation).handle
        with self.lock:
            self.target_requests.append((self.core.tavtest_ClockNow(), asking, request.handle))
            follower = self.follower
        if follower is None:
            return
        block = self.core.tavDataTransferAlloc(len(follower))
        ctypes.memmove(block, follower, len(follower))
        request.cue, request.cue_size, request.client_value = block, len(follower), 7

    def on_operation(self, operation, state, user):
        context = ClientContext.from_address(operation)
        with self.lock:
            self.cue_of.setdefault(context.handle, str(uuid.UUID(bytes_le=bytes(context.cue))))
            self.states.setdefault(context.handle, {}).setdefault(state, self.core.tavtest_ClockNow())
        super().on_operation(operation, state, user)


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    timed_pb2, workspace_pb2, core_pb2 = load_schema(proto_dir)
    core = load_core(library)
    clock = ManualClock(core)
    session_signatures(core)

    checks = Checks()
    expect = checks.expect

    # What the core writes to standard output goes to a file the test reads at the end.
    sys.stdout.flush()
    saved_stdout = os.dup(1)
    captured = tempfile.TemporaryFile()
    os.dup2(captured.fileno(), 1)

    expect("clock installed", clock.install(1_000_000_000))
    host = CueHost(core)
    info = host.record()
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    if not expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)) == 0 and instance.value):
        os.dup2(saved_stdout, 1)
        return checks.report()

    step, step_until = clock.step, clock.step_until

    def heard(event):
        with host.lock:
            return event in host.heard

    def send(session, update):
        data = update.SerializeToString()
        return core.tavUpdateTimedPlaybackSession(instance, session, data, len(data))

    # The display settings come first; the host activates them.
    activate_display_settings(core, instance, clock, heard, workspace_pb2, expect)

    playback, cue_ids = slide_session(timed_pb2, CUE_TIMES, "00000000", "Slide ")
    data = playback.SerializeToString()
    session = core.tavCreateTimedPlaybackSession(instance, data, len(data))
    expect(f"session {session}", session > 0)
    step()

    play = timed_pb2.TimedPlayback.Update()
    play.play.SetInParent()
    started = clock.now()
    expect("play", send(session, play) == 0)
    step()

    def seconds(ns):
        return (ns - started) / 1e9

    def handles_of(cue_id):
        with host.lock:
            return [h for h, c in host.cue_of.items() if c == cue_id]

    # Run to 6 s, checking the status record on the way.
    status = Status()
    while seconds(clock.now()) < 6.0:
        step()
        now = seconds(clock.now())
        core.tavGetTimedPlaybackSessionStatus(instance, session, ctypes.byref(status))
        if not expect(f"status at {now:.3f}: {status.time:.3f} {status.play_state} {status.frame_rate}",
                      now - 0.033 <= status.time <= now + 1e-9 and status.play_state == 1 and
                      status.frame_rate == 60.0):
            break

    order = []
    for cue_id, at in zip(cue_ids, CUE_TIMES):
        handles = handles_of(cue_id)
        if not expect(f"one operation for the cue at {at}: {handles}", len(handles) == 1):
            continue
        handle = handles[0]
        with host.lock:
            states = dict(host.states[handle])
            on_air = [r for r in host.resources if r[1] == ACTIVATED and r[3] == SLIDE_LAYER and r[4] == handle]
        built, ready, active = (seconds(states[s]) if s in states else None for s in (0, 1, 2))
        # The first cue's preroll time is 0: the session's first pass, before play, builds it.
        expect(f"cue at {at} built after {at - 2} ({built})",
               built is not None and at - 2 <= built <= max(at - 2, 0) + 0.05)
        expect(f"cue at {at} ready before its time ({ready})", ready is not None and ready < at)
        expect(f"cue at {at} active on its time ({active})", active is not None and at <= active <= at + 0.05)
        expect(f"cue at {at} on air", len(on_air) == 1)
        order.append(active)
    expect(f"in order {order}", order == sorted(order))

    # Pause, jump back before the first cue, play: it fires again.
    pause = timed_pb2.TimedPlayback.Update()
    pause.pause.SetInParent()
    jump = timed_pb2.TimedPlayback.Update()
    jump.jump_to_time.time = 0.5
    expect("pause", send(session, pause) == 0)
    step()
    core.tavGetTimedPlaybackSessionStatus(instance, session, ctypes.byref(status))
    expect("paused", status.play_state == 0)
    expect("jump", send(session, jump) == 0)
    step()
    core.tavGetTimedPlaybackSessionStatus(instance, session, ctypes.byref(status))
    expect(f"jumped to 0.5 ({status.time})", abs(status.time - 0.5) < 1e-9)
    expect("play again", send(session, play) == 0)
    expect("the first cue fires again", step_until(lambda: len(handles_of(cue_ids[0])) == 2, 200))
    again = handles_of(cue_ids[0])[-1]
    expect("and goes active", step_until(lambda: heard(("op", again, 2)), 200))

    expect("destroy", core.tavDestroyTimedPlaybackSession(instance, session) == 0)
    step(2)
    core.tavGetTimedPlaybackSessionStatus(instance, session, ctypes.byref(status))
    expect("no status once destroyed", (status.time, status.play_state, status.frame_rate) == (0, 0, 0))

    late_ticks(core, instance, host, clock, timed_pb2, send, expect)
    completing_cue(core, instance, host, clock, core_pb2, expect)

    clock.running_on(lambda: core.tavDestroyInstance(instance))  # its shutdown waits for frames
    sys.stdout.flush()
    os.dup2(saved_stdout, 1)
    captured.seek(0)
    output = captured.read().decode(errors="replace").splitlines()
    expect(f"added line in {output[-20:]}", f"Added Sequence Handler: {session}" in output)
    expect("removed line", f"Removed Sequence Handler: {session}" in output)
    with host.lock:
        given_up = [line for line in host.logs if "Shutdown timed out" in line]
    expect(f"every stop carried out ({given_up})", not given_up)
    return checks.report()


def slide_session(timed_pb2, times, prefix, name):
    """A timed playback on a minute of internal clock of one slide cue at each time; its cues' UUIDs. The
    UUIDs end in the prefix (eight hex digits), a kind digit and the item's number."""
    playback = timed_pb2.TimedPlayback()
    playback.timing.internal.duration = 60
    cue_ids = []
    for n, at in enumerate(times):
        item = playback.sequence.sequence.add()
        item.identifier.string = f"5e0b1c2d-3e4f-4a5b-8c6d-{prefix}00{n:02d}"
        item.time = at
        item.cue.uuid.string = f"5e0b1c2d-3e4f-4a5b-8c6d-{prefix}01{n:02d}"
        item.cue.name = f"{name}{n + 1}"
        cue_ids.append(item.cue.uuid.string)
        add_slide(item.cue, f"5e0b1c2d-3e4f-4a5b-8c6d-{prefix}02{n:02d}")
    return playback, cue_ids


def late_ticks(core, instance, host, clock, timed_pb2, send, expect):
    """Three cues half a second apart while the trigger loop wakes only every 300 ms (a loaded machine): each
    goes on air, in order, never before its time, late rather than not at all; twenty sessions."""
    stride = 300_000_000
    times = (1.0, 1.5, 2.0)
    play = timed_pb2.TimedPlayback.Update()
    play.play.SetInParent()
    for rep in range(20):
        playback, cue_ids = slide_session(timed_pb2, times, f"0001{rep:02d}00", f"Late {rep}.")
        data = playback.SerializeToString()
        session = core.tavCreateTimedPlaybackSession(instance, data, len(data))
        if not expect(f"late session {rep}", session > 0):
            return
        clock.step()
        started = clock.now()
        expect(f"late session {rep} plays", send(session, play) == 0)
        while clock.now() - started < 3.5e9:
            clock.step(ns=stride)
        active = []
        with host.lock:
            for cue_id in cue_ids:
                handles = [h for h, c in host.cue_of.items() if c == cue_id]
                on = host.states[handles[0]].get(2) if len(handles) == 1 else None
                active.append(None if on is None else (on - started) / 1e9)
        shown = all(a is not None for a in active)
        if not expect(f"session {rep}: every cue on air, in order, none early ({active} for {times})",
                      shown and active == sorted(active) and all(a >= t for a, t in zip(active, times))):
            break
        expect(f"destroy late session {rep}", core.tavDestroyTimedPlaybackSession(instance, session) == 0)
        clock.step(2)


def completing_cue(core, instance, host, clock, core_pb2, expect):
    """A slide cue that completes 3 s after it goes on air, followed by a clear of the messages."""
    follower = core_pb2.TriggerCue()
    follower.cue.uuid.string = "5e0b1c2d-3e4f-4a5b-8c6d-0000000003ff"
    follower.cue.name = "Follower"
    clear = follower.cue.actions.add()
    clear.isEnabled = True
    clear.type = clear.ACTION_TYPE_CLEAR
    clear.clear.target_layer = clear.clear.CLEAR_TARGET_LAYER_MESSAGES
    with host.lock:
        host.follower = follower.SerializeToString()

    cue = core_pb2.TriggerCue().cue
    cue.uuid.string = "5e0b1c2d-3e4f-4a5b-8c6d-000000000300"
    cue.name = "Completes after 3 s"
    cue.completion_target_type = cue.COMPLETION_TARGET_TYPE_NEXT
    cue.completion_action_type = cue.COMPLETION_ACTION_TYPE_AFTER_TIME
    cue.completion_time = 3.0
    add_slide(cue, "5e0b1c2d-3e4f-4a5b-8c6d-000000000301")
    handle = preroll(core, instance, cue, "preroll the completing cue", expect)

    def state_at(of, state):
        with host.lock:
            return host.states.get(of, {}).get(state)

    expect("completing cue ready", clock.step_until(lambda: state_at(handle, 1) is not None))
    expect("activate the completing cue", core.tavTriggerActivateWithHandle(instance, handle) == 0)
    expect("completing cue active", clock.step_until(lambda: state_at(handle, 2) is not None))
    active = state_at(handle, 2)

    def follower_handle():
        with host.lock:
            return host.target_requests[0][2] if host.target_requests else None

    clock.step_until(lambda: follower_handle() is not None and state_at(follower_handle(), 1) is not None, 400)
    with host.lock:
        requests = list(host.target_requests)
    if not expect(f"one request for the follower: {requests}", len(requests) == 1 and requests[0][1] == handle):
        return
    asked_at, _, target = requests[0]
    built, ready = state_at(target, 0), state_at(target, 1)
    asked, submitted = (asked_at - active) / 1e9, (ready - active) / 1e9 if ready is not None else None
    tick = 0.016
    expect(f"asked 2 s after going on air ({asked:.3f})", 2.0 - 1e-6 <= asked <= 2.0 + tick + 1e-6)
    expect("the follower is built when asked", built == asked_at)
    expect(f"submitted 3 s after going on air ({submitted})",
           submitted is not None and 3.0 - 1e-6 <= submitted <= 3.0 + 2 * tick + 1e-6)


if __name__ == "__main__":
    sys.exit(main())
