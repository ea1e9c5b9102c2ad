"""A Python host and the network helper's stand-in: each hub hears its own helper, and hears it again after
losing it. Each run in a process of its own, under a limit of its own (the guard against a hang):

  inside  (several runs) the host destroys instance A inside a remote client's request callback, and inside
          that same callback creates instance B for a second host and turns B's network on: B's helper starts
          while A's still runs and A still stops (A's helper ignores the network's end and is terminated). B's own remote client must then reach B's host (opened,
          request, and B's answer back to the helper), and none of A's helper's lines or exit reach B's host.
  drop    the helper's connection to the core's request channel is lost with the channel's socket file, while
          the hub runs: the hub makes the channel anew, the helper connects again, and the next request
          reaches the host and its answer the helper.

usage: own_hub_host.py <core library> <proto folder> <stand-in script>
"""
import ctypes
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, poll  # noqa: E402
import network_host  # noqa: E402

INSIDE_RUNS = 4
CLIENT_A, CLIENT_B = 9, 11
# A sanitizer's runtime makes the core several times slower: the bounded waits get longer.
PATIENCE = 4 if os.environ.get("LD_PRELOAD") else 1
LIMIT = 120 * PATIENCE  # what one step may take before it counts as never
RUN_LIMIT = 300 * PATIENCE


class Host(network_host.Host):
    def __init__(self, folder):
        super().__init__(folder)
        self.lock = threading.Lock()
        self.on_request_hook = None

    def on_log(self, level, text, user):
        with self.lock:
            super().on_log(level, text, user)

    def on_request(self, client, kind, user, handler, request, answer):
        result = super().on_request(client, kind, user, handler, request, answer)
        if self.on_request_hook is not None:
            self.on_request_hook(client, kind)
        return result

    def lines(self):
        with self.lock:
            return list(self.logs)




def set_callbacks(core, host, instance):
    core.tavNetSetWSCallbacks(instance, None, *(ctypes.cast(host.callbacks[i], ctypes.c_void_p) for i in (1, 2, 3)))


def ready_helpers(host):
    """The pids of the stand-ins whose control socket is theirs, in the order they took it."""
    return [r["pid"] for r in host.standin() if r.get("event") == "control"]


def control(host, **order):
    """The stand-in's answer to an order, asked until it is "ok" (a channel may not be served yet)."""
    answer = []

    def sent():
        try:
            answer[:] = [host.control(**order)]
        except OSError as error:
            answer[:] = [str(error)]
        return answer[0] == "ok"
    return poll(sent, LIMIT) or answer[0]


def answered(host, client, reply):
    return any(r["client"] == client and bytes.fromhex(r["hex"]) == reply for r in host.received(2))


def inside(core, install, folder, on, expect):
    first, second = Host(folder), Host(folder)
    a, b = ctypes.c_void_p(), ctypes.c_void_p()
    # A's helper outlives the network's end until its stop's grace is over, as a busy helper does: it is
    # terminated, and its exit comes, while B already runs.
    open(os.path.join(folder, "log.stubborn"), "w").close()
    expect("instance A", core.tavCreateInstance(first.record(), install, ctypes.byref(a)) == 0)
    set_callbacks(core, first, a)
    expect("A's network on", core.tavNetSetConfigurationData(a, on, len(on)) == 0)
    if not expect("A's helper ready", poll(lambda: len(ready_helpers(first)) == 1, LIMIT)):
        return
    helper_a = ready_helpers(first)[0]
    expect("A's configuration reaches A's helper", poll(lambda: first.received(12), LIMIT))
    state = {"swapped": False, "created": None, "late": []}

    def swap(client, kind):
        if client != CLIENT_A or state["swapped"]:
            return
        state["swapped"] = True
        core.tavDestroyInstance(a)
        with first.lock:
            first.logs.clear()
        first.events.clear()
        state["created"] = core.tavCreateInstance(second.record(), install, ctypes.byref(b))
        if state["created"] == 0:
            set_callbacks(core, second, b)
            core.tavNetSetConfigurationData(b, on, len(on))

    first.on_request_hook = swap
    expect("A's client registered", control(first, op="register", channel=3, client=CLIENT_A) is True)
    expect("A's client opened", poll(lambda: ("opened", CLIENT_A, 0) in first.events, LIMIT))
    expect("A's request sent", control(first, op="send", channel=3, client=CLIENT_A,
                                       hex=b'{"action":"status"}'.hex()) is True)
    expect("A destroyed and B made inside A's request callback", poll(lambda: state["created"] is not None, LIMIT))
    if not expect(f"instance B ({state['created']})", state["created"] == 0):
        return
    # B's helper is the one whose control socket came last; orders go to it from then on.
    expect("B's helper ready", poll(lambda: [p for p in ready_helpers(first) if p != helper_a], LIMIT))
    started = [r for r in first.standin() if r.get("event") == "start"]
    expect(f"each helper told a hub folder of its own ({[r.get('folder') for r in started]})",
           len({r.get("folder") for r in started}) == len(started))
    reply = b'{"action":"status","acn":"B"}'
    second.answers[0] = reply
    expect("B's client registered", control(second, op="register", channel=3, client=CLIENT_B) is True)
    expect("B's host hears its client come", poll(lambda: ("opened", CLIENT_B, 0) in second.events, LIMIT))
    request = b'{"action":"status","deviceID":"B"}'
    expect("B's request sent", control(second, op="send", channel=3, client=CLIENT_B, hex=request.hex()) is True)
    expect("B's host hears its own client's request",
           poll(lambda: ("request", CLIENT_B, 0, request) in second.events, LIMIT))
    expect("B's answer reaches B's helper", poll(lambda: answered(second, CLIENT_B, reply), LIMIT))
    expect("A's helper gone", poll(lambda: helper_a not in network_host.own_children(), LIMIT))
    strays = [line for line in second.lines() if str(helper_a) in line or "channel 3" in line]
    expect(f"B's host hears nothing of A's helper ({strays[:3]})", not strays)
    core.tavDestroyInstance(b)
    with first.lock:
        late = list(first.logs) + [str(e) for e in first.events]
    expect(f"A's host hears nothing after A's destruction returned ({late[:3]})", not late)


def drop(core, install, folder, on, expect):
    host = Host(folder)
    instance = ctypes.c_void_p()
    expect("instance", core.tavCreateInstance(host.record(), install, ctypes.byref(instance)) == 0)
    set_callbacks(core, host, instance)
    expect("network on", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("helper ready", poll(lambda: ready_helpers(host), LIMIT))
    reply = b'{"action":"status","acn":"ok"}'
    host.answers[0] = reply
    expect("client registered", control(host, op="register", channel=3, client=CLIENT_A) is True)
    expect("client opened", poll(lambda: ("opened", CLIENT_A, 0) in host.events, LIMIT))
    for turn in ("before", "after"):
        if turn == "after":
            expect("connection dropped", control(host, op="drop", channel=3) is True)
        request = f'{{"action":"status","deviceID":"{turn}"}}'.encode()
        # After the drop the stand-in's send fails until the hub serves the channel under its name again.
        expect(f"request {turn} the drop sent", control(host, op="send", channel=3, client=CLIENT_A,
                                                        hex=request.hex()) is True)
        expect(f"the host hears the request {turn} the drop",
               poll(lambda: ("request", CLIENT_A, 0, request) in host.events, LIMIT))
        answers = 1 if turn == "before" else 2
        expect(f"its answer reaches the helper {turn} the drop",
               poll(lambda: len([r for r in host.received(2) if r["client"] == CLIENT_A and
                                 bytes.fromhex(r["hex"]) == reply]) == answers, LIMIT))
    core.tavDestroyInstance(instance)


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    case = os.environ["TAV_OWN_HUB_CASE"]
    sanitizer.drop_preload()  # for protoc, not for this interpreter
    core = ctypes.CDLL(library)
    network_host.declare_lifecycle(core)
    network_host.allocate = core.tavDataTransferAlloc
    checks = Checks(echo="FAIL:")
    on = network_host.protoc(proto_dir, "encode", "bh.data.TavApiNetworkConfiguration", b"enable_network: true")
    install = os.path.dirname(library).encode()
    (inside if case == "inside" else drop)(core, install, folder, on, checks.expect)
    return checks.report()


def outer():
    runs = [(f"inside {run}", {"TAV_OWN_HUB_CASE": "inside"}) for run in range(INSIDE_RUNS)]
    return network_host.outer_runs(os.path.abspath(__file__), "oh", RUN_LIMIT, runs + [("drop", {"TAV_OWN_HUB_CASE": "drop"})])


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
