#!/usr/bin/python3
"""A stand-in for the network helper, written apart from the hub library: its own framing.

Installed beside the host executable under the helper's name. It serves the even channels 2 to 14
and writes to the odd channels 3 to 15 of the hub folder ($TAV_HUB_DIR), logs as JSON lines to
$TAV_STANDIN_LOG and takes commands, one JSON object a line, on the Unix socket $TAV_STANDIN_CONTROL:

  {"op": "send", "channel": 3, "client": 7, "hex": "..."}      a data message ("repeat": n sends the bytes n times over)
  {"op": "register" | "unregister", "channel": 3, "client": 7}  a client comes or goes
  {"op": "raw", "channel": 3, "hex": "..."}                    bytes as they are (no framing)
  ("fresh": true on "send" and "raw": on a connection of their own, answered once the core closes it)
  {"op": "reopen", "channel": 6}                               the channel's server made anew, its connections cut
  {"op": "exit", "code": 3}

Files beside the log steer the start: "<log>.crash" makes it exit at once with code 3; with
"<log>.stubborn" it does not exit when a configuration turns the network off.
Every received message is logged as {"event": "recv", "channel", "client", "type", "hex"}.
"""
import fcntl
import json
import os
import socket
import struct
import sys
import threading

HEADER = struct.Struct("<IQiQ")  # type, total length, channel, client id
LOG_PATH = os.environ.get("TAV_STANDIN_LOG", "")
FOLDER = os.environ.get("TAV_HUB_DIR", "")
log_lock = threading.Lock()


def log(**record):
    if not LOG_PATH:
        return
    with log_lock, open(LOG_PATH, "a", encoding="utf-8") as out:
        out.write(json.dumps(record) + "\n")


def varint(data, pos):
    value = shift = 0
    while pos < len(data):
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos
    raise ValueError("truncated varint")


def fields(data):
    """Top-level protobuf fields as (number, value) for varints and length-delimited values."""
    pos, out = 0, []
    while pos < len(data):
        key, pos = varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = varint(data, pos)
        elif wire == 2:
            length, pos = varint(data, pos)
            value, pos = data[pos:pos + length], pos + length
        elif wire == 1:
            value, pos = data[pos:pos + 8], pos + 8
        elif wire == 5:
            value, pos = data[pos:pos + 4], pos + 4
        else:
            raise ValueError("wire type")
        out.append((number, value))
    return out


def network_wanted(configuration):
    try:
        top = dict(fields(configuration))
        airplay = dict(fields(top.get(15, b"")))
        return bool(top.get(1, 0)) or bool(airplay.get(1, 0))
    except ValueError:
        return True


servers = {}  # channel -> (listening socket, accepted connections)


def serve(channel, locks=None):
    if locks is not None:  # a channel made anew keeps the lock it holds
        lock = os.open(os.path.join(FOLDER, "channel%d.lock" % channel), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(lock, fcntl.LOCK_EX)
        locks.append(lock)
    path = os.path.join(FOLDER, "mission.control%d" % channel)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    temp = path + ".binding.%d" % os.getpid()
    server.bind(temp)
    server.listen(8)
    os.rename(temp, path)  # appears under the channel's name only once listening
    servers[channel] = (server, [])
    threading.Thread(target=accept_loop, args=(server, channel), daemon=True).start()


def reopen(channel):
    server, conns = servers[channel]
    for conn in conns:
        conn.shutdown(socket.SHUT_RDWR)
    server.close()
    serve(channel)


def accept_loop(server, channel):
    while True:
        try:
            conn, _ = server.accept()
        except OSError:  # closed by a reopen
            return
        servers[channel][1].append(conn)
        threading.Thread(target=read_loop, args=(conn, channel), daemon=True).start()


def read_loop(conn, channel):
    buf = b""
    while True:
        chunk = conn.recv(1 << 20)
        if not chunk:
            return
        buf += chunk
        while len(buf) >= HEADER.size:
            kind, total, _, client = HEADER.unpack_from(buf)
            if len(buf) < total:
                break
            payload, buf = buf[HEADER.size:total], buf[total:]
            log(event="recv", channel=channel, client=client, type=kind, hex=payload.hex())
            if channel == 12 and kind == 0 and not network_wanted(payload):
                if not os.path.exists(LOG_PATH + ".stubborn"):
                    log(event="exit", code=0)
                    os._exit(0)


peers = {}
peers_lock = threading.Lock()


def peer(channel):
    with peers_lock:
        if channel not in peers:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(os.path.join(FOLDER, "mission.control%d" % channel))
            peers[channel] = s
        return peers[channel]


def command(line):
    order = json.loads(line)
    op = order["op"]
    if op == "exit":
        log(event="exit", code=order.get("code", 0))
        os._exit(order.get("code", 0))
    channel = order["channel"]
    if op == "reopen":
        reopen(channel)
        return
    if op == "raw":
        deliver(channel, bytes.fromhex(order["hex"]), order.get("fresh", False))
        return
    kind = {"send": 0, "register": 1, "unregister": 2}[op]
    payload = bytes.fromhex(order.get("hex", "")) * order.get("repeat", 1)
    deliver(channel, HEADER.pack(kind, HEADER.size + len(payload), channel, order["client"]) + payload,
            order.get("fresh", False))


def deliver(channel, data, fresh=False):
    """Sends on the channel's connection; one the core has closed is made anew once. A fresh
    connection carries only these bytes and is waited on until the core closes it."""
    if fresh:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(os.path.join(FOLDER, "mission.control%d" % channel))
            s.settimeout(60)
            try:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                while s.recv(65536):
                    pass
            except OSError:
                pass
        return
    try:
        peer(channel).sendall(data)
    except OSError:
        with peers_lock:
            peers.pop(channel, None)
        peer(channel).sendall(data)


def control_loop(path):
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    while True:
        conn, _ = server.accept()
        with conn, conn.makefile("r", encoding="utf-8") as lines:
            for line in lines:
                if line.strip():
                    try:
                        command(line)
                        conn.sendall(b"ok\n")
                    except (OSError, ValueError, KeyError) as error:
                        conn.sendall(("error %s\n" % error).encode())


def main():
    log(event="start", pid=os.getpid(), argv=sys.argv[1:], backtrace=os.environ.get("TAV_HELPER_BACKTRACE"),
        stdin_null=os.path.samefile("/dev/stdin", "/dev/null") if os.path.exists("/dev/stdin") else None)
    if os.path.exists(LOG_PATH + ".crash"):
        os._exit(3)
    locks = []
    for channel in range(2, 16, 2):
        serve(channel, locks)
    log(event="ready", pid=os.getpid())
    control = os.environ.get("TAV_STANDIN_CONTROL")
    if control:
        threading.Thread(target=control_loop, args=(control,), daemon=True).start()
    threading.Event().wait()


if __name__ == "__main__":
    main()
