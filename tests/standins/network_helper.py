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
  {"op": "drop", "channel": 3}                                 its connection to a channel of the core's closed and
                                                              the core's socket file removed (what a cleaner of
                                                              old files, or a helper clearing stale sockets, does)
  {"op": "exit", "code": 3}

Relay mode, for two linked hosts on one machine: $TAV_STANDIN_RELAY is {"listen": port, "peer": port,
"member": "127.0.0.3"}. The stand-in listens on 127.0.0.1:listen and connects to 127.0.0.1:peer (the other
stand-in); each `network_api` of a TavApiOut the core writes on 10 goes there (a 4-byte little-endian length,
the NetworkAPI bytes), and what comes from there reaches the core on 11 as a TavApiIn `network_api` of client 0.
A configuration on 12 with linking on gets the core a `group_update` naming the member (its address, the
configuration's port); the peer's connection ending gets it a `member_status_change` with that member
CONNECTION_STATUS_DISCONNECTED. As a helper does, it then connects to the peer again, trying until the peer
listens (what the core sends meanwhile is logged "relay-unsent" and dropped), and a peer that connects again
after it was gone gets the core a `member_status_change` with the member CONNECTION_STATUS_CONNECTED.
  {"op": "hold", "on": true}                                   what comes from the peer is logged ("held") and
                                                              kept from the core while on

Files beside the log steer the start: "<log>.crash" makes it exit at once with code 3; with
"<log>.stubborn" it does not exit when a configuration turns the network off, and says so on its output
every 0.2 s until it is ended.
Every received message is logged as {"event": "recv", "channel", "client", "type", "hex"}; the start record names
the hub folder, and {"event": "control", "pid"} says that the control socket is this stand-in's.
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


def encode_varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, value):
    """A protobuf field: bytes as length-delimited, an int as a varint."""
    if isinstance(value, int):
        return encode_varint(number << 3) + encode_varint(value)
    return encode_varint(number << 3 | 2) + encode_varint(len(value)) + value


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
                if not staying.is_set():
                    staying.set()
                    threading.Thread(target=say_staying, daemon=True).start()
            if RELAY and kind == 0:
                relay_from_core(channel, payload)


staying = threading.Event()


def say_staying():
    """A stubborn stand-in tells, until it is ended, that it stays on (on its output, as a busy helper does)."""
    while True:
        print("stand-in %d: the network is off, still here" % os.getpid(), flush=True)
        threading.Event().wait(0.2)


peers = {}
peers_lock = threading.Lock()


def peer(channel):
    with peers_lock:
        if channel not in peers:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(os.path.join(FOLDER, "mission.control%d" % channel))
            peers[channel] = s
        return peers[channel]


RELAY = json.loads(os.environ["TAV_STANDIN_RELAY"]) if os.environ.get("TAV_STANDIN_RELAY") else None
relay_state = {"out": None, "hold": False, "port": 0, "connecting": False, "lost": False}
relay_lock = threading.Lock()
LENGTH = struct.Struct("<I")


def relay_from_core(channel, payload):
    try:
        if channel == 10:
            for number, value in fields(payload):
                if number == 3:  # TavApiOut.network_api
                    relay_send(value)
        elif channel == 12:
            configuration = dict(fields(payload))
            if configuration.get(1) and configuration.get(11):  # enable_network, link_enable
                relay_state["port"] = configuration.get(2, 0)
                member = field(1, RELAY["member"].encode()) + field(2, relay_state["port"])
                group = field(3, b"stand-in group") + field(4, member)
                to_core(field(1, field(6, group)))  # TavApiIn.handler_in.group_update
    except ValueError:
        log(event="relay-unparsable", channel=channel)


def relay_send(message):
    with relay_lock:
        out = relay_state["out"]
        if out is None:
            log(event="relay-unsent", hex=message.hex())
            return
        try:
            out.sendall(LENGTH.pack(len(message)) + message)
        except OSError:  # the other stand-in is gone: connect again
            log(event="relay-failed", hex=message.hex())
            relay_reconnect(out)
            return
    log(event="relayed", hex=message.hex())


def relay_reconnect(dead):
    """Under relay_lock: lets the connection go (unless another replaced it) and connects anew, once at a time."""
    if relay_state["out"] is not dead:
        return
    relay_state["out"] = None
    if dead is not None:
        dead.close()
    if not relay_state["connecting"]:
        relay_state["connecting"] = True
        threading.Thread(target=relay_connect, daemon=True).start()


def member_status(status):
    """The member as the core knows it, with a connection status (1 connected, 2 disconnected)."""
    member = field(1, RELAY["member"].encode()) + field(2, relay_state["port"]) + field(8, status)
    to_core(field(1, field(7, field(1, member))))  # handler_in.member_status_change


def to_core(envelope):
    deliver(11, HEADER.pack(0, HEADER.size + len(envelope), 11, 0) + envelope)


def relay_connect():
    """Connects to the other stand-in, trying until it listens."""
    while True:
        try:
            out = socket.create_connection(("127.0.0.1", RELAY["peer"]))
            out.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            break
        except OSError:
            threading.Event().wait(0.05)
    with relay_lock:
        relay_state["out"] = out
        relay_state["connecting"] = False
    log(event="relay-connected")


def relay_accept(server):
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with relay_lock:
            back, relay_state["lost"] = relay_state["lost"], False
        if back:
            member_status(1)
            log(event="peer-back")
        threading.Thread(target=relay_read, args=(conn,), daemon=True).start()


def relay_read(conn):
    buf = b""
    while True:
        try:
            chunk = conn.recv(1 << 20)
        except OSError:
            chunk = b""
        if not chunk:
            break
        buf += chunk
        while len(buf) >= LENGTH.size and len(buf) >= LENGTH.size + LENGTH.unpack_from(buf)[0]:
            length = LENGTH.unpack_from(buf)[0]
            message, buf = buf[LENGTH.size:LENGTH.size + length], buf[LENGTH.size + length:]
            if relay_state["hold"]:
                log(event="held", hex=message.hex())
                continue
            to_core(field(2, message))  # TavApiIn.network_api
    member_status(2)
    log(event="peer-gone")
    # What goes to the peer went over a connection of its own, which is gone with it.
    with relay_lock:
        relay_state["lost"] = True
        relay_reconnect(relay_state["out"])


def start_relay():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", RELAY["listen"]))
    server.listen(4)
    threading.Thread(target=relay_accept, args=(server,), daemon=True).start()
    relay_state["connecting"] = True
    threading.Thread(target=relay_connect, daemon=True).start()


def command(line):
    order = json.loads(line)
    op = order["op"]
    if op == "hold":
        relay_state["hold"] = bool(order.get("on", True))
        return
    if op == "exit":
        log(event="exit", code=order.get("code", 0))
        os._exit(order.get("code", 0))
    channel = order["channel"]
    if op == "reopen":
        reopen(channel)
        return
    if op == "drop":
        with peers_lock:
            gone = peers.pop(channel, None)
        if gone is not None:
            gone.close()
        os.unlink(os.path.join(FOLDER, "mission.control%d" % channel))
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
    log(event="control", pid=os.getpid())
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
        folder=FOLDER,
        stdin_null=os.path.samefile("/dev/stdin", "/dev/null") if os.path.exists("/dev/stdin") else None)
    if os.path.exists(LOG_PATH + ".crash"):
        os._exit(3)
    locks = []
    for channel in range(2, 16, 2):
        serve(channel, locks)
    if RELAY:
        start_relay()
    log(event="ready", pid=os.getpid())
    control = os.environ.get("TAV_STANDIN_CONTROL")
    if control:
        threading.Thread(target=control_loop, args=(control,), daemon=True).start()
    threading.Event().wait()


if __name__ == "__main__":
    main()
