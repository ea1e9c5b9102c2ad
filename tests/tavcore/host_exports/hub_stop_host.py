"""A Python host whose network-socket callbacks are running while its instance is destroyed, each case in a
process of its own against the network helper's stand-in:

  opened   the host destroys the instance from inside the callback that tells it a remote client came;
  request  the host destroys it from inside a remote client's request callback, and answers;
  busy     a request callback is still busy while the host destroys the instance on another thread, past the
           hub's wait for its helper (cut to nothing) and the stop's wait (cut short); it returns only once
           the stop was given up.

Either way the destruction returns, nothing of the host's is called after it returned, the hub's stop does not
report success while the callback runs, the core goes once the callback returned, and a new instance is made
and destroyed after it.

usage: hub_stop_host.py <test core library> <proto folder> <stand-in script> <folder of libTavCore.so>
"""
import ctypes
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "network"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, poll  # noqa: E402
import network_host  # noqa: E402

CASES = ("opened", "request", "busy")
CLIENT = 9
HUB = "controller class tav::TavIPCHub"
HUB_STOPPED = f"Shutdown of {HUB} took"
HUB_LATE = f"waiting on {HUB}. Shutdown timed out."
# A sanitizer's runtime makes the core several times slower: the bounded waits get longer.
PATIENCE = 4 if os.environ.get("LD_PRELOAD") else 1


class StoppingHost(network_host.Host):
    """Records every call it gets; `gone` marks those that came after the destruction had returned."""

    def __init__(self, folder, core, case):
        super().__init__(folder)
        self.core = core
        self.case = case
        self.instance = ctypes.c_void_p()
        self.lock = threading.Lock()
        self.gone = False
        self.late_calls = []
        self.inside = threading.Event()  # the callback of the case has begun
        self.go_on = threading.Event()  # the busy callback may return
        self.destroyed_inside = threading.Event()
        self.returned = threading.Event()  # the callback of the case has returned
        self.hub_stopped_inside = False

    def note(self, what):
        with self.lock:
            if self.gone:
                self.late_calls.append(what)

    def mark_gone(self, gone=True):
        with self.lock:
            self.gone = gone

    def on_log(self, level, text, user):
        self.note("log: " + text.decode(errors="replace"))
        super().on_log(level, text, user)

    def on_opened(self, client, user, kind, context):
        self.note(f"opened {client}")
        super().on_opened(client, user, kind, context)
        if self.case == "opened" and client == CLIENT and kind == 0:
            self.destroy_inside()

    def on_closed(self, client, kind, user, context):
        self.note(f"closed {client}")
        super().on_closed(client, kind, user, context)

    def on_request(self, client, kind, user, handler, request, answer):
        self.note(f"request {client}")
        if client != CLIENT or kind != 0 or self.case == "opened":
            return super().on_request(client, kind, user, handler, request, answer)
        self.inside.set()
        if self.case == "request":
            self.destroy_inside()
            # An answer after the destruction goes out from a core that still runs, or nowhere.
            reply = b'{"action":"status"}'
            answer.contents.data = network_host.malloc_bytes(reply)
            answer.contents.size = len(reply)
            self.returned.set()
            return 1
        self.go_on.wait(120 * PATIENCE)
        self.returned.set()
        return 0

    def destroy_inside(self):
        self.inside.set()
        self.core.tavDestroyInstance(self.instance)
        self.mark_gone()
        # The hub's stop joins the reader this callback runs on: it cannot have ended yet.
        self.hub_stopped_inside = any(HUB_STOPPED in line for line in list(self.logs))
        self.destroyed_inside.set()
        if self.case == "opened":
            self.returned.set()


def control(host, **order):
    """The stand-in's answer to an order; its control socket comes a moment after it said it was ready."""
    answer = []

    def sent():
        try:
            answer.append(host.control(**order))
            return True
        except OSError:
            return False
    return answer[0] if poll(sent, 60 * PATIENCE) else None


def declare(core):
    network_host.declare_lifecycle(core)
    core.tavtest_SetStopWaits.argtypes = [ctypes.c_int32, ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.argtypes = [ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.restype = ctypes.c_int32


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    case = os.environ["TAV_HUB_STOP_CASE"]
    install = os.environ["TAV_HUB_STOP_INSTALL"].encode()
    sanitizer.drop_preload()  # for protoc, not for this interpreter
    core = ctypes.CDLL(library)
    declare(core)
    network_host.allocate = core.tavDataTransferAlloc
    checks = Checks(echo="FAIL:")
    expect = checks.expect

    # The helper's wait is cut to nothing in every case: a stop that would go on past it goes on at once.
    core.tavtest_SetStopWaits(2000 if case == "busy" else 10000, 0)
    host = StoppingHost(folder, core, case)
    expect("create", core.tavCreateInstance(host.record(), install, ctypes.byref(host.instance)) == 0)
    core.tavNetSetWSCallbacks(host.instance, None, ctypes.cast(host.callbacks[1], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[2], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[3], ctypes.c_void_p))
    on = network_host.protoc(proto_dir, "encode", "bh.data.TavApiNetworkConfiguration", b"enable_network: true")
    expect("network on", core.tavNetSetConfigurationData(host.instance, on, len(on)) == 0)
    expect("helper started", host.wait(lambda: len(host.starts()) == 1, 60 * PATIENCE))
    expect("endpoints opened", host.wait(lambda: ("opened", 6, 3) in host.events, 60 * PATIENCE))
    expect("client registered", control(host, op="register", channel=3, client=CLIENT) == "ok")
    if case != "opened":
        expect("client opened", host.wait(lambda: ("opened", CLIENT, 0) in host.events, 60 * PATIENCE))
        expect("request sent", control(host, op="send", channel=3, client=CLIENT,
                                       hex=b'{"action":"status"}'.hex()) == "ok")
    expect("callback entered", host.inside.wait(60 * PATIENCE))

    if case == "busy":
        destroyer = threading.Thread(target=lambda: (core.tavDestroyInstance(host.instance), host.mark_gone()))
        destroyer.start()
        # Whichever the hub's stop comes to first while the callback is held: success or the stop given up.
        expect("hub stop decided", poll(lambda: any(HUB_STOPPED in line or HUB_LATE in line
                                                    for line in list(host.logs)), 60 * PATIENCE))
        expect("no hub stop reported done while the callback runs",
               not any(HUB_STOPPED in line for line in list(host.logs)))
        host.go_on.set()
        destroyer.join(60 * PATIENCE)
        expect("destruction returned", not destroyer.is_alive())
    else:
        expect("destruction from inside returned", host.destroyed_inside.wait(60 * PATIENCE))
        expect("no hub stop reported done while the callback runs", not host.hub_stopped_inside)
    expect("callback returned", host.returned.wait(60 * PATIENCE))
    # The core kept behind a stop given up goes once that stop is back.
    expect("no core left waiting on a stop", core.tavtest_ReleaseHeldStops(60000 * PATIENCE) == 1)
    if case != "busy":
        expect("the hub stopped in time", not any(HUB_LATE in line for line in list(host.logs)))
    expect("helper gone", poll(lambda: not network_host.own_children(), 60 * PATIENCE))
    with host.lock:
        late = list(host.late_calls)
    expect(f"nothing of the host's called after the destruction returned: {late[:5]}", not late)

    # The next instance waits for a destruction still under way and works as the first did.
    host.mark_gone(False)
    again = ctypes.c_void_p()
    expect("create again", core.tavCreateInstance(host.record(), install, ctypes.byref(again)) == 0)
    core.tavDestroyInstance(again)
    return checks.report()


def outer():
    library, proto_dir, standin, install = (os.path.abspath(a) for a in sys.argv[1:5])
    sys.argv[1:4] = [library, proto_dir, standin]
    return network_host.outer_runs(os.path.abspath(__file__), "hs", 180 * PATIENCE,
                                   [(case, {"TAV_HUB_STOP_CASE": case, "TAV_HUB_STOP_INSTALL": install})
                                    for case in CASES])


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
