"""A host written in Python: runs the media service of libTavCore.so through its exports against the
media-manager stand-in, and checks what reaches its callbacks (answers decoded by protoc's own modules).

usage: media_host.py <core library> <proto folder> <stand-in script> <case>
"""
import ctypes
import json
import os
import pwd
import queue
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import scratch  # noqa: E402

library, proto_dir, standin, case = sys.argv[1:5]
# Removed as the host ends, failed or not; a child case's lies inside its parent's, which takes it along
# even when the child is killed. The sockets are made in it: in /tmp, not in a TMPDIR that may be too long
# for a socket's path.
work = scratch.folder("media-host-", short=True)
os.environ["TAV_MEDIA_SOCKET_DIR"] = work
# Cases about time-outs and leaving run the service's waits fifty times faster; the others keep its own
# patience, which a stand-in on a loaded machine needs (a ping's 200 ms ran out there).
FAST_CASES = {"session", "start_failures", "quiet_manager", "in_flight", "stalled_reader", "abandoned",
              "abandoned_child", "abandoned_exit_child", "abandoned_under_load", "after_break",
              "sent_while_reconnecting"}
os.environ["TAV_MEDIA_TIME_DIVISOR"] = "50" if case in FAST_CASES else "1"
# A child of a case that runs many reuses its parent's modules.
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.schema import handed_down_modules  # noqa: E402
from pyhost.records import read_records  # noqa: E402
from pyhost.threads import engine_thread_names  # noqa: E402

modules = handed_down_modules("MEDIA_HOST_MODULES", proto_dir, lambda: work)
import application_pb2  # noqa: E402
import application_start_pb2  # noqa: E402
import bhlog_pb2  # noqa: E402,F401
import media_pb2  # noqa: E402

CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint64)


class Pair(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("function", CALLBACK)]


core = ctypes.CDLL(library)
core.ApplicationStart.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Pair)]
core.ApplicationGetMediaService.argtypes = [ctypes.c_void_p]
core.ApplicationGetMediaService.restype = ctypes.c_void_p
core.ApplicationShutdown.argtypes = [ctypes.c_void_p, ctypes.POINTER(Pair)]
core.MediaServiceInvoke.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Pair)]
core.MediaServiceSubscribe.argtypes = [ctypes.c_void_p, ctypes.POINTER(Pair)]
core.MediaServiceSubscribe.restype = ctypes.c_void_p
core.MediaServiceUnsubscribe.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
core.MediaServiceUnsubscribe.restype = ctypes.c_bool

checks = Checks()
failures, expect = checks.failures, checks.expect_equal
# Seconds, bounds on waits and never paces: generous, as a loaded two-core machine needs.
WAIT = 60
# The stand-in generates its protobuf modules before it listens: on a loaded machine that alone takes
# longer than an answer does.
STARTUP_WAIT = 120
CHILD_WAIT = 120  # a case run in a process of its own
# A sanitizer's runtime is preloaded into the interpreter (see tav_python_sanitizer_environment).
# The core reads a flood of 500 MiB; under a sanitizer on a loaded machine that takes minutes.
FLOOD_WAIT = CHILD_WAIT * (5 if sanitizer.SANITIZED else 1)
# Under the thread sanitizer the core reads the flood too slowly to finish it within the ten seconds a
# write may wait (the manager then counts as gone), and its shadow memory counts in the process's size.
THREAD_SANITIZER = sanitizer.THREAD_SANITIZER


def kept(function):
    """Callbacks live as long as the process: a case that ends early leaves calls on their way, and
    the interpreter's end would otherwise free the code they jump to."""
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(function))
    return Pair(None, function)


def collector(raw=False):
    answers = queue.Queue()

    def on_answer(_context, data, size):
        # The buffer lives only during the call: copy it now.
        copied = ctypes.string_at(data, size) if size else b""
        answers.put((data, copied) if raw else copied)

    return answers, kept(CALLBACK(on_answer))


def take(answers):
    return answers.get(timeout=WAIT)


def standin_log(path):
    return read_records(path)


def wait_log(path, predicate, bound=WAIT):
    deadline = time.time() + bound
    while time.time() < deadline:
        if any(predicate(e) for e in standin_log(path)):
            return True
        time.sleep(0.01)  # polls the stand-in's log file; the service's own pace is not involved
    return False


def run_standin(name, script):
    log_path = os.path.join(work, name + ".jsonl")
    user = pwd.getpwuid(os.geteuid()).pw_name
    sock = os.path.join(work, f"{name}_{user}.sock")
    process = subprocess.Popen(["/usr/bin/python3", standin, proto_dir, sock, log_path, json.dumps(script)])
    if not wait_log(log_path, lambda e: e["event"] == "listening", STARTUP_WAIT):
        failures.append("stand-in did not listen")
    return process, log_path


def start_params(pipe, seconds=None):
    params = application_start_pb2.ApplicationStartParams()
    params.application.SetInParent()
    params.media.show_directory = "/shows/one"
    params.media.pipe = pipe
    if seconds is not None:
        params.media.seconds = seconds
    return params.SerializeToString()


def start(pipe, seconds=None):
    answers, pair = collector(raw=True)
    data = start_params(pipe, seconds)
    core.ApplicationStart(data, len(data), ctypes.byref(pair))
    return answers


class CaseEnded(Exception):
    """A case cannot go on; its failures are already recorded."""


def started_application(answers):
    """The handle a start answers with. An answer with bytes is an error whose buffer is gone by now, so
    the case ends with its text rather than using that pointer as a handle."""
    data, copied = take(answers)
    if copied:
        error = application_pb2.ApplicationError()
        error.ParseFromString(copied)
        failures.append(f"the start answered an error: {error.code} {error.description}")
        raise CaseEnded()
    return data


def started_application_patiently(pipe):
    """As started_application, for hosts started beside busy loops: a stand-in too slow under that load to
    answer within the service's 10 s, or its handshake within the shortened patience, is asked again until
    a start succeeds, within WAIT (the start's own time-outs are other cases' subject)."""
    deadline = time.monotonic() + WAIT
    while True:
        data, copied = take(start(pipe))
        if not copied:
            return data
        error = application_pb2.ApplicationError()
        error.ParseFromString(copied)
        slow = "did not answer" in error.description or "timed out" in error.description
        if not slow or time.monotonic() > deadline:
            failures.append(f"the start answered an error: {error.code} {error.description}")
            raise CaseEnded()


def send(service, envelope):
    """Invokes without waiting; the queue gets the answer."""
    answers, pair = collector()
    data = envelope.SerializeToString()
    core.MediaServiceInvoke(service, data, len(data), ctypes.byref(pair))
    return answers


def notifications(notes, count, wanted):
    """The next `count` notifications that `wanted` accepts."""
    found = []
    while len(found) < count:
        note = media_pb2.Notification()
        note.ParseFromString(take(notes))
        if wanted(note):
            found.append(note)
    return found


def invoke(service, envelope):
    answers = send(service, envelope)
    answer = media_pb2.ResponseEnvelope()
    answer.ParseFromString(take(answers))
    return answer


def shutdown(application):
    answers, pair = collector()
    core.ApplicationShutdown(application, ctypes.byref(pair))
    expect("shutdown answer", take(answers), b"\x0a\x00")


UUID = "6f9619ff-8b86-d011-b42d-00c04fc964ff"


def case_session():
    process, log_path = run_standin("mm", {
        "handshake": "ack 1.2.0", "restart_on": 99, "notify_on": 5, "silent": ["trigger"],
        "references": [{"uuid": UUID, "state": "success", "url": "file:///media/a.mov"},
                       {"uuid": "00000000-0000-4000-8000-00000000000a", "state": "deleted"}]})
    try:
        application = started_application(start("mm"))
        if not application:
            failures.append("no application handle")
            return
        service = core.ApplicationGetMediaService(application)
        expect("same service twice", core.ApplicationGetMediaService(application), service)
        hello = [e for e in standin_log(log_path) if e["event"] == "hello"]
        expect("handshake bytes", hello[0]["hex"][:16] if hello else None, "6d6d766572010000")

        notes, pair = collector()
        subscription = core.MediaServiceSubscribe(service, ctypes.byref(pair))

        ping = media_pb2.RequestEnvelope()
        ping.ping.id = 41
        expect("pong", invoke(service, ping).response.ping.id, 41)

        for text in (UUID, UUID.upper()):
            get = media_pb2.RequestEnvelope()
            get.get_media_reference.uuid = text
            reference = invoke(service, get).response.get_media_reference.media_reference
            expect(f"cached {text}", (reference.uuid, reference.success.media_info.url),
                   (text, "file:///media/a.mov"))
        get = media_pb2.RequestEnvelope()
        get.get_media_reference.uuid = "00000000-0000-4000-8000-00000000000A"
        expect("tombstone kept", invoke(service, get).response.get_media_reference.media_reference
               .WhichOneof("state"), "deleted")
        asked = [e["kind"] for e in standin_log(log_path) if e["event"] == "request"]
        expect("requests the stand-in saw", asked, ["start", "ping"])

        get.get_media_reference.uuid = "zz"
        bad = invoke(service, get)
        expect("bad uuid code", bad.error.code, 401)

        for what, data, text in (("null request", None, "Call error: Null pointer param"),
                                 ("tag 0", b"\x00", "Call error: Protobuf decode error: failed to decode Protobuf "
                                                    "message: invalid tag value: 0")):
            answers, pair = collector()
            core.MediaServiceInvoke(service, data, 0 if data is None else len(data), ctypes.byref(pair))
            answer = media_pb2.ResponseEnvelope()
            answer.ParseFromString(answers.get_nowait())  # answered before the call returned
            expect(what, (answer.error.code, answer.error.description), (400, text))

        empty = invoke(service, media_pb2.RequestEnvelope())
        expect("empty envelope", (empty.error.code, empty.error.description), (400, "Empty request envelope"))

        ping.ping.id = 5
        expect("pong after notification", invoke(service, ping).response.ping.id, 5)
        # A slow answer may have been reported unresponsive in between: only the kinds looked for count.
        note, = notifications(notes, 1, lambda n: n.WhichOneof("notification") == "media_reference")
        expect("notification", (note.media_reference.uuid, note.media_reference.WhichOneof("state")),
               (UUID, "progress"))

        ping.ping.id = 99
        send(service, ping)
        seen = notifications(notes, 2, lambda n: n.WhichOneof("notification") != "unresponsive")
        expect("restart notifications", [n.WhichOneof("notification") for n in seen], ["disconnected", "connected"])
        expect("version", (seen[-1].connected.version.major, seen[-1].connected.version.minor), (1, 2))
        starts = [e for e in standin_log(log_path) if e.get("kind") == "start"]
        expect("second start", len(starts), 2)

        trigger = media_pb2.RequestEnvelope()
        trigger.trigger_media_reference.uuid.append(UUID)
        send(service, trigger)
        # The Ping lost in the restart is still unanswered and reported too.
        waited = notifications(notes, 3, lambda n: n.WhichOneof("notification") == "unresponsive"
                               and n.unresponsive.request == trigger)
        expect("unresponsive seconds", [n.unresponsive.seconds for n in waited], [5, 15, 35])

        expect("unsubscribe", core.MediaServiceUnsubscribe(None, subscription), True)
        notifications(notes, 1, lambda n: n.WhichOneof("notification") == "unsubscribe_complete")
        expect("unsubscribe null", core.MediaServiceUnsubscribe(service, None), False)
        shutdown(application)
    finally:
        process.kill()
        process.wait()


def case_start_failures():
    records, _ = register_logging()
    records.get(timeout=WAIT)  # the registration's own record
    references = [{"uuid": UUID}, {"uuid": "00000000-0000-4000-8000-00000000000b"}]
    # stand-in script (None: no server at all), retry seconds -> the start callback's error
    rows = [
        (None, None, 300, "IO error: No such file or directory (os error 2)"),
        (None, 3, 300, "IO error: No such file or directory (os error 2)"),
        ({"handshake": "nack 2.0.0"}, None, 302,
         "Version mismatch. Requested: Version { 1.0.0 }; latest available: Version { 2.0.0 }"),
        ({"handshake": "word mmver 1.0.0"}, None, 301, None),
        ({"handshake": "word abcde 1.0.0"}, None, 301, "Invalid command: [97, 98, 99, 100, 101]"),
        ({"start_answer": "bad_second_uuid", "references": references}, None, 401, "Invalid UUID: "),
    ]
    for index, (script, seconds, code, text) in enumerate(rows):
        process = log_path = None
        name = f"row{index}"
        if script:
            process, log_path = run_standin(name, script)
        try:
            _, copied = take(start(name, seconds))
            error = application_pb2.ApplicationError()
            error.ParseFromString(copied)
            expect(f"{script} kind, code", (error.kind, error.code), (1, code))
            if text is not None:
                expect(f"{script} text {error.description}", text in error.description, True)
            # A record emitted now, on this thread, comes after every record of the start.
            core.MediaServiceSubscribe(None, ctypes.byref(Pair()))
            attempts = []
            while True:
                record = records.get(timeout=WAIT)
                if "Can't subscribe!" in record.text:
                    break
                if "Failed attempt to connect" in record.text:
                    expect("attempt level", record.level, 4)
                    attempts.append(record.text.split("remaining=")[1])
            expect(f"{script} {seconds} attempts logged", attempts, ["3", "2", "1"] if seconds else [])
            if log_path:
                expect(f"{script} connection closed",
                       wait_log(log_path, lambda e: e["event"] in ("closed", "refused")), True)
        finally:
            if process:
                process.kill()
                process.wait()
    core.UnregisterLogging()


def case_packet_sizes():
    process, log_path = run_standin("mm", {"handshake": "ack 1.2.0",
                                           "sized": {"1": 1048575, "2": 1048576, "3": 1048577}})
    try:
        started = started_application(start("mm"))
        service = core.ApplicationGetMediaService(started)
        notes, pair = collector()
        subscription = core.MediaServiceSubscribe(service, ctypes.byref(pair))
        ping = media_pb2.RequestEnvelope()
        for ident in (1, 2):
            ping.ping.id = ident
            expect(f"pong in a body of limit {ident - 2:+d}", invoke(service, ping).response.ping.id, ident)
        ping.ping.id = 3
        send(service, ping)
        seen = notifications(notes, 2, lambda n: n.WhichOneof("notification") != "unresponsive")
        expect("a body over the limit breaks the connection", [n.WhichOneof("notification") for n in seen],
               ["disconnected", "connected"])
        core.MediaServiceUnsubscribe(None, subscription)
        # Nothing left on its way to the host when the script ends.
        notifications(notes, 1, lambda n: n.WhichOneof("notification") == "unsubscribe_complete")
        shutdown(started)
    finally:
        process.kill()
        process.wait()


def case_matching():
    records, _ = register_logging()
    process, _ = run_standin("mm", {"handshake": "ack 1.2.0", "weird_on": 6})
    try:
        started = started_application(start("mm"))
        service = core.ApplicationGetMediaService(started)
        ping = media_pb2.RequestEnvelope()
        ping.ping.id = 6
        answer = invoke(service, ping)
        expect("answer without result", (answer.error.code, answer.error.description),
               (304, "SERVICE_MISSING_RESPONSE"))
        core.MediaServiceSubscribe(None, ctypes.byref(Pair()))  # a marker after everything of the exchange
        seen = []
        while True:
            record = records.get(timeout=WAIT)
            if "Can't subscribe!" in record.text:
                break
            # Each actor logs in its own order; the two threads interleave freely.
            if record.target in ("media::client::actor", "media::transport::actor") and record.level >= 3:
                seen.append((record.level, record.text.split("] ", 1)[1]))
        seen.sort(key=lambda line: "Unable to decode" in line[1])
        expect("unusable answers", seen, [
            (4, "Weird message (can't match to request)  err=MissingResponseHeader"),
            (4, "Failed to parse uuid due to error.  err=invalid character: expected an optional prefix of "
                "`urn:uuid:` followed by [0-9a-fA-F-], found `z` at 1 uuid=\"zz\""),
            (4, "Weird message (can't match to request)  err=BadResponseUuid"),
            (3, "Can't find request matching ID.  uuid=00000000-0000-4000-8000-0000000000ff"),
            (4, "Unable to decode data from media-manager pipe.  "
                "err=failed to decode Protobuf message: ServerMessage.payload: buffer underflow"),
        ])
        shutdown(started)
        core.UnregisterLogging()
    finally:
        process.kill()
        process.wait()


def case_boundaries():
    answers, pair = collector()
    core.MediaServiceInvoke(None, b"", 0, ctypes.byref(pair))
    answer = media_pb2.ResponseEnvelope()
    answer.ParseFromString(answers.get_nowait())  # answered before the call returned
    expect("null service", (answer.error.code, answer.error.description), (400, "Call error: Null pointer object"))

    for what, params, kind, code, text in (
            ("null parameters", None, 0, 1, "BH Call error: Null pointer param"),
            ("no application", b"", 0, 2, "No params were supplied where required"),
            ("undecodable", b"\x12\x02\x22\x00", 0, 1,
             "BH Call error: Protobuf decode error: failed to decode Protobuf message: CreationOption.timeout: "
             "ApplicationStartParams.media: invalid wire type: LengthDelimited (expected Varint)")):
        answers, pair = collector(raw=True)
        core.ApplicationStart(params, len(params or b""), ctypes.byref(pair))
        _, copied = take(answers)
        error = application_pb2.ApplicationError()
        error.ParseFromString(copied)
        expect(what, (error.kind, error.code, error.description), (kind, code, text))

    answers, pair = collector(raw=True)
    plain = application_start_pb2.ApplicationStartParams()
    plain.application.SetInParent()
    data = plain.SerializeToString()
    core.ApplicationStart(data, len(data), ctypes.byref(pair))
    application, copied = take(answers)
    expect("no media service", core.ApplicationGetMediaService(application), None)
    shutdown(application)


def counts():
    """The engine's threads (not the graphics driver's work queues) and the open descriptors."""
    return sum(engine_thread_names().values()), len(os.listdir("/proc/self/fd"))


def case_cycles():
    process, log_path = run_standin("mm", {"handshake": "ack 1.2.0"})
    try:
        baseline = counts()
        # The thread sanitizer starts a background thread of its own with the process's first thread.
        if THREAD_SANITIZER:
            baseline = (baseline[0] + 1, baseline[1])
        for _ in range(20):
            started = started_application(start("mm"))
            shutdown(started)
        deadline = time.time() + WAIT
        while counts() != baseline and time.time() < deadline:
            time.sleep(0.01)  # the runtimes end a (scaled) second after their shutdown
        expect("threads and descriptors", counts(), baseline)
        expect("connections closed at the helper",
               wait_log(log_path, lambda e: sum(x["event"] == "closed" for x in standin_log(log_path)) >= 20), True)
        closed = sum(e["event"] == "closed" for e in standin_log(log_path))
        expect("closed count", closed, 20)
    finally:
        process.kill()
        process.wait()


def register_logging():
    records = queue.Queue()

    def on_record(_context, data, size):
        record = bhlog_pb2.LogRecord()
        record.ParseFromString(ctypes.string_at(data, size))
        records.put(record)

    function = CALLBACK(on_record)
    pair = kept(function)
    core.RegisterLogging.argtypes = [ctypes.POINTER(Pair)]
    core.RegisterLogging(ctypes.byref(pair))
    return records, function


def case_logging_child():
    records, function = register_logging()
    first = records.get(timeout=WAIT)
    expect("registered", (first.text.split("] ", 1)[1], first.level, first.target),
           ("Successfully registered logging.  ", 2, "bhlog::capi::capi"))
    expect("text head", first.text.startswith("[core::bhlog::capi::capi:"), True)

    process, _ = run_standin("mm", {"handshake": "ack 1.3.0"})
    try:
        started = started_application(start("mm"))
        second = Pair(None, function)
        core.RegisterLogging(ctypes.byref(second))  # refused: the first registration keeps forwarding
        seen = []
        while True:
            record = records.get(timeout=WAIT)
            if record.target == "bhlog::capi::capi":
                expect("second registration's record", record.text.split("] ", 1)[1],
                       "Successfully registered logging.  ")
                break
            seen.append(record.text)
        handshake = [text for text in seen if "Successful handshake" in text]
        if os.environ.get("TAV_MEDIA_LOG") == "bhlog=info":
            expect("records outside the directive", seen, [])
        else:
            expect("handshake record", [text.split("] ", 1)[1] for text in handshake],
                   ["Successful handshake with media-manager.  "
                    "asked_version=Version { 1.0.0 } got_version=Version { 1.3.0 }"])
            expect("handshake record head", handshake[0].startswith("[core::media::transport::address:"), True)
        core.UnregisterLogging()
        shutdown(started)
    finally:
        process.kill()
        process.wait()


def case_logging():
    # The bridge installs itself once per process: each run is a child of its own.
    for directive in ("", "bhlog=info"):
        env = dict(os.environ, TAV_MEDIA_LOG=directive)
        child = subprocess.run([sys.executable, __file__, library, proto_dir, standin, "logging_child"],
                               env=env, capture_output=True, text=True, timeout=CHILD_WAIT)
        if directive == "":
            expect("child", (child.returncode, child.stdout), (0, ""))
            expect("refusal line", "Failed to set logger - likely because it was already set. Error: " in child.stderr,
                   True)
            expect("stop line", "Shutting down logging..." in child.stderr, True)
        else:
            expect("filtered child", (child.returncode, child.stdout), (0, ""))


def case_abandoned_child(leave=None):
    process, _ = run_standin("mm", {"handshake": "ack 1.2.0"})
    try:
        service = core.ApplicationGetMediaService(started_application_patiently("mm"))
        notes, pair = collector()
        core.MediaServiceSubscribe(service, ctypes.byref(pair))
        ping = media_pb2.RequestEnvelope()
        pending = []
        for ident in range(300):
            ping.ping.id = ident
            pending.append(send(service, ping))
        take(pending[0])  # answers are flowing
    finally:
        # The helper's end adds a notification; the script ends without a shutdown.
        process.kill()
        process.wait()
    if leave is not None:
        leave()
    else:
        # The script's end, through C's exit while the interpreter still stands (its exit handlers run
        # first): once CPython has finalized, a callback from any library thread enters a freed interpreter
        # (PyThreadState_New in the ctypes thunk), which no library can guard against.
        import atexit
        atexit.register(lambda: ctypes.CDLL(None).exit(0))


def case_abandoned_exit_child():
    # C's exit straight away: the interpreter stays as it is while the library's statics go.
    case_abandoned_child(lambda: ctypes.CDLL(None).exit(0))


def case_abandoned():
    # A host whose script ends with answers and notifications still on their way: the process must end as
    # the script does, not abort.
    child = subprocess.run([sys.executable, __file__, library, proto_dir, standin, "abandoned_child"],
                           capture_output=True, text=True, timeout=CHILD_WAIT)
    expect(f"abandoning host's end {child.stderr[-400:]!r}", (child.returncode, child.stdout), (0, ""))


class QuietManager:
    """A manager of the test's own on the service's socket: it takes connections, answers the handshake
    and the start as told, and past that point neither answers nor reads."""

    def __init__(self, name, answer_handshake, answer_start=False):
        import socket
        import threading
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(os.path.join(work, f"{name}_{user}.sock"))
        self.server.listen(8)
        self.connections = []
        self.answer_handshake = answer_handshake
        self.answer_start = answer_start
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        import helper_workspace_pb2 as workspace
        import struct
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            self.connections.append(conn)
            try:
                if not self.answer_handshake:
                    continue
                conn.recv(8, 0x100)  # MSG_WAITALL
                conn.sendall(b"mmvac\x01\x00\x00")
                if not self.answer_start:
                    continue
                size = struct.unpack("<Q", conn.recv(8, 0x100))[0]
                body = conn.recv(size, 0x100)
                if len(body) < size:
                    continue  # the core gave this connection up in the middle of a packet
                message = workspace.ClientMessage()
                message.ParseFromString(body)
                answer = workspace.ServerMessage()
                answer.response_envelope.header.id = message.request.header.id
                answer.response_envelope.response.start.SetInParent()
                body = answer.SerializeToString()
                conn.sendall(struct.pack("<Q", len(body)) + body)
            except OSError:
                pass

    def close(self):
        self.server.close()
        for conn in self.connections:
            conn.close()


def start_error(answers):
    """The error a start answered with, or a failure when it answered a handle."""
    data, copied = take(answers)
    if not copied:
        failures.append("the start answered a handle")
        raise CaseEnded()
    error = application_pb2.ApplicationError()
    error.ParseFromString(copied)
    return error


def case_quiet_manager():
    # Silent at the handshake, then silent at the start request: either way the start answers, with an
    # error that says which, instead of holding the host for ever.
    for name, handshake, words in (("mute", False, "timed out"), ("nostart", True, "did not answer")):
        manager = QuietManager(name, handshake)
        try:
            error = start_error(start(name))
            expect(f"{name}: error names the wait", words in error.description, True)
        except queue.Empty:
            failures.append(f"{name}: the start never answered")
        finally:
            manager.close()


def case_in_flight():
    # A request on its way when the connection breaks is answered once, with a failure; so is one still
    # unanswered when the application shuts down.
    process, _ = run_standin("mm", {"handshake": "ack 1.2.0", "restart_on": 7, "silent": ["trigger"]})
    try:
        application = started_application(start("mm"))
        service = core.ApplicationGetMediaService(application)
        notes, pair = collector()
        core.MediaServiceSubscribe(service, ctypes.byref(pair))
        ping = media_pb2.RequestEnvelope()
        ping.ping.id = 7
        broken = send(service, ping)
        answer = media_pb2.ResponseEnvelope()
        answer.ParseFromString(take(broken))
        expect("broken: an error", answer.WhichOneof("result"), "error")
        expect("broken: why", "broke" in answer.error.description, True)
        expect("answered once", broken.empty(), True)
        notifications(notes, 1, lambda n: n.WhichOneof("notification") == "connected")
        ping.ping.id = 8
        expect("later ping", invoke(service, ping).response.ping.id, 8)

        trigger = media_pb2.RequestEnvelope()
        trigger.trigger_media_reference.uuid.append(UUID)
        unanswered = send(service, trigger)
        shutdown(application)
        answer = media_pb2.ResponseEnvelope()
        answer.ParseFromString(take(unanswered))
        expect("at shutdown: an error", answer.WhichOneof("result"), "error")
        expect("answered once", unanswered.empty(), True)
    finally:
        process.kill()
        process.wait()


def case_after_break():
    # Requests sent right after the connection breaks are answered, each once: delivered on the new connection
    # or failed; and while no manager is there to reconnect to, they fail rather than wait for one.
    process, log_path = run_standin("mm", {"handshake": "ack 1.2.0", "restart_on": 7})

    def pings(service, idents):
        sent = []
        for ident in idents:
            ping = media_pb2.RequestEnvelope()
            ping.ping.id = ident
            sent.append((ident, send(service, ping)))
        return sent

    def answers_of(sent, when):
        """Each ping's one answer, or a failure; one bound for all: a hang must not cost WAIT each."""
        deadline = time.time() + WAIT
        for ident, answers in sent:
            answer = media_pb2.ResponseEnvelope()
            try:
                answer.ParseFromString(answers.get(timeout=max(0.1, deadline - time.time())))
            except queue.Empty:
                failures.append(f"ping {ident} sent {when} was never answered")
                continue
            expect(f"ping {ident} answered once", answers.empty(), True)
            yield ident, answer

    try:
        application = started_application(start("mm"))
        service = core.ApplicationGetMediaService(application)
        (_, broken), = pings(service, [7])
        later = pings(service, range(8, 16))
        answer = media_pb2.ResponseEnvelope()
        answer.ParseFromString(take(broken))
        expect("broken: an error", answer.WhichOneof("result"), "error")
        for ident, answer in answers_of(later, "after the break"):
            expect(f"ping {ident}: a pong or an error", answer.WhichOneof("result") == "error" or
                   answer.response.ping.id == ident, True)
        process.kill()
        process.wait()
        expect("the manager's end seen", wait_log(log_path, lambda e: e["event"] == "closed"), True)
        for ident, answer in answers_of(pings(service, range(20, 24)), "with no manager"):
            expect(f"ping {ident} with no manager: an error", answer.WhichOneof("result"), "error")
        shutdown(application)
    finally:
        process.kill()
        process.wait()


def case_sent_while_reconnecting():
    # A request sent at once after the host heard of the break waits for the new connection and is answered
    # there: written on the old one, it never reached the manager.
    process, log_path = run_standin("mm", {"handshake": "ack 1.2.0", "restart_on": 7})
    try:
        application = started_application(start("mm"))
        service = core.ApplicationGetMediaService(application)
        ping = media_pb2.RequestEnvelope()
        ping.ping.id = 7
        broken = send(service, ping)
        answer = media_pb2.ResponseEnvelope()
        answer.ParseFromString(take(broken))
        expect("broken: why", "broke" in answer.error.description, True)
        ping.ping.id = 8
        after = send(service, ping)
        answer = media_pb2.ResponseEnvelope()
        try:
            # Its own bound: the answer at shutdown must not count.
            answer.ParseFromString(after.get(timeout=30))
            expect(f"ping 8: its pong (error: {answer.error.description!r})",
                   (answer.WhichOneof("result"), answer.response.ping.id),
                   ("response", 8))
        except queue.Empty:
            failures.append("ping 8, sent right after the break, was not answered within 30 s")
        events = standin_log(log_path)
        accepted = [i for i, e in enumerate(events) if e["event"] == "accepted"]
        asked = [i for i, e in enumerate(events)
                 if e["event"] == "request" and e["kind"] == "ping" and e["fields"].strip() == "id: 8"]
        expect("ping 8 came on the second connection", len(accepted) >= 2 and asked and asked[0] > accepted[1], True)
        shutdown(application)
        expect("answered once", after.empty(), True)
    finally:
        process.kill()
        process.wait()


def case_held_answer():
    # A host that keeps one answer's callback waiting gets the next answer meanwhile, on another thread: the
    # reader thread that read the first answer hands the reading on before it calls the host.
    process, _ = run_standin("mm", {"handshake": "ack 1.2.0"})
    try:
        application = started_application(start("mm"))
        service = core.ApplicationGetMediaService(application)
        second = queue.Queue()
        held = queue.Queue()

        def on_first(_context, data, size):
            copied = ctypes.string_at(data, size) if size else b""
            try:
                # Its own bound: a reader waiting for this call would never bring the second answer.
                held.put((copied, second.get(timeout=20)))
            except queue.Empty:
                held.put((copied, None))

        def on_second(_context, data, size):
            second.put(ctypes.string_at(data, size) if size else b"")

        ping = media_pb2.RequestEnvelope()
        for ident, pair in ((1, kept(CALLBACK(on_first))), (2, kept(CALLBACK(on_second)))):
            ping.ping.id = ident
            data = ping.SerializeToString()
            core.MediaServiceInvoke(service, data, len(data), ctypes.byref(pair))
        first, other = held.get(timeout=WAIT)
        expect("second answer while the first is held", other is not None, True)
        for ident, data in ((1, first), (2, other or b"")):
            answer = media_pb2.ResponseEnvelope()
            answer.ParseFromString(data)
            expect(f"pong {ident}", answer.response.ping.id, ident)
        shutdown(application)
    finally:
        process.kill()
        process.wait()


def case_stalled_reader():
    # A manager that stops reading: requests beyond a bounded queue fail at once with a clear error, the
    # process does not grow with what is sent, and shutdown still ends.
    manager = QuietManager("stalled", True, answer_start=True)
    try:
        application = started_application(start("stalled"))
        service = core.ApplicationGetMediaService(application)
        big = media_pb2.RequestEnvelope()
        big.change_show_directory.path = "/shows/" + "d" * (256 << 10)
        pending = [send(service, big) for _ in range(400)]
        shutdown(application)
        refused = 0
        for answers in pending:
            answer = media_pb2.ResponseEnvelope()
            answer.ParseFromString(take(answers))
            expect("every request answered", answer.WhichOneof("result") in ("error", "response"), True)
            expect("answered once", answers.empty(), True)
            if answer.WhichOneof("result") == "error" and "not reading" in answer.error.description:
                refused += 1
        expect("some refused at once while the manager does not read", refused > 0, True)
    finally:
        manager.close()


def memory_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def case_flooding_manager():
    # A manager that floods notifications (2,000 of 256 KiB) while it stops reading: the client actor is held in
    # a write and the reader goes on reading. What is queued for the client stays bounded, so the process grows
    # by far less than the flood (it grew by all of it).
    count = 200 if THREAD_SANITIZER else 2000
    process, _ = run_standin("flood", {"handshake": "ack 1.2.0", "references": [{"uuid": UUID}],
                                       "flood_on": {"id": 3, "count": count, "bytes": 256 << 10}})
    try:
        application = started_application(start("flood"))
        service = core.ApplicationGetMediaService(application)
        heard = [0]

        def on_note(_context, _data, _size):
            heard[0] += 1  # counted, not kept: what the host holds is not the subject
        core.MediaServiceSubscribe(service, ctypes.byref(kept(CALLBACK(on_note))))
        before = memory_kib("VmRSS")
        ping = media_pb2.RequestEnvelope()
        ping.ping.id = 3
        pending = [send(service, ping)]
        # Requests the manager no longer reads fill the socket: the client waits in the next write.
        big = media_pb2.RequestEnvelope()
        big.change_show_directory.path = "/shows/" + "d" * (256 << 10)
        pending += [send(service, big) for _ in range(4)]
        log_path = os.path.join(work, "flood.jsonl")
        expect("the manager flooded", wait_log(log_path, lambda e: e["event"] == "flooded", FLOOD_WAIT), True)
        grown = (memory_kib("VmHWM") - before) >> 10
        if THREAD_SANITIZER:
            print(f"The growth bound is not checked under the thread sanitizer ({grown} MiB for a 50 MiB flood): "
                  "its shadow memory counts in the process's size")
        else:
            expect(f"the process's growth under a 500 MiB flood ({grown} MiB) within 200 MiB", grown < 200, True)
        shutdown(application)
        for answers in pending:
            take(answers)
    finally:
        process.kill()
        process.wait()


def case_abandoned_under_load():
    # Fifty hosts leave with the service running, every other one through C's exit, two at a time beside
    # busy processes: the library's threads and the end of the process interleave as on a loaded machine.
    # Two busy loops, one on a two-core machine, where the test runner already runs a second test beside this one.
    burners = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
               for _ in range(max(1, min(2, len(os.sched_getaffinity(0)) - 1)))]
    env = dict(os.environ, MEDIA_HOST_MODULES=modules)
    try:
        for pair in range(25):
            children = []
            for leaving in ("abandoned_child", "abandoned_exit_child"):
                children.append((leaving, subprocess.Popen(
                    [sys.executable, __file__, library, proto_dir, standin, leaving], env=env,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)))
            for leaving, child in children:
                try:
                    out, err = child.communicate(timeout=CHILD_WAIT)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.communicate()
                    out, err = "hung", ""
                expect(f"pair {pair} ({leaving}) {err[-600:]!r}", (child.returncode, out), (0, ""))
            if failures:
                break
    finally:
        for burner in burners:
            burner.kill()
            burner.wait()


if __name__ == "__main__":
    try:
        {"session": case_session, "start_failures": case_start_failures, "logging": case_logging,
         "cycles": case_cycles, "packet_sizes": case_packet_sizes, "boundaries": case_boundaries,
         "matching": case_matching, "abandoned": case_abandoned, "abandoned_under_load": case_abandoned_under_load,
         "logging_child": case_logging_child, "abandoned_child": case_abandoned_child,
         "abandoned_exit_child": case_abandoned_exit_child,
         "quiet_manager": case_quiet_manager, "in_flight": case_in_flight, "after_break": case_after_break,
         "sent_while_reconnecting": case_sent_while_reconnecting,
         "stalled_reader": case_stalled_reader, "held_answer": case_held_answer,
         "flooding_manager": case_flooding_manager}[case]()
    except CaseEnded:
        pass
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
