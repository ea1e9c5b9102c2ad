"""Two instances of one host process, each for a host of its own, made one after the other (the later one's
door is the current one). The earlier instance's Resi encoder (the stand-in) is started and polled; its
answers (the status poll's lists, a refresh of the destination groups asked for by the host) come on the
hub's TCP thread, its exit and restart on the process manager's reaper. All of it must reach the earlier
host, none of it the later one. Then the later instance starts an encoder of its own, and hears it itself.

usage: resi_hosts.py <core library> <stand-in script>
"""
import ctypes
import json
import os
import signal
import socket
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402  (first: the preload is read there)
from pyhost import scratch  # noqa: E402
from pyhost.checks import Checks, exit_timed, poll  # noqa: E402

PATIENCE = 4 if sanitizer.drop_preload() else 1  # the stand-ins are started without the preload
LIMIT = 30 * PATIENCE  # what one step may take before it counts as never
CREATE_INFO_SIZE = 312
LOG, RESI = 48, 176  # offsets of the pairs in the creation record
START_RESULT, GROUPS_UPDATED = 0, 5  # Resi event types

LogFn = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)
ResiFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Host:
    """One host: its creation record, the log lines and Resi events (type, value) it heard, and its
    encoder's folder (the stand-in behind a script that gives it a log of its own, its configuration)."""

    def __init__(self, folder, name, standin):
        self.logs, self.events = [], []
        self.callbacks = [LogFn(self.on_log), ResiFn(self.on_resi)]
        self.folder = os.path.join(folder, name)
        os.makedirs(os.path.join(self.folder, "bin"))
        self.log = os.path.join(self.folder, "log")
        self.encoder = os.path.join(self.folder, "bin", "encoder")
        with open(self.encoder, "w") as f:
            f.write(f"#!/bin/sh\nTAV_STANDIN_LOG='{self.log}' exec /usr/bin/python3 '{standin}'\n")
        os.chmod(self.encoder, stat.S_IRWXU)
        with open(os.path.join(self.folder, "resi.config"), "w") as f:
            f.write(f"HTTP_PORT={free_port()}\n")
        with open(self.log + ".destinationgroups", "w") as f:
            f.write('[{"uuid":"g1","name":"Web"}]')

    def on_log(self, level, text, user):
        self.logs.append(text.decode(errors="replace"))

    def on_resi(self, event, user):
        self.events.append(tuple(ctypes.cast(event, ctypes.POINTER(ctypes.c_int32))[0:2]))

    def record(self):
        info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
        for offset, callback in zip((LOG, RESI), self.callbacks):
            ctypes.c_void_p.from_buffer(info, offset).value = ctypes.cast(callback, ctypes.c_void_p).value
        return info

    def heard(self, kind):
        return [e for e in list(self.events) if e[0] == kind]

    def resi_lines(self):
        return [line for line in list(self.logs) if "[Resi]" in line or "encoder" in line]

    def starts(self):
        """The stand-in's start records (a process each)."""
        try:
            with open(self.log) as f:
                return [r for r in map(json.loads, f) if r.get("event") == "start"]
        except (OSError, ValueError):
            return []


def main():
    library, standin = (os.path.abspath(a) for a in sys.argv[1:3])
    folder = scratch.folder(prefix="resi-hosts-", short=True)  # the hub's sockets are in it
    hub = os.path.join(folder, "hub")
    os.mkdir(hub, 0o700)
    os.environ["TAV_HUB_DIR"] = hub
    core = ctypes.CDLL(library)
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavResiSetProcessLocation.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    core.tavResiSetAccessToken.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    core.tavResiRefreshDestinationGroups.argtypes = [ctypes.c_void_p]
    checks = Checks(echo="FAIL:")
    expect = checks.expect

    earlier, later = Host(folder, "earlier", standin), Host(folder, "later", standin)
    records = [earlier.record(), later.record()]
    instances = []
    for record in records:
        instance = ctypes.c_void_p()
        expect("create", core.tavCreateInstance(record, os.path.dirname(library).encode(),
                                                ctypes.byref(instance)) == 0 and instance)
        instances.append(instance)
    a, b = instances

    def start_encoder(host, instance):
        core.tavResiSetProcessLocation(instance, host.encoder.encode())
        core.tavResiSetAccessToken(instance, b"tok")
        return (expect("encoder started", poll(lambda: host.starts(), LIMIT)) and
                expect("start result 1", poll(lambda: (START_RESULT, 1) in host.events, LIMIT)))

    if start_encoder(earlier, a):
        # The status poll asks for the lists; the host asks for the groups again.
        expect("groups heard", poll(lambda: earlier.heard(GROUPS_UPDATED), LIMIT))
        heard = len(earlier.heard(GROUPS_UPDATED))
        expect("refresh", core.tavResiRefreshDestinationGroups(a) == 0)
        expect("refreshed groups heard", poll(lambda: len(earlier.heard(GROUPS_UPDATED)) > heard, LIMIT))
        # The encoder crashes: its exit is heard and the manager starts it again, for the earlier host.
        os.kill(earlier.starts()[0]["pid"], signal.SIGKILL)
        expect("encoder restarted", poll(lambda: len(earlier.starts()) == 2, LIMIT))
        expect("exit heard", poll(lambda: any("OnProcessExit" in line for line in earlier.logs), LIMIT))
        heard = len(earlier.heard(GROUPS_UPDATED))
        expect("polled again", poll(lambda: len(earlier.heard(GROUPS_UPDATED)) > heard, LIMIT))
    expect(f"the later host heard no Resi event: {later.events[:6]}", not later.events)
    expect(f"the later host heard no Resi line: {later.resi_lines()}", not later.resi_lines())

    # The later instance's own encoder, beside the earlier one's, is heard by the later host.
    if start_encoder(later, b):
        expect("the later host's groups", poll(lambda: later.heard(GROUPS_UPDATED), LIMIT))
    for instance in (b, a):
        core.tavDestroyInstance(instance)
    return checks.report()


if __name__ == "__main__":
    exit_timed(main)
