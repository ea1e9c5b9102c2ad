"""A channel peer written apart from the library: its own framing, for checking ours.

  hub_peer.py send MODE SOCKET        connect to a channel and send what MODE says (whole=N: a message
                                      of total length N; announce=N: only a header announcing N)
  hub_peer.py serve SOCKET COUNT      serve a channel, print COUNT received messages as JSON lines
  hub_peer.py connect-after READY GO SOCKET
                                      create READY, wait for GO to exist, connect and print whether the
                                      server closed the connection
"""
import hashlib
import json
import os
import socket
import struct
import sys
import time

HEADER = struct.Struct("<IQiQ")  # type, total length, channel, client id
assert HEADER.size == 24


def frame(kind, channel, client, payload=b""):
    return HEADER.pack(kind, HEADER.size + len(payload), channel, client) + payload


def big_payload():
    return bytes(i * 7 % 251 for i in range(256)) * (10 * 1024 * 1024 // 256)


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(path)
    return s


def wait_closed(s):
    """True when the server closed our connection (it never writes)."""
    try:
        return s.recv(1) == b""
    except (ConnectionResetError, socket.timeout):
        return False


def send(mode, path):
    s = connect(path)
    if mode == "big" or mode.startswith("whole="):
        # A 64 MiB message can take a loaded machine longer than the connect's 10 s; the test's own
        # time-out still bounds a hang.
        s.settimeout(60)
    if mode == "one":
        s.sendall(frame(0, 3, 42, b"hello"))
    elif mode == "batch":
        s.sendall(frame(0, 3, 1, b"first") + frame(1, 3, 7) + frame(7, 3, 9, b"skipped") +
                  frame(0, 3, 2, b"") + frame(2, 3, 7) + frame(0, 3, 3, b"last"))
    elif mode == "split":
        data = frame(0, 3, 5, b"x" * 1000)
        for i in range(0, len(data), 7):
            s.sendall(data[i:i + 7])
            time.sleep(0.0005)
    elif mode == "big":
        s.sendall(frame(0, 3, 10, big_payload()))
    elif mode == "die-mid":
        s.sendall(frame(0, 3, 66, b"y" * 1000)[:300])
    elif mode.startswith("whole="):  # a whole message of that total length, then "one"
        total = int(mode[len("whole="):])
        s.sendall(frame(0, 3, 8, b"w" * (total - HEADER.size)) + frame(0, 3, 42, b"hello"))
    elif mode in ("garbage", "oversize") or mode.startswith("announce="):
        total = {"garbage": 5, "oversize": 1 << 40}.get(mode) or int(mode[len("announce="):])
        s.sendall(HEADER.pack(0, total, 3, 1) + b"z" * 64)
        print("closed" if wait_closed(s) else "open")
    s.close()


def connect_after(ready, go, path):
    open(ready, "w").close()
    deadline = time.monotonic() + 10
    while not os.path.exists(go) and time.monotonic() < deadline:
        time.sleep(0.005)
    s = connect(path)
    print("closed" if wait_closed(s) else "open")
    s.close()


def serve(path, count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    temp = path + ".binding"  # appear under the channel name only once listening
    s.bind(temp)
    s.listen(4)
    os.rename(temp, path)
    conn, _ = s.accept()
    conn.settimeout(10)
    buf = b""
    seen = 0
    while seen < count:
        while len(buf) >= HEADER.size:
            kind, total, channel, client = HEADER.unpack_from(buf)
            if len(buf) < total:
                break
            payload = buf[HEADER.size:total]
            buf = buf[total:]
            print(json.dumps({"type": kind, "total": total, "channel": channel, "client": client,
                              "size": len(payload), "sha1": hashlib.sha1(payload).hexdigest(),
                              "text": payload[:32].decode("latin-1")}), flush=True)
            seen += 1
            if seen == count:
                break
        if seen == count:
            break
        chunk = conn.recv(1 << 20)
        if not chunk:
            break
        buf += chunk
    conn.close()
    s.close()
    os.unlink(path)


if __name__ == "__main__":
    if sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "connect-after":
        connect_after(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "sha1-big":
        print(hashlib.sha1(big_payload()).hexdigest())
    else:
        serve(sys.argv[2], int(sys.argv[3]))
