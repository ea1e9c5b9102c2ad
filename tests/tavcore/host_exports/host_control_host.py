"""A host whose callbacks hold up the core, written in Python over the exports: whatever a callback does, the
host gets control back from tavDestroyInstance, tavCreateInstance and exit. The test core cuts the stops'
waits short (a second each), so that the core's limits are reached without waiting ten seconds for each.
Each case runs in a process of its own, under a time-out of its own (the guard against a hang):

- "notice": the host hands its workspace's ready notice to its main thread and waits there until the main
  thread has handled it, while the main thread destroys the instance instead. The destruction returns
  with the notice still waiting; once handled, nothing more of that instance reaches its host, and a second
  instance made next puts its workspace on air for its own host.
- "enumeration": a host thread's enumeration of transitions waits in its first item until the main thread
  lets it go; meanwhile the main thread destroys the instance, then creates a second one. Both return with
  the item still waiting; once let go, the enumeration calls its host no more.
- "inside-notice": the host destroys its instance inside the workspace's ready notice (a host call on the
  instance's trigger loop, in none of its exports) and creates a second instance inside that same notice.
  The creation must not wait for the destruction, which waits for the notice: the first instance is freed,
  not kept, and the second works. (Stops keep their real waits here: a creation takes longer than a cut one.)
- "exit": the host destroys its instance inside an enumeration's item while another host thread's item
  waits for good, and exits at once: the process ends, the kept core left as it is.

usage: host_control_host.py <test core library> <install folder> <proto folder> [case]
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.apart import destroy_inside_an_enumeration, exit_at_once, run_apart, run_cases_apart  # noqa: E402  (first: the sanitizer's preload is read there)
from pyhost.checks import Checks, exit_timed  # noqa: E402
from pyhost.testcore import declare_test_core  # noqa: E402
from pyhost.core import (PATIENCE, Host, create_instance, load_core, load_schema, slide_engine_record,  # noqa: E402
                         trigger_workspace, workspace_on_air)

SCREEN = "6b1d5e7f-2a4b-4c6d-8e9f-0000000000a1"
STOP_WAIT_MS, HELPERS_WAIT_MS = 1000, 1000
# A held callback gives up by itself after this (a core that waits for it without a bound then returns
# late, which the checks see); a case takes a few seconds, and past its limit it hangs.
HOLD_CAP_S = 20 * PATIENCE
CASE_LIMIT_S = 60 * PATIENCE
READY = 1  # operation state

MessageFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)


def declare(core):
    core.tavEnumerateAvailableTransitions.argtypes = [ctypes.c_void_p, ctypes.c_void_p, MessageFn]
    declare_test_core(core)


class HoldingHost(Host):
    """A host that notes whatever it hears once its instance's destruction returned, and whose ready notice
    can be handed to a function of the case's (`on_ready`, called once, on the notifying thread)."""

    def __init__(self):
        super().__init__()
        self.on_ready = None
        self.destroyed = False
        self.after = []

    def note(self, what):
        with self.lock:
            if self.destroyed:
                self.after.append(what)

    def on_log(self, level, text, user):
        self.note(("log", text.decode()))
        super().on_log(level, text, user)

    def on_operation(self, operation, state, user):
        self.note(("op", state))
        handler, self.on_ready = (self.on_ready, None) if state == READY else (None, self.on_ready)
        if handler is not None:
            handler()
        super().on_operation(operation, state, user)

    def mark_destroyed(self):
        with self.lock:
            self.destroyed = True

    def heard_after(self):
        with self.lock:
            return list(self.after)


class Hold:
    """A callback held until the case lets it go (or its cap passes)."""

    def __init__(self):
        self.waiting = threading.Event()
        self.let_go = threading.Event()
        self.held_out = False  # the cap passed before the case let it go

    def wait(self):
        self.waiting.set()
        self.held_out = not self.let_go.wait(HOLD_CAP_S)

    def still_waiting(self):
        return self.waiting.is_set() and not self.let_go.is_set() and not self.held_out


def new_engine(flags_pb2):
    host = HoldingHost()
    info, flag_bytes = slide_engine_record(host, flags_pb2)
    return host, info, flag_bytes


def second_instance_works(core, library, install, schema, what, expect):
    """A second instance for a host of its own puts its workspace on air and is destroyed."""
    _, workspace_pb2, flags_pb2 = schema
    host, info, flag_bytes = new_engine(flags_pb2)
    b = create_instance(core, info, library, install)
    if not expect(f"{what}: a second instance", b is not None):
        return
    workspace_on_air(core, host, b, workspace_pb2, SCREEN, lambda w, ok: expect(f"{what}: the second's {w}", ok))
    core.tavDestroyInstance(b)


def held_instance(core, library, install, flags_pb2):
    """An instance for a host of its own, its stops' waits cut short; (host, record, flag bytes, instance)."""
    core.tavtest_SetStopWaits(STOP_WAIT_MS, HELPERS_WAIT_MS)
    host, info, flag_bytes = new_engine(flags_pb2)
    return host, info, flag_bytes, create_instance(core, info, library, install)


def notice(core, library, install, schema, expect):
    workspace_pb2, flags_pb2 = schema[1], schema[2]
    host, info, flag_bytes, a = held_instance(core, library, install, flags_pb2)
    if not expect("notice: an instance", a is not None):
        return
    hold = Hold()
    host.on_ready = hold.wait  # handed to the main thread, which handles it only after the destruction
    trigger_workspace(core, a, workspace_pb2, SCREEN, lambda w, ok: expect(f"notice: {w}", ok))
    if not expect("notice: the ready notice is handed over", hold.waiting.wait(20 * PATIENCE)):
        return
    core.tavDestroyInstance(a)
    expect("notice: the destruction returns while its notice waits for the destroying thread",
           hold.still_waiting())
    host.mark_destroyed()
    hold.let_go.set()
    expect("notice: the instance's late stop returns once its notice was handled",
           core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    second_instance_works(core, library, install, schema, "notice", expect)
    heard = host.heard_after()
    expect(f"notice: the first host hears its instance after the destruction returned ({heard[:3]})", not heard)


def enumeration(core, library, install, schema, expect):
    flags_pb2 = schema[2]
    host, info, flag_bytes, a = held_instance(core, library, install, flags_pb2)
    if not expect("enumeration: an instance", a is not None):
        return
    hold = Hold()
    items = [0]

    def on_item(data, length, user):
        items[0] += 1
        host.note(("item", items[0]))
        if items[0] == 1:
            hold.wait()

    callback = MessageFn(on_item)
    enumerating = threading.Thread(target=core.tavEnumerateAvailableTransitions, args=(a, None, callback))
    enumerating.start()
    if not expect("enumeration: the first item waits", hold.waiting.wait(20 * PATIENCE)):
        hold.let_go.set()
        enumerating.join()
        return
    core.tavDestroyInstance(a)
    expect("enumeration: the destruction returns while an item waits", hold.still_waiting())
    host.mark_destroyed()
    second, second_info, second_flags = new_engine(flags_pb2)
    b = create_instance(core, second_info, library, install)
    expect("enumeration: a creation returns while the destroyed instance's item still waits",
           b is not None and hold.still_waiting())
    if b is not None:
        workspace_on_air(core, second, b, schema[1], SCREEN,
                         lambda w, ok: expect(f"enumeration: the second's {w}", ok))
        core.tavDestroyInstance(b)
    hold.let_go.set()
    enumerating.join(CASE_LIMIT_S)
    expect("enumeration: the enumeration returns once let go", not enumerating.is_alive())
    expect("enumeration: the kept core's stops run once its call returned",
           core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    heard = host.heard_after()
    expect(f"enumeration: the first host hears its instance after the destruction returned ({heard[:3]})",
           not heard)
    expect(f"enumeration: the first item only ({items[0]})", items[0] == 1)


def inside_notice(core, library, install, schema, expect):
    _, workspace_pb2, flags_pb2 = schema
    host, info, flag_bytes = new_engine(flags_pb2)
    second, second_info, second_flags = new_engine(flags_pb2)
    kept_before = core.tavtest_KeptInstances()
    a = create_instance(core, info, library, install)
    if not expect("inside-notice: instance A", a is not None):
        return
    made = {}
    swapped = threading.Event()

    def swap():
        core.tavDestroyInstance(a)
        host.mark_destroyed()
        made["b"] = create_instance(core, second_info, library, install)
        swapped.set()

    host.on_ready = swap
    trigger_workspace(core, a, workspace_pb2, SCREEN, lambda w, ok: expect(f"inside-notice: {w}", ok))
    if not expect("inside-notice: the creation inside A's notice returns", swapped.wait(CASE_LIMIT_S / 2)):
        return
    expect("inside-notice: A's destruction ends", core.tavtest_WaitUntilNoPendingDestruction(60000 * PATIENCE) == 1)
    b = made.get("b")
    if not expect("inside-notice: B made inside A's notice", b is not None):
        return
    expect("inside-notice: A is freed, not kept (its stop waited for the notice that waited for it)",
           core.tavtest_KeptInstances() == kept_before)
    workspace_on_air(core, second, b, workspace_pb2, SCREEN, lambda w, ok: expect(f"inside-notice: B's {w}", ok))
    core.tavDestroyInstance(b)
    heard = host.heard_after()
    expect(f"inside-notice: A's host hears A after its destruction returned ({heard[:3]})", not heard)


def exit_child(core, library, install, schema):
    host, info, flag_bytes, a = held_instance(core, library, install, schema[2])
    if a is None:
        print("no instance")
        return 1
    started, for_good = threading.Event(), threading.Event()  # for_good is never set

    def wait_for_good(data, length, user):
        started.set()
        for_good.wait()

    waiting = MessageFn(wait_for_good)
    threading.Thread(target=core.tavEnumerateAvailableTransitions, args=(a, None, waiting), daemon=True).start()
    if not started.wait(20 * PATIENCE):
        print("no waiting item")
        return 1
    destroy_inside_an_enumeration(core, a, MessageFn)
    print("exiting")
    exit_at_once()


def exits(script, args, expect):
    # The kept core is left as it is at exit, its engine's threads unjoined: ThreadSanitizer would call that a
    # leak, which here is what is asked for.
    quiet_leaks = {"TSAN_OPTIONS": os.environ.get("TSAN_OPTIONS", "") + ":report_thread_leaks=0"}
    child = run_apart([script, *args, "exit-child"], CASE_LIMIT_S, expect, "exit: the host's exit", capture=True,
                      env_extra=quiet_leaks)
    if child is None:
        return
    trouble = [line for line in child.stderr.splitlines() if "Sanitizer" in line or "free" in line]
    expect(f"exit: status {child.returncode}, {child.stdout.strip()[-200:]}, {trouble[:3]}",
           child.returncode == 0 and not trouble)


CASES = {"notice": notice, "enumeration": enumeration, "inside-notice": inside_notice}


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    case = sys.argv[4] if len(sys.argv) > 4 else None
    checks = Checks(echo="FAIL:")
    if case is None:
        # The exit case runs a host of its own under the same limit.
        return run_cases_apart((*CASES, "exit"), lambda name: CASE_LIMIT_S * (2 if name == "exit" else 1), checks)
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
    schema = (cue_pb2, workspace_pb2, tavCoreFeatureFlags_pb2)
    core = load_core(library)
    declare(core)
    if case == "exit-child":
        return exit_child(core, library, install, schema)
    if case == "exit":
        exits(os.path.abspath(__file__), sys.argv[1:4], checks.expect)
    else:
        CASES[case](core, library, install, schema, checks.expect)
    return checks.report()


if __name__ == "__main__":
    if len(sys.argv) > 4:
        sys.exit(main())
    exit_timed(main)
