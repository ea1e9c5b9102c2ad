"""Two host processes in one link group on this machine (link_peer.py), each with its own folder, hub folder and
network helper stand-in spawned by its engine; the stand-ins relay the link messages to each other over TCP on
127.0.0.1 and name each other's engine in a group update. The engines' clock synchronisation runs on
127.0.0.2 and 127.0.0.3, on a port free now.

- The clocks sync: render time plus offset agrees between the engines.
- A slide cue triggered from a playlist on the first is prerolled on the second (its host asked by request 20),
  answered and activated: the first frames each audience output presents with it are equal pixel for pixel,
  and neither shows it before the agreed moment of the common clock (render time plus offset; the gap
  between the two is printed).
- A prop and a message (two steps), a timer start, a macro, a clear and a look reach the second engine.
- The second host answering slower than the first waits, twenty times: the first goes on air without it, the
  second shows the slide once its preroll is done, and each host's log tells of the late member.
- The second host killed while its stand-in holds a preroll order: the first activates after its one-second
  wait, keeps serving triggers, and its host gets the stand-in's member_status_change (DISCONNECTED) as the
  stand-in sent it; nothing of the killed host is left.
- The second started again with the same addresses rejoins: the first's stand-in connects to it again, the
  first's host hears the member connected, the clocks agree and a linked slide shows on both.

usage: linked_hosts.py <manual clock core library> <the core's install folder> <proto folder> <stand-in script>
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
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# A sanitizer's runtime, read before pyhost.core takes it out of this process's environment: each peer loads the
# instrumented core into a new interpreter, which needs the runtime preloaded.
PRELOAD = {"LD_PRELOAD": os.environ["LD_PRELOAD"]} if os.environ.get("LD_PRELOAD") else {}
sys.path.insert(0, HERE)
from network_host import HELPER_NAME, standin_log  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost import scratch  # noqa: E402
# The default virtual monitor's interface path: the audience output's render id.
MONITOR = "\\\\?\\DISPLAY#TAV0001#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"
SCREEN = "7b3c0d2e-4f5a-4b6c-8d7e-000000000001"
FRAME = 1 / 60  # s: the virtual monitor's refresh period
PR_SET_CHILD_SUBREAPER = 36
PATIENCE = 60.0  # s: real time a step may take on a loaded machine


def free_port(kind, addresses):
    """A port the kernel finds free on the first address that is free on the others too."""
    while True:
        with socket.socket(socket.AF_INET, kind) as first:
            first.bind((addresses[0], 0))
            port = first.getsockname()[1]
            try:
                for address in addresses[1:]:
                    with socket.socket(socket.AF_INET, kind) as other:
                        other.bind((address, port))
                return port
            except OSError:
                continue


class PeerProcess:
    """A link_peer.py process: orders in, answers out."""

    def __init__(self, name, root, library, install, proto_dir, standin, env, prefix=()):
        self.name = name
        self.env, self.prefix = env, prefix  # what a peer started again in its place is given
        self.folder = os.path.join(root, name)
        hub = os.path.join(self.folder, "hub")
        os.makedirs(hub, 0o700)
        os.chmod(hub, 0o700)
        shutil.copy("/usr/bin/python3", os.path.join(self.folder, "python3"))
        helper = os.path.join(self.folder, HELPER_NAME)
        shutil.copy(standin, helper)
        os.chmod(helper, stat.S_IRWXU)
        env = dict(os.environ, TAV_HUB_DIR=hub, TAV_STANDIN_LOG=os.path.join(self.folder, "log"),
                   TAV_STANDIN_CONTROL=os.path.join(self.folder, "ctl"), **PRELOAD, **env)
        # A prefix such as ["taskset", "-c", "0,1"] runs the host, its engine and its helper on chosen cores.
        self.process = subprocess.Popen([*prefix, os.path.join(self.folder, "python3"), os.path.join(HERE, "link_peer.py"),
                                         library, install, proto_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True, cwd=self.folder)
        self.lines = []
        self.answers = []
        self.arrived = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.arrived:
                if line.startswith("@peer "):
                    self.answers.append(json.loads(line[6:]))
                else:
                    self.lines.append(line.rstrip())
                self.arrived.notify_all()
        with self.arrived:
            self.answers.append(None)  # the process ended
            self.arrived.notify_all()

    def order(self, op, limit=PATIENCE, **fields):
        with self.arrived:
            before = len(self.answers)
        try:
            self.process.stdin.write(json.dumps(dict(op=op, **fields)) + "\n")
            self.process.stdin.flush()
        except OSError:
            return None
        with self.arrived:
            self.arrived.wait_for(lambda: len(self.answers) > before, limit)
            return self.answers[before] if len(self.answers) > before else None

    def status(self):
        return self.order("status") or {}

    def wait(self, test, limit=PATIENCE):
        """Asks for the status until test(status) holds; the last status, or None."""
        deadline = time.monotonic() + limit
        while True:
            status = self.status()
            if status and test(status):
                return status
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def standin(self):
        return standin_log(self.folder)

    def control(self, **order):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(os.path.join(self.folder, "ctl"))
            s.sendall((json.dumps(order) + "\n").encode())
            return s.makefile().readline().strip()


def main():
    library, install, proto_dir, standin = (os.path.abspath(a) for a in sys.argv[1:5])
    sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
    from pyhost.core import load_schema  # noqa: E402
    load_schema(proto_dir)
    import tavCore_pb2  # noqa: E402
    import tavApi_pb2  # noqa: E402
    import cue_pb2  # noqa: E402
    sys.path.insert(0, os.path.join(HERE, "..", "triggering", "engine"))
    from action_host import Show, rectangle, timer_action, prop_action, message_action  # noqa: E402
    show = Show("7b3c0d2e-4f5a-4b6c-8d7e-0000000000")

    checks = Checks(echo="FAIL:")
    failures, expect = checks.failures, checks.expect

    # A subreaper: the killed host's helper comes here to be reaped.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    root = scratch.folder(prefix="lk", dir="/tmp")
    peers = []
    try:
        sync_port = start_linked_pair(peers, root, (library, install, proto_dir, standin), expect)
        if sync_port is None:
            return report(failures, peers)
        first, second = peers
        linked_slide(first, second, show, tavCore_pb2, cue_pb2, rectangle, expect)
        linked_actions(first, second, show, tavCore_pb2, cue_pb2, expect, (timer_action, prop_action, message_action))
        late_member(first, second, tavCore_pb2, cue_pb2, rectangle, expect)
        killed_mid_trigger(first, second, sync_port, tavCore_pb2, tavApi_pb2, cue_pb2, rectangle, expect)
        rejoined(peers, root, (library, install, proto_dir, standin), sync_port, tavCore_pb2, tavApi_pb2, cue_pb2,
                 rectangle, expect)
        # The first ends cleanly: under a sanitizer a report makes its exit code other than 0.
        exited = first.order("exit", limit=PATIENCE)
        try:
            code = first.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            code = None
        expect(f"the first host exits cleanly ({exited}, exit code {code})", exited and code == 0)
        return report(failures, peers)
    finally:
        end_peers(peers, root)


def end_peers(peers, root):
    """Ends every peer still running (killed when it does not exit) and removes their folders."""
    for peer in peers:
        if peer.process.poll() is None:
            peer.order("exit", limit=60)
        try:
            peer.process.wait(60)
        except subprocess.TimeoutExpired:
            peer.process.kill()
    shutil.rmtree(root, ignore_errors=True)


def start_linked_pair(peers, root, paths, expect, prefixes=((), ())):
    """Starts the two linked peers into `peers` (first, second), each with its audience output, links them and
    waits for their clocks to agree; the clock-sync port, or None when a peer did not start."""
    library, install, proto_dir, standin = paths
    relay = [free_port(socket.SOCK_STREAM, ["127.0.0.1"]) for _ in range(2)]
    while relay[1] == relay[0]:
        relay[1] = free_port(socket.SOCK_STREAM, ["127.0.0.1"])
    sync_port = free_port(socket.SOCK_DGRAM, ["127.0.0.2", "127.0.0.3"])
    for (name, mine, other, address, member), prefix in zip((("first", 0, 1, "127.0.0.2", "127.0.0.3"),
                                                             ("second", 1, 0, "127.0.0.3", "127.0.0.2")), prefixes):
        env = {"TAV_CLOCK_SYNC_ADDRESSES": address,
               "TAV_STANDIN_RELAY": json.dumps({"listen": relay[mine], "peer": relay[other], "member": member})}
        peers.append(PeerProcess(name, root, library, install, proto_dir, standin, env, prefix))
    for peer in peers:
        started = peer.order("start", limit=120, screen=SCREEN, output=MONITOR)
        if not expect(f"{peer.name} started: {started}", started and started.get("ok")):
            return None
    for peer in peers:
        expect(f"{peer.name} linked", (peer.order("network", port=sync_port) or {}).get("ok"))
    expect("the clocks agree", clocks_agree(*peers))
    return sync_port


def clocks_agree(first, second):
    """One engine's render time and offset against the other's, read one after the other, until they agree."""
    def common(peer):
        reading = peer.order("offset") or {}
        return reading.get("render_time", 0) * 1e9 + reading.get("offset", 0), reading

    def agree():
        a, first_reading = common(first)
        b, second_reading = common(second)
        c, _ = common(first)
        # b was read between the two readings of the first: on the common clock it lies between them.
        return (a - 2 * FRAME * 1e9 <= b <= c + 2 * FRAME * 1e9 and
                (first_reading.get("offset") or second_reading.get("offset")))
    # One agreeing reading is the sign; a later one can miss when a slow engine's last render time is frames
    # old (under a sanitizer), so the loop's verdict is the one kept.
    deadline = time.monotonic() + PATIENCE
    agreed = agree()
    while not agreed and time.monotonic() < deadline:
        time.sleep(0.1)
        agreed = agree()
    return agreed


def slide_cue(cue_pb2, rectangle, number, rgb):
    """A cue of one presentation slide filled with the colour."""
    cue = cue_pb2.Cue()
    cue.uuid.string = "7b3c0d2e-4f5a-4b6c-8d7e-00000000%04x" % (0x100 + number)
    action = cue.actions.add()
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PRESENTATION_SLIDE
    slide = action.slide.presentation.base_slide
    slide.uuid.string = "7b3c0d2e-4f5a-4b6c-8d7e-00000000%04x" % (0x200 + number)
    slide.size.width, slide.size.height = 1920, 1080
    rectangle(slide.elements.add().element, "7b3c0d2e-4f5a-4b6c-8d7e-00000000%04x" % (0x300 + number),
              0, 0, 1920, 1080, tuple(c / 255 for c in rgb))
    return cue


def from_playlist(tavCore_pb2, *path):
    """Trigger options of a playlist item at the index path."""
    options = tavCore_pb2.TriggerOptions()
    options.trigger_source.playlist_location.SetInParent()
    for index in path:
        options.network_identifier.identifiers.add().index = index
    return options


def named(tavCore_pb2, name):
    options = tavCore_pb2.TriggerOptions()
    options.network_identifier.identifiers.add().name = name
    return options


def op_states(status, handle):
    return [h[2] for h in status.get("heard", []) if h[0] == "op" and h[1] == handle]


def trigger_linked_slide(first, second, tavCore_pb2, cue_pb2, rectangle, number, rgb, watch, index):
    """A slide cue of the colour triggered on the first as item `index` of its first playlist, the second's host
    answering its request for the item with it; both watch for the colour as `watch`. The first's answer."""
    cue = slide_cue(cue_pb2, rectangle, number, rgb)
    item = tavCore_pb2.NetworkTriggerDataItem()
    item.cue.CopyFrom(cue)
    item.trigger_options.trigger_source.playlist_location.SetInParent()
    second.order("answer", type=7, item=item.SerializeToString().hex())
    for peer in (first, second):
        peer.order("watch", name=watch, x=960, y=540, rgb=list(rgb))
    return first.order("trigger", cue=cue.SerializeToString().hex(),
                       options=from_playlist(tavCore_pb2, 0, index).SerializeToString().hex())


def linked_slide(first, second, show, tavCore_pb2, cue_pb2, rectangle, expect):
    rgb = (200, 40, 90)
    triggered = trigger_linked_slide(first, second, tavCore_pb2, cue_pb2, rectangle, 1, rgb, "slide", 4)
    if not expect(f"slide triggered {triggered}", triggered and triggered.get("ok")):
        return
    asked = second.wait(lambda s: any(kind == 7 for kind, _ in s["async"]))
    expect("the second host asked for the playlist item (request 20)", asked is not None)
    if asked:
        identifiers = [bytes.fromhex(i) for kind, i in asked["async"] if kind == 7]
        expected = tavCore_pb2.NetworkIdentifier()
        for index in (0, 4):
            expected.identifiers.add().index = index
        expect(f"by its index path {identifiers}", identifiers[:1] == [expected.SerializeToString()])
    expect("active on the first", first.wait(lambda s: 2 in op_states(s, triggered["handle"])) is not None)
    shown = [peer.wait(lambda s: "slide" in s["watched"]) for peer in (first, second)]
    if not expect("both outputs showed the slide: " + ", ".join(
            f"{p.name} presented {p.status().get('presents')} {p.status().get('titles')}, middle {p.status().get('middle')}"
            for p in (first, second)), all(shown)):
        return
    a, b = (s["watched"]["slide"] for s in shown)
    if not expect(f"the same picture ({a['sha']} {b['sha']})", a["sha"] == b["sha"]):
        with open(a["file"], "rb") as f, open(b["file"], "rb") as g:
            one, two = f.read(), g.read()
        print("pixels that differ:", sum(1 for x, y in zip(one, two) if x != y) // 1, flush=True)
    # The agreed moment: the render time of the activation the first sent, read from its stand-in's relay.
    import tavApi_pb2  # noqa: E402
    agreed = [m.action.two_step_trigger.render_time for m in relayed(first, tavApi_pb2)
              if m.action.two_step_trigger.operation == m.action.two_step_trigger.OPERATION_ACTIVATE]
    if not expect(f"one activation relayed {agreed}", len(agreed) == 1):
        return
    moments = [w["render_time"] * 1e9 + w["offset"] for w in (a, b)]
    told = (f"agreed {agreed[0]} ns; first {a['render_time']} s + {a['offset']} ns, second {b['render_time']} s + "
            f"{b['offset']} ns: {(moments[1] - moments[0]) / 1e6:.1f} ms apart")
    print(told, flush=True)
    # Neither shows it before the agreed moment. The moment (the last clock tick's render time, the latency and
    # 10 ms) mostly lies before the frame being rendered when the answer comes, so both activate late and show it
    # a frame or two after their own activation; a moment still ahead is kept by both, whose activation's group
    # comes on in that moment's frame (tools/bench/triggering/linked_first_frames.py measures the gap; here it is
    # printed, not asserted).
    for name, moment in zip(("first", "second"), moments):
        expect(f"the {name} never before the agreed moment ({told})", moment >= agreed[0] - 1e6)


def relayed(peer, tavApi_pb2):
    """The link messages the peer's stand-in relayed to the other, in order."""
    return [tavApi_pb2.NetworkAPI.FromString(bytes.fromhex(r["hex"])) for r in peer.standin()
            if r.get("event") == "relayed"]


def cue_of(cue_pb2, number, make):
    """A cue whose one action `make(action)` fills."""
    cue = cue_pb2.Cue()
    cue.uuid.string = "7b3c0d2e-4f5a-4b6c-8d7e-00000000%04x" % (0x400 + number)
    make(cue.actions.add())
    return cue


def count(status, event):
    return sum(1 for h in status.get("heard", []) if tuple(h[:len(event)]) == event)


def linked_actions(first, second, show, tavCore_pb2, cue_pb2, expect, makers):
    """A prop and a message (two steps), a timer start, a macro, a clear and a look from the first reach the
    second, which runs them from its own documents (the look through its host, request 20)."""
    timer_action, prop_action, message_action = makers
    props, messages = 5, 6  # layers
    before = second.status()
    # The prop "Logo": a green rectangle at the top right of both outputs.
    for peer in (first, second):
        peer.order("watch", name="prop", x=1650, y=220, rgb=[0, 255, 0])

    def run(name, make, options, done):
        cue = cue_of(cue_pb2, len(name), make)
        triggered = first.order("trigger", cue=cue.SerializeToString().hex(), options=options.SerializeToString().hex())
        if not expect(f"{name} triggered on the first", triggered and triggered.get("ok")):
            return None
        expect(f"{name} active on the first", first.wait(lambda s: 2 in op_states(s, triggered["handle"])))
        return expect(f"{name} on the second", second.wait(done))

    run("prop", lambda a: prop_action(a, show.prop, "Logo"), named(tavCore_pb2, "Logo"),
        lambda s: count(s, ("res", props, 1)) > count(before, ("res", props, 1)) and "prop" in s["watched"])
    expect("the prop shows on the first too", first.wait(lambda s: "prop" in s["watched"]))
    run("message", lambda a: message_action(a, show.message, "Doors"), named(tavCore_pb2, "Doors"),
        lambda s: count(s, ("res", messages, 1)) > count(before, ("res", messages, 1)))
    start = lambda a: timer_action(a, show.timer, "Doors", 60)  # noqa: E731  (reset and start)
    run("timer", start, named(tavCore_pb2, "Doors"), lambda s: [show.timer, 1] in s["timers"])

    def macro(action):
        action.isEnabled = True
        action.type = action.ACTION_TYPE_MACRO
        action.macro.identification.parameter_uuid.string = show.macro
        action.macro.identification.parameter_name = "Walk-in"
    # The macro starts its countdown and shows "Bug".
    run("macro", macro, named(tavCore_pb2, "Walk-in"), lambda s: [show.macro_timer, 1] in s["timers"])

    def clear(action):
        action.isEnabled = True
        action.type = action.ACTION_TYPE_CLEAR
        action.clear.target_layer = action.clear.CLEAR_TARGET_LAYER_PROP
    run("clear", clear, tavCore_pb2.TriggerOptions(),
        lambda s: count(s, ("res", props, 3)) > count(before, ("res", props, 3)))

    item = tavCore_pb2.NetworkTriggerDataItem()
    item.action.isEnabled = True
    item.action.type = item.action.ACTION_TYPE_AUDIENCE_LOOK
    item.action.audience_look.identification.parameter_name = "Everything"
    second.order("answer", type=0, item=item.SerializeToString().hex())

    def look(action):
        action.CopyFrom(item.action)
    expected = tavCore_pb2.NetworkIdentifier()
    expected.identifiers.add().name = "Everything"
    active_before = {h[1] for h in second.status().get("heard", []) if h[0] == "op" and h[2] == 2}
    run("look", look, named(tavCore_pb2, "Everything"),
        lambda s: [0, expected.SerializeToString().hex()] in s["async"] and
        any(h[0] == "op" and h[2] == 2 and h[1] not in active_before for h in s["heard"]))


def late_member(first, second, tavCore_pb2, cue_pb2, rectangle, expect):
    """The second's host takes longer to answer than the first waits: the first goes on air without it, the
    second shows the slide once its preroll is done, each host's log tells of the late member; twenty times."""
    for number in range(20):
        rgb = (10 + 11 * number, 220, 30)
        cue = slide_cue(cue_pb2, rectangle, 10 + number, rgb)
        item = tavCore_pb2.NetworkTriggerDataItem()
        item.cue.CopyFrom(cue)
        item.trigger_options.trigger_source.playlist_location.SetInParent()
        # The second's host answers only once the first has shown the slide: past the first's wait, however
        # long the first's own preroll takes on a loaded machine.
        second.order("answer", type=7, item=item.SerializeToString().hex(), held=True)
        name = f"late{number}"
        for peer in (first, second):
            peer.order("watch", name=name, x=960, y=540, rgb=list(rgb))
        notes = [len(peer.status().get("link_notes", [])) for peer in (first, second)]
        triggered = first.order("trigger", cue=cue.SerializeToString().hex(),
                                options=from_playlist(tavCore_pb2, 0, 10 + number).SerializeToString().hex())
        if not expect(f"late slide {number} triggered {triggered}", triggered and triggered.get("ok")):
            break
        shown = [first.wait(lambda s: name in s["watched"])]
        second.order("release")
        shown.append(second.wait(lambda s: name in s["watched"]))
        if not expect(f"late slide {number} shown on both ({[bool(s) for s in shown]})", all(shown)):
            break
        told = [peer.wait(lambda s, n=n: len(s.get("link_notes", [])) > n) for peer, n in zip((first, second), notes)]
        if not expect(f"late slide {number}: both hosts told ({[s and s['link_notes'][-1:] for s in told]})",
                      all(told) and "after it went on air here" in told[0]["link_notes"][-1] and
                      "late here" in told[1]["link_notes"][-1]):
            break


def killed_mid_trigger(first, second, sync_port, tavCore_pb2, tavApi_pb2, cue_pb2, rectangle, expect):
    """The second's stand-in holds the first's preroll order, then the second host is killed."""
    expect("the second's stand-in holds", second.control(op="hold", on=True) == "ok")
    cue = slide_cue(cue_pb2, rectangle, 2, (40, 90, 200))
    triggered = first.order("trigger", cue=cue.SerializeToString().hex(),
                            options=from_playlist(tavCore_pb2, 0, 5).SerializeToString().hex())
    if not expect(f"second slide triggered {triggered}", triggered and triggered.get("ok")):
        return
    held = wait_for(lambda: any(r.get("event") == "held" for r in second.standin()))
    expect("the preroll order held", held)
    helper = [r["pid"] for r in second.standin() if r.get("event") == "ready"]
    os.kill(second.process.pid, signal.SIGKILL)
    second.process.wait(30)

    # The first goes on after its wait without a planned time, and hears of the member's loss as its stand-in put it.
    expect("the first activates the slide after its wait",
           first.wait(lambda s: 2 in op_states(s, triggered["handle"])) is not None)
    member = tavApi_pb2.TavLink.MemberStatus(ip="127.0.0.3", port=sync_port, connection_status=2)
    notice = tavApi_pb2.TavApiIn()
    notice.handler_in.member_status_change.members.append(member)
    expect("the first host gets the member_status_change unchanged",
           first.wait(lambda s: [3, notice.SerializeToString().hex()] in s["passed"]) is not None)

    # It keeps serving triggers: a slide of its own, and a linked one released after the wait.
    for number, options in ((3, tavCore_pb2.TriggerOptions()), (4, from_playlist(tavCore_pb2, 0, 6))):
        cue = slide_cue(cue_pb2, rectangle, number, (90, 200, 40))
        again = first.order("trigger", cue=cue.SerializeToString().hex(), options=options.SerializeToString().hex())
        expect(f"slide {number} active after the kill", again and first.wait(lambda s: 2 in op_states(s, again["handle"])))

    # Nothing of the killed host is left: its process and its helper's.
    gone = [second.process.pid] + helper

    def reaped():
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:  # orphans come to this subreaper
                pass
        except ChildProcessError:
            pass
        return not any(os.path.exists(f"/proc/{pid}") for pid in gone)
    expect(f"nothing of the second left ({gone})", wait_for(reaped))


def rejoined(peers, root, paths, sync_port, tavCore_pb2, tavApi_pb2, cue_pb2, rectangle, expect):
    """The killed second started again, in a folder of its own with the same addresses, as a machine whose network
    came back: the first's stand-in connects to it again, the first's host hears the member connected, the clocks
    agree again and a linked slide from the first is prerolled, answered and shown on the new second."""
    first, second = peers[:2]
    library, install, proto_dir, standin = paths
    connected = sum(1 for r in first.standin() if r.get("event") == "relay-connected")
    again = PeerProcess("second-again", root, library, install, proto_dir, standin, second.env, second.prefix)
    peers.append(again)
    started = again.order("start", limit=120, screen=SCREEN, output=MONITOR)
    if not expect(f"the second started again: {started}", started and started.get("ok")):
        return
    expect("the second linked again", (again.order("network", port=sync_port) or {}).get("ok"))
    expect("the first's stand-in connected to it again", wait_for(
        lambda: sum(1 for r in first.standin() if r.get("event") == "relay-connected") > connected))
    member = tavApi_pb2.TavLink.MemberStatus(ip="127.0.0.3", port=sync_port, connection_status=1)
    notice = tavApi_pb2.TavApiIn()
    notice.handler_in.member_status_change.members.append(member)
    expect("the first host hears the member connected again",
           first.wait(lambda s: [3, notice.SerializeToString().hex()] in s["passed"]) is not None)
    expect("the clocks agree again", clocks_agree(first, again))

    triggered = trigger_linked_slide(first, again, tavCore_pb2, cue_pb2, rectangle, 5, (230, 160, 20), "rejoined", 7)
    if not expect(f"a linked slide triggered after the rejoin {triggered}", triggered and triggered.get("ok")):
        return
    expect("the restarted second asked for the playlist item",
           again.wait(lambda s: any(kind == 7 for kind, _ in s["async"])) is not None)
    shown = [peer.wait(lambda s: "rejoined" in s["watched"]) for peer in (first, again)]
    expect(f"the slide shown on both after the rejoin ({[bool(s) for s in shown]})", all(shown))


def wait_for(test, limit=PATIENCE):
    deadline = time.monotonic() + limit
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def report(failures, peers):
    for peer in peers:
        if failures:
            status = peer.status() if peer.process.poll() is None else {}
            print(f"--- {peer.name}: core log", *status.get("logs", []), sep="\n")
            print(f"--- {peer.name}: output", *peer.lines[-40:], sep="\n")
            print(f"--- {peer.name}: stand-in", *[json.dumps(r) for r in peer.standin()[-40:]], sep="\n")
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
