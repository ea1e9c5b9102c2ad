"""One instance, one host, written in Python over the exports. Each case runs in a process of its own,
under a time-out of its own (the guard against a hang):

- "inside": the host destroys instance A inside one of A's callbacks (an enumeration of transitions, a media
  file's metadata) and creates instance B for a second host inside that same callback. A's destruction
  ends on a thread of its own; from then on B's host must still hear everything of B's (its log lines, its
  workspace's readiness), A's host nothing more (the enumeration goes on with A's items), and A must be
  freed, not kept: a later creation hears no "Multiple instances" report.
- "kept": A's trigger stop is held past the shut-down's wait, so that its core is kept with a media cue
  prerolled; B is created for a second host, then A's held stop is let go. Nothing of A's (operation and
  resource notices of its trigger loop) may reach B's host.
- "both": A and B live at once, each made for a host of its own; each host hears its own instance's
  lines only. (The engine library's own threads log through one process-wide function and are bound to
  no door: their lines go to the host made current last, and are left out here.)
- "exit": a host that destroys its instance inside a callback and exits at once, while the destruction
  still stops controllers; the process must end cleanly (no use of what exit freed), three times.

usage: instance_hosts_host.py <test core library> <install folder> <proto folder> [case]
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "triggering", "engine"))
from pyhost.apart import destroy_inside_an_enumeration, exit_at_once, run_apart, run_cases_apart  # noqa: E402  (first: the sanitizer's preload is read there)
from pyhost import scratch  # noqa: E402
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.testcore import declare_test_core  # noqa: E402
from pyhost.core import (PATIENCE, Host, create_instance, load_core, load_schema, point_at,  # noqa: E402
                         slide_engine_record, workspace_on_air)

SCREEN = "5a1d5e7f-2a4b-4c6d-8e9f-0000000000a1"
CLIP_ID = "5a1d5e7f-2a4b-4c6d-8e9f-0000000000f1"
TRIGGER, FILE_SYSTEM_WATCHER = 3, 7  # controller indices
SEND_DATA_RESPONSE = 272  # offset of the pair in the creation record
MULTIPLE = b"Multiple instances of CoreInstanceCreateInfo"
CASE_LIMIT_S = 60 * PATIENCE  # a case takes a few seconds; past this it hangs

MessageFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
MetadataFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
SendDataResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)


class ReportingHost(Host):
    """A host that also keeps the SendDataResponse messages it gets (handled exceptions among them)."""

    def __init__(self):
        super().__init__()
        self.responses = []
        self.response_fn = SendDataResponseFn(self.on_response)

    def on_response(self, user, data, length):
        with self.lock:
            self.responses.append(ctypes.string_at(data, length))

    def record(self):
        info = super().record()
        point_at(info, SEND_DATA_RESPONSE, self.response_fn)
        return info

    def heard_multiple(self):
        with self.lock:
            return any(MULTIPLE in r for r in self.responses)


def declare(core):
    core.tavEnumerateAvailableTransitions.argtypes = [ctypes.c_void_p, ctypes.c_void_p, MessageFn]
    core.tavGetMediaMetadata.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32,
                                         ctypes.c_int32, ctypes.c_void_p, MetadataFn]
    declare_test_core(core)


class Engine:
    """A host and its record (slide engine, SendDataResponse kept)."""

    def __init__(self, flags_pb2):
        self.host = ReportingHost()
        self.info, self.flag_bytes = slide_engine_record(self.host, flags_pb2)


def no_multiple_report_after(core, library, install, flags_pb2, what, expect):
    """A creation after everything else: the record slot must be free (no earlier core kept)."""
    last = Engine(flags_pb2)
    instance = create_instance(core, last.info, library, install)
    if expect(f"{what}: a later instance", instance is not None):
        expect(f"{what}: a later creation hears no multiple-instances report (an earlier core was kept)",
               not last.host.heard_multiple())
        core.tavDestroyInstance(instance)


def inside(core, library, install, schema, clip, via, expect):
    """A destroyed and B created inside A's callback (`via`: "transitions" or "metadata")."""
    cue_pb2, workspace_pb2, flags_pb2, metadata_pb2 = schema
    what = f"inside {via}"
    first, second = Engine(flags_pb2), Engine(flags_pb2)
    kept_before = core.tavtest_KeptInstances()
    a = create_instance(core, first.info, library, install)
    if not expect(f"{what}: instance A", a is not None):
        return
    state = {"items": 0, "after": 0, "b": None, "destroyed": False}

    def swap():
        core.tavDestroyInstance(a)
        state["destroyed"] = True
        with first.host.lock:
            first.host.logs.clear()
            first.host.heard.clear()
        state["b"] = create_instance(core, second.info, library, install)

    def on_effect(data, length, user):
        state["items"] += 1
        if state["items"] == 1:
            swap()
        elif state["destroyed"]:
            state["after"] += 1

    def on_metadata(data, length, media, user):
        state["items"] += 1
        swap()

    if via == "transitions":
        callback = MessageFn(on_effect)
        core.tavEnumerateAvailableTransitions(a, None, callback)
        expect(f"{what}: A's enumeration calls its host after A's destruction returned ({state['after']} times)",
               state["after"] == 0)
    else:
        callback = MetadataFn(on_metadata)
        request = metadata_pb2.MediaMetadataRequestInfo(file_path=clip).SerializeToString()
        core.tavGetMediaMetadata(a, request, len(request), 1, 0, None, callback)
        expect(f"{what}: the metadata callback ran", state["items"] == 1)
    b = state["b"]
    if not expect(f"{what}: instance B made inside A's callback", b is not None):
        return
    expect(f"{what}: A's destruction ends", core.tavtest_WaitUntilNoPendingDestruction(60000 * PATIENCE) == 1)
    expect(f"{what}: A is freed, not kept (it waited for the callback that waited for it)",
           core.tavtest_KeptInstances() == kept_before)
    if via == "transitions":
        count = [0]
        counting = MessageFn(lambda data, length, user: count.__setitem__(0, count[0] + 1))
        core.tavEnumerateAvailableTransitions(b, None, counting)
        expect(f"{what}: A's enumeration had more items to go ({count[0]})", count[0] > 1)
    # B's own threads (its trigger loop) and B's exports still reach B's host, and only B's.
    workspace_on_air(core, second.host, b, workspace_pb2, SCREEN, lambda w, ok: expect(f"{what}: B's {w}", ok))
    with second.host.lock:
        second.host.logs.clear()
    core.tavDestroyInstance(b)
    with second.host.lock:
        lines = list(second.host.logs)
    expect(f"{what}: B's host hears B's destruction ({lines[:3]})", "Shutting down..." in lines)
    with first.host.lock:
        expect(f"{what}: A's host hears nothing after A's destruction returned "
               f"({first.host.logs[:3]}, {first.host.heard[:3]})", not first.host.logs and not first.host.heard)
    no_multiple_report_after(core, library, install, flags_pb2, what, expect)
    del callback


def kept(core, library, install, schema, clip, expect):
    """A's core kept with a cue prerolled; its held stop let go once B exists."""
    from media_host import media_cue
    cue_pb2, workspace_pb2, flags_pb2, _ = schema
    what = "kept"
    core.tavtest_HoldStops(1 << TRIGGER, 300)
    first, second = Engine(flags_pb2), Engine(flags_pb2)
    a = create_instance(core, first.info, library, install)
    if not expect(f"{what}: instance A", a is not None):
        return
    workspace_on_air(core, first.host, a, workspace_pb2, SCREEN, lambda w, ok: expect(f"{what}: A's {w}", ok))
    data = media_cue(cue_pb2, CLIP_ID, clip, "video", 0.0).SerializeToString()
    handle = core.tavAcquireTriggerHandle(a)
    expect(f"{what}: A's cue prerolled", core.tavTriggerPrerollCue(a, handle, data, len(data), None, 0, 0) == 0)
    expect(f"{what}: A's cue ready", first.host.wait_for(("op", handle, 1), 20 * PATIENCE))
    core.tavDestroyInstance(a)
    core.tavtest_HoldStops(0, 0)
    with first.host.lock:
        first.host.logs.clear()
        first.host.heard.clear()
    b = create_instance(core, second.info, library, install)
    if not expect(f"{what}: instance B", b is not None):
        core.tavtest_ReleaseHeldStops(60000 * PATIENCE)
        return
    expect(f"{what}: B's creation says A is still in memory", second.host.heard_multiple())
    expect(f"{what}: A's held stop returns and its core is let go",
           core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    with second.host.lock:
        strays = [h for h in second.host.heard if h[0] in ("op", "res")]
    expect(f"{what}: B's host hears A's notices ({strays[:4]}, {len(strays)})", not strays)
    with first.host.lock:
        expect(f"{what}: A's host hears nothing after A's destruction returned "
               f"({first.host.logs[:3]}, {first.host.heard[:3]})", not first.host.logs and not first.host.heard)
    core.tavDestroyInstance(b)


def core_lines(host):
    """The host's log lines that the core's own threads and calls sent (not the engine library's)."""
    with host.lock:
        return [line for line in host.logs if not line.startswith("[zeAPI]")]


def both(core, library, install, schema, expect):
    """Two instances alive at once, destroyed in the order they were made."""
    flags_pb2 = schema[2]
    first, second = Engine(flags_pb2), Engine(flags_pb2)
    a = create_instance(core, first.info, library, install)
    with first.host.lock:
        first.host.logs.clear()
    b = create_instance(core, second.info, library, install)
    if not (expect("both: instance A", a is not None) and expect("both: instance B", b is not None)):
        return
    with first.host.lock:
        expect(f"both: A's host hears B's creation ({first.host.logs[:3]})", "Starting up..." not in first.host.logs)
    with second.host.lock:
        expect(f"both: B's host hears B's creation ({second.host.logs[-2:]})", "Startup complete." in second.host.logs)
        second.host.logs.clear()
    core.tavDestroyInstance(a)
    strays = core_lines(second.host)
    expect(f"both: B's host hears A's destruction ({strays[:3]})", not strays)
    with first.host.lock:
        expect(f"both: A's host hears A's destruction ({first.host.logs[:2]})", "Shutting down..." in first.host.logs)
        first.host.logs.clear()
    core.tavDestroyInstance(b)
    with second.host.lock:
        expect(f"both: B's host hears B's destruction ({second.host.logs[:3]})", "Shutting down..." in second.host.logs)
    strays = core_lines(first.host)
    expect(f"both: A's host hears B's destruction ({strays[:3]})", not strays)


def exit_child(core, library, install, schema):
    """Destroys inside a callback and exits at once while the destruction stops the controllers."""
    flags_pb2 = schema[2]
    # The first stop waits for the release below; the rest of the destruction runs as the process exits.
    core.tavtest_HoldStops(1 << FILE_SYSTEM_WATCHER, 120000 * PATIENCE)
    engine = Engine(flags_pb2)
    a = create_instance(core, engine.info, library, install)
    if a is None:
        print("no instance")
        return 1
    destroy_inside_an_enumeration(core, a, MessageFn)
    core.tavtest_ReleaseHeldStops(0)
    exit_at_once()


def exits(script, args, expect):
    for run in range(3):
        child = run_apart([script, *args, "exit-child"], CASE_LIMIT_S, expect, f"exit {run}: the host's exit",
                          capture=True)
        if child is None:
            return
        trouble = [line for line in child.stderr.splitlines() if "Sanitizer" in line or "free" in line]
        expect(f"exit {run}: status {child.returncode}, {trouble[:3]}", child.returncode == 0 and not trouble)


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    case = sys.argv[4] if len(sys.argv) > 4 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        # The exit case runs three hosts of its own, each under the same limit.
        return run_cases_apart(("inside-transitions", "inside-metadata", "kept", "both", "exit"),
                               lambda name: CASE_LIMIT_S * (4 if name == "exit" else 1), checks)
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    import mediaMetadata_pb2  # noqa: E402
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2, mediaMetadata_pb2)
    core = load_core(library)
    declare(core)
    if case == "exit-child":
        return exit_child(core, library, install, schema)
    if case == "both":
        both(core, library, install, schema, checks.expect)
        return checks.report()
    if case == "exit":
        exits(os.path.abspath(__file__), sys.argv[1:4], checks.expect)
        return checks.report()
    from media_host import make_clip
    clip = make_clip(scratch.folder())
    if case.startswith("inside-"):
        inside(core, library, install, schema, clip, case[len("inside-"):], checks.expect)
    elif case == "kept":
        kept(core, library, install, schema, clip, checks.expect)
    return checks.report()


if __name__ == "__main__":
    if len(sys.argv) > 4:
        sys.exit(main())
    exit_timed(main)
