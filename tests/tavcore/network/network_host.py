"""A host written in Python drives the network exports of libTavCore.so against the network helper's
stand-in, which the core starts beside the host executable: this interpreter copied into a folder of
its own, the stand-in beside it under the helper's name, a hub folder of its own.

usage: network_host.py <core library> <proto folder> <stand-in script>
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks, poll  # noqa: E402
from pyhost.records import read_records  # noqa: E402
from pyhost import scratch  # noqa: E402

HELPER_NAME = "Tavimo Helper - Network.exe"
CREATE_INFO_SIZE = 312
LOG = 48
ALL_CLIENTS = (1 << 64) - 1


def outer(script=None, prefix="nh", timeout=400, **env):
    """Runs `script` (this one by default) with --inner in the helper's folder, a new one under /tmp named
    from `prefix`, for at most `timeout` seconds; `env` joins the environment it gets."""
    library, proto_dir, standin = (os.path.abspath(a) for a in sys.argv[1:4])
    folder = scratch.folder(prefix=prefix, dir="/tmp")
    try:
        hub = os.path.join(folder, "hub")
        os.mkdir(hub, 0o700)
        shutil.copy("/usr/bin/python3", os.path.join(folder, "python3"))
        helper = os.path.join(folder, HELPER_NAME)
        shutil.copy(standin, helper)
        os.chmod(helper, stat.S_IRWXU)
        env = dict(os.environ, TAV_HUB_DIR=hub, TAV_STANDIN_LOG=os.path.join(folder, "log"),
                   TAV_STANDIN_CONTROL=os.path.join(folder, "ctl"), **env)
        return subprocess.run([os.path.join(folder, "python3"), script or os.path.abspath(__file__), "--inner", library,
                               proto_dir, folder], env=env, timeout=timeout).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def declare_lifecycle(core):
    """The argument types of the exports a network host creates, configures and destroys an instance with."""
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavNetSetWSCallbacks.argtypes = [ctypes.c_void_p] * 5
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavDataTransferAlloc.restype = ctypes.c_void_p
    core.tavDataTransferAlloc.argtypes = [ctypes.c_uint32]


def outer_runs(script, prefix, timeout, runs):
    """Each of `runs` ((name, environment)) as an `outer` run of its own, under `timeout` seconds each:
    a hang or a crash of one is seen as such. Prints each outcome and gives the exit status."""
    failures = []
    for name, env in runs:
        try:
            code = outer(script, prefix, timeout=timeout, **env)
        except subprocess.TimeoutExpired:
            code = "a hang"
        print(f"{name}: {code}", flush=True)
        if code != 0:
            failures.append(f"{name}: ended with {code}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


class TavDataOut(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_uint64)]


class ClientRequest(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_uint64), ("flag", ctypes.c_int32)]


class ClientAnswer(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_uint64), ("extra", ctypes.c_uint64)]


LogFn = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)
LinkFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
OpenedFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
ClosedFn = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
RequestFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                             ctypes.POINTER(ClientRequest), ctypes.POINTER(ClientAnswer))
allocate = None  # the core's tavDataTransferAlloc: the core frees what the host hands it with its own free


def malloc_bytes(data):
    buffer = allocate(max(1, len(data)))
    ctypes.memmove(buffer, data, len(data))
    return buffer


class Host:
    def __init__(self, folder):
        self.folder = folder
        self.events = []
        self.logs = []
        self.stamps = []  # when each log line came
        self.answers = {}  # kind -> bytes the host answers with
        self.callbacks = [LogFn(self.on_log), OpenedFn(self.on_opened), ClosedFn(self.on_closed),
                          RequestFn(self.on_request)]

    def on_log(self, level, text, user):
        self.logs.append(text.decode(errors="replace"))
        self.stamps.append(time.monotonic())

    def on_opened(self, client, user, kind, context):
        self.events.append(("opened", client, kind))

    def on_closed(self, client, kind, user, context):
        self.events.append(("closed", client, kind))

    def on_request(self, client, kind, user, handler, request, answer):
        data = ctypes.string_at(request.contents.data, request.contents.size)
        self.events.append(("request", client, kind, data))
        reply = self.answers.get(kind)
        if reply is None:
            return 0
        answer.contents.data = malloc_bytes(reply)
        answer.contents.size = len(reply)
        return 1

    def record(self):
        info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
        ctypes.c_void_p.from_buffer(info, LOG).value = ctypes.cast(self.callbacks[0], ctypes.c_void_p).value
        return info

    def standin(self):
        return standin_log(self.folder)

    def wait(self, test, limit=30.0):
        return poll(test, limit)

    def received(self, channel):
        return [r for r in self.standin() if r.get("event") == "recv" and r["channel"] == channel]

    def starts(self):
        return [r for r in self.standin() if r.get("event") == "ready"]

    def network_apps(self):
        """The network-app records the core logged for analytics, as (record text)."""
        return [line for line in self.logs if line.startswith("Analytic Event:") and "network_app" in line]

    def control(self, timeout=10, **order):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(os.path.join(self.folder, "ctl"))
            s.sendall((json.dumps(order) + "\n").encode())
            return s.makefile().readline().strip()


def standin_log(folder):
    """The records the stand-in has logged in the folder. A last line without its end is a record the
    stand-in is still writing (a long answer's hex goes out in more than one write): the next read has it."""
    return read_records(os.path.join(folder, "log"))


def hub_errors(logs):
    """The hub's lines for a write to a channel nobody serves."""
    return [line for line in logs if "Failed to connect to pipe for channel" in line or
            "Unable to find or create endpoint" in line]


def protoc(proto_dir, mode, message, data):
    return subprocess.run(["protoc", "-I", proto_dir, f"--{mode}={message}", "tavApi.proto", "messages.proto",
                           "tavCore.proto"],
                          input=data, capture_output=True, check=True).stdout


def own_children():
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    text = f.read()
            except OSError:
                continue
            fields = text[text.rfind(")") + 2:].split()
            if int(fields[1]) == os.getpid():
                found.append(int(entry))
    return found


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    sanitizer.drop_preload()  # for the tools this script runs, not for this interpreter
    core = ctypes.CDLL(library)
    global allocate
    allocate = core.tavDataTransferAlloc
    allocate.restype = ctypes.c_void_p
    allocate.argtypes = [ctypes.c_uint32]
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavNetSetWSCallbacks.argtypes = [ctypes.c_void_p] * 5
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavNetSetNetworkMessageData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavNetWSSendClient.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.POINTER(TavDataOut)]
    core.tavNetSendNetworkAPIMessage.argtypes = [ctypes.c_void_p, ctypes.POINTER(TavDataOut)]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    for name in ("tavNetStartListener", "tavNetWSCloseClient", "tavNetStopListener", "tavResiSetPreserveFiles"):
        getattr(core, name).argtypes = [ctypes.c_void_p]

    checks = Checks(echo="FAIL:")
    failures, expect = checks.failures, checks.expect

    host = Host(folder)
    instance = ctypes.c_void_p()
    expect("create", core.tavCreateInstance(host.record(), os.path.dirname(library).encode(),
                                            ctypes.byref(instance)) == 0)
    for name in ("tavNetStartListener", "tavNetWSCloseClient", "tavResiSetPreserveFiles"):
        expect(f"{name} 0", getattr(core, name)(instance) == 0)
        expect(f"{name} -1", getattr(core, name)(None) == -1)
    core.tavNetSetWSCallbacks(instance, None, ctypes.cast(host.callbacks[1], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[2], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[3], ctypes.c_void_p))

    on = protoc(proto_dir, "encode", "bh.data.TavApiNetworkConfiguration",
                b'enable_network: true network_name: "hall" stage_password: "secret"')
    off = protoc(proto_dir, "encode", "bh.data.TavApiNetworkConfiguration", b'network_name: "hall"')

    # Enabling starts the helper once; its configuration channel gets the completed configuration.
    expect("set configuration", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("helper started", host.wait(lambda: len(host.starts()) == 1))
    expect("configuration on 12", host.wait(lambda: host.received(12)))
    sent = bytes.fromhex(host.received(12)[0]["hex"]) if host.received(12) else b""
    expect(f"ends 7A 00: {sent.hex()}", sent.endswith(b"\x7a\x00"))
    decoded = protoc(proto_dir, "decode", "bh.data.TavApiNetworkConfiguration", sent).decode()
    expect(f"decoded {decoded}", "enable_network: true" in decoded and "airplay {" in decoded)
    start = host.starts()[0] if host.starts() else {}
    first = [r for r in host.standin() if r.get("event") == "start"][0]
    expect("back-trace entry", first.get("backtrace") == "full")
    expect("no arguments", first.get("argv") == [])
    expect("network api and messages opened",
           host.wait(lambda: ("opened", 6, 3) in host.events and ("opened", 4, 2) in host.events))
    # The helper serves its channels a moment after it starts: what the core has for 6 and 12 waits for
    # them, with nothing logged for the wait.
    expect(f"no error for channels not yet served ({hub_errors(host.logs)})", not hub_errors(host.logs))
    expect("a second enabling starts nothing", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)

    # Remote clients on 3, answers on 2. An authentication the host accepts with true records nothing.
    host.answers[0] = b'{"action":"authenticate","authenticated":true}'
    expect("register 10", host.control(op="register", channel=3, client=10) == "ok")
    host.control(op="send", channel=3, client=10, hex=b'{"action":"authenticate","deviceID":"T"}'.hex())
    expect("answer to 10", host.wait(lambda: any(r["client"] == 10 for r in host.received(2))))
    host.answers[0] = b'{"action":"authenticate","authenticated":1}'
    expect("register", host.control(op="register", channel=3, client=9) == "ok")
    expect("client opened", host.wait(lambda: ("opened", 9, 0) in host.events))
    request = b'{"action":"authenticate","deviceID":"A"}'
    host.control(op="send", channel=3, client=9, hex=request.hex())
    expect("request to host", host.wait(lambda: ("request", 9, 0, request) in host.events))
    expect("answer on 2", host.wait(lambda: any(r["client"] == 9 and bytes.fromhex(r["hex"]) == host.answers[0]
                                                for r in host.received(2))))
    # Recorded for analytics: the remote app (1) with the device the latest request named.
    expect("remote app recorded", host.wait(lambda: any('"A"' in line for line in host.network_apps())))
    expect("no record for true", not any('"T"' in line for line in host.network_apps()))
    unsolicited = b'{"action":"ping"}'
    record = TavDataOut(malloc_bytes(unsolicited), len(unsolicited))
    expect("ws send", core.tavNetWSSendClient(instance, 9, ctypes.byref(record)) == 0)
    expect("unsolicited on 2", host.wait(lambda: any(bytes.fromhex(r["hex"]) == unsolicited for r in host.received(2))))
    host.control(op="unregister", channel=3, client=9)
    expect("client closed", host.wait(lambda: ("closed", 9, 0) in host.events))

    # The network API: every message to the host, its answer back on 10; the host's own on 10 too.
    host.answers[3] = b"\x22\x00"
    host.control(op="send", channel=11, client=5, hex="ff00ff")
    expect("api request", host.wait(lambda: ("request", 5, 3, b"\xff\x00\xff") in host.events))
    expect("api answer on 10", host.wait(lambda: any(r["client"] == 5 and r["hex"] == "2200" for r in host.received(10))))
    message = b"\x22\x02\x0a\x00"
    record = TavDataOut(malloc_bytes(message), len(message))
    expect("api send", core.tavNetSendNetworkAPIMessage(instance, ctypes.byref(record)) == 0)
    expect("api message on 10", host.wait(lambda: any(r["client"] == 0 and r["hex"] == message.hex()
                                                      for r in host.received(10))))

    # Stage clients on 5: the stage password the host configures lets one in and records the stage app (2).
    class ServiceConfig(ctypes.Structure):
        _fields_ = [("reserved", ctypes.c_void_p), ("name", ctypes.c_char_p)]
    core.tavNetSetServiceConfig.argtypes = [ctypes.c_void_p, ctypes.POINTER(ServiceConfig)]
    expect("stage password", core.tavNetSetServiceConfig(instance, ctypes.byref(ServiceConfig(None, b"secret"))) == 0)
    expect("stage client", host.control(op="register", channel=5, client=8) == "ok")
    host.control(op="send", channel=5, client=8, hex=b'{"acn":"ath","pwd":"wrong","deviceID":"W"}'.hex())
    host.control(op="send", channel=5, client=8, hex=b'{"acn":"ath","pwd":"secret","ptl":610,"deviceID":"S"}'.hex())
    expect("stage app recorded", host.wait(lambda: any('"S"' in line for line in host.network_apps())))
    expect("no record for a wrong password", not any('"W"' in line for line in host.network_apps()))
    expect("stage answer on 4", host.wait(lambda: any(r["client"] == 8 for r in host.received(4))))
    host.control(op="unregister", channel=5, client=8)

    # Bad input on the network API channel: bytes that are no message, at the hub's size limit and one
    # over it, on connections of their own; later traffic passes.
    limit = (64 << 20) - 24  # the hub's 64 MiB less its header
    host.answers[3] = None
    expect("largest message", host.control(op="send", channel=11, client=6, hex="7b", repeat=limit, fresh=True,
                                              timeout=90)
           == "ok")
    expect("largest message to the host", host.wait(lambda: any(e[0] == "request" and e[1] == 6 and len(e[3]) == limit
                                                                 for e in host.events), limit=60.0))
    expect("one over the limit", host.control(op="send", channel=11, client=6, hex="7b", repeat=limit + 1,
                                              fresh=True, timeout=90) == "ok")
    expect("over the limit logged", host.wait(lambda: any("Invalid message length 67108865 on channel 11" in line
                                                          for line in host.logs)))
    expect("not passed on", sum(1 for e in host.events if e[0] == "request" and e[1] == 6) == 1)
    host.events[:] = [e for e in host.events if not (e[0] == "request" and e[1] == 6)]  # 64 MiB held no longer
    host.control(op="raw", channel=11, hex="ff" * 64, fresh=True)
    host.answers[3] = b"\x22\x00"
    host.control(op="send", channel=11, client=5, hex="0a00")
    expect("api traffic after bad input", host.wait(lambda: ("request", 5, 3, b"\x0a\x00") in host.events))

    # Link exports: the host binds the registration by its decorated name; the first function stays.
    register_link = getattr(core, "_Z23tavLinkRegisterCallbackP15TavCoreInstancePvPFvS1_iP10TavDataOutS1_E")
    register_link.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    core.tavLinkAction.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    link_calls = []
    link_functions = [LinkFn(lambda *a: link_calls.append(a)), LinkFn(lambda *a: link_calls.append(a))]
    expect("link action before registration", core.tavLinkAction(instance, b"x", 1) == -1)
    expect("link register", register_link(instance, None, ctypes.cast(link_functions[0], ctypes.c_void_p)) == 0)
    expect("link register again", register_link(instance, None, ctypes.cast(link_functions[1], ctypes.c_void_p)) == 1)
    expect("link register null instance", register_link(None, None, ctypes.cast(link_functions[1], ctypes.c_void_p))
           == -1)
    for data, length, result in ((b"x", 1, 0), (b"x", 0, -1), (b"x", -1, -1), (None, 5, -1)):
        expect(f"link action {data} {length}", core.tavLinkAction(instance, data, length) == result)
    expect("link action null instance", core.tavLinkAction(None, b"x", 1) == -1)
    expect("link function not called", not link_calls)
    # The listener's stop ends the engine's network clock sync; without an engine it only answers.
    expect("stop listener", core.tavNetStopListener(instance) == 0)
    expect("stop listener null instance", core.tavNetStopListener(None) == -1)

    # Messages: the visible list on 6; show requests from 7 as client 4 of kind 2.
    document = protoc(proto_dir, "encode", "bh.data.MessageDocument",
                      b'messages { uuid { string: "m1" } title: "Doors" visible_on_network: true '
                      b'tokens { uuid { string: "t1" } timer { name: "Count" } } '
                      b'token_values { token_id { string: "t1" } timer { configuration { countdown { duration: 300 } } } } } '
                      b'messages { title: "Hidden" }')
    expect("message data", core.tavNetSetNetworkMessageData(instance, document, len(document)) == 0)
    listed = b'[{"id":"m1","name":"Doors","fields":[{"id":"t1","type":"timer","name":"Count","value":"0:05:00"}]}]'
    expect("list on 6", host.wait(lambda: any(r["client"] == 6 and bytes.fromhex(r["hex"]) == listed
                                              for r in host.received(6))))
    # Channels the helper makes anew get what the core last sent on them.
    configurations = len(host.received(12))
    expect("reopen 6 and 12", host.control(op="reopen", channel=6) == "ok" and
           host.control(op="reopen", channel=12) == "ok")
    expect("list on 6 again", host.wait(lambda: len([r for r in host.received(6) if bytes.fromhex(r["hex"]) == listed])
                                        == 2))
    expect("configuration on 12 again", host.wait(lambda: len(host.received(12)) > configurations and
                                                  host.received(12)[-1]["hex"] == sent.hex()))
    host.control(op="send", channel=7, client=77, hex=b"{".hex())
    host.control(op="send", channel=7, client=77, hex=b'{"id":"m1"}'.hex())
    envelope = b'{"action":"show","message":{"id":"m1"}}'
    expect("show request", host.wait(lambda: ("request", 4, 2, envelope) in host.events))
    expect("broken request dropped", not any(e[0] == "request" and e[1] == 4 and e[3] != envelope for e in host.events))
    # Garbage framing on a channel of the core: the connection goes, later traffic still arrives.
    host.control(op="raw", channel=3, hex="05000000" + "00" * 40)
    host.control(op="send", channel=7, client=1, hex=b'"again"'.hex())
    expect("traffic after garbage", host.wait(lambda: ("request", 4, 2, b'{"action":"show","message":"again"}')
                                              in host.events))

    # A helper killed from outside comes back: every client is gone, then the endpoints open again.
    pid = host.starts()[-1]["pid"] if host.starts() else 0
    before = len(host.events)
    logs_before_kill = list(host.logs)
    os.kill(pid, signal.SIGKILL)
    expect("all clients closed", host.wait(lambda: ("closed", ALL_CLIENTS, 2147483647) in host.events[before:]))
    expect("restarted", host.wait(lambda: len(host.starts()) == 2))
    expect("opened again", host.wait(lambda: ("opened", 6, 3) in host.events[before:]))
    expect("configuration again", host.wait(lambda: len(host.received(12)) >= 3))
    expect("the list on 6 after the restart", host.wait(lambda: len([
        r for r in host.received(6) if bytes.fromhex(r["hex"]) == listed]) == 3))
    restarted_logs = host.logs[len(logs_before_kill):]
    expect(f"no error for the restarted helper's channels ({hub_errors(restarted_logs)})",
           not hub_errors(restarted_logs))

    # Disabling stops it: the configuration tells it, and it leaves by itself.
    expect("disable", core.tavNetSetConfigurationData(instance, off, len(off)) == 0)
    expect("stopping logged", host.wait(lambda: "Stopping Razevur Ozuza process" in host.logs))
    last = host.starts()[-1]["pid"] if host.starts() else 0
    expect("stand-in gone", host.wait(lambda: not os.path.exists(f"/proc/{last}")))

    # Five crashes at start leave it down until the next enabling.
    open(os.path.join(folder, "log.crash"), "w").close()
    expect("enable crashing", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("gave up", host.wait(lambda: any("Process crashed 5 times on startup, aborting restart" in l
                                            for l in host.logs), limit=120.0))
    crashes = len([r for r in host.standin() if r.get("event") == "start"]) - len(host.starts())
    expect(f"five crashed starts ({crashes})", crashes == 5)
    os.unlink(os.path.join(folder, "log.crash"))
    expect("enable again", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("started again", host.wait(lambda: len(host.starts()) == 3))

    # Screen mirroring alone keeps the helper: a Beamway input added while the network is off starts it, and
    # the configuration it gets carries the input.
    expect("disable again", core.tavNetSetConfigurationData(instance, off, len(off)) == 0)
    last = host.starts()[-1]["pid"] if host.starts() else 0
    expect("stand-in gone again", host.wait(lambda: not os.path.exists(f"/proc/{last}")))
    workspace = protoc(proto_dir, "encode", "bh.data.SendData",
                       b'workspace { videoInputs { video_input_device { type: TYPE_BEAMWAY unique_id: "bw-1" '
                       b'beamway { service_name: "Chapel" password_enabled: true } } } }')
    expect("beamway input", core.tavSendData(instance, workspace, len(workspace)) == 0)
    expect("started by the input", host.wait(lambda: len(host.starts()) == 4))
    expect("configuration on 12 with the input", host.wait(lambda: any(
        b"Chapel" in bytes.fromhex(r["hex"]) for r in host.received(12))))
    mirrored = [bytes.fromhex(r["hex"]) for r in host.received(12) if b"Chapel" in bytes.fromhex(r["hex"])]
    decoded = protoc(proto_dir, "decode", "bh.data.TavApiNetworkConfiguration", mirrored[-1]).decode() if mirrored else ""
    expect(f"airplay filled, network off: {decoded}",
           "enable_network" not in decoded and 'service_name: "Chapel"' in decoded and 'uuid: "bw-1"' in decoded
           and "password_enabled: true" in decoded)

    core.tavDestroyInstance(instance)
    final = host.starts()[-1]["pid"] if host.starts() else 0
    expect("nothing left", host.wait(lambda: not os.path.exists(f"/proc/{final}") and not own_children()))
    expect("no secret logged", not any("secret" in line for line in host.logs))
    for failure in failures:
        print("FAIL:", failure)
    if failures:  # what the core and the stand-in said, for a failure seen only on a loaded machine
        told = ["%.2f %s" % line for line in zip(host.stamps[-80:], host.logs[-80:])]
        print("\n".join(["core log:"] + told + ["stand-in:"] + [json.dumps(r) for r in host.standin()[-40:]]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
