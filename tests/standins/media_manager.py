#!/usr/bin/python3
"""Stand-in for the media-manager helper: one AF_UNIX socket in a test folder, answered by script.

    media_manager.py PROTO_DIR SOCKET LOGFILE SCRIPT_JSON

Writes one JSON line per event to LOGFILE ({"event": "listening"}, {"event": "hello", "hex": ...},
{"event": "request", "kind": ..., "id": ..., "fields": ...}, {"event": "closed"}) and exits by itself after
the script's "lifetime" seconds (default 600, past any test's time-out) or when its parent test closes it. SCRIPT keys:
  handshake  "ack 1.2.0" | "nack 2.0.0" | "word mmver 1.0.0" | "word abcde 1.0.0" | "close"
  references list of {"uuid", "state": "success"|"deleted"|"progress"|"none", "url"} for every Start answer
  silent     request kinds never answered (e.g. ["ping"])
  restart_on ping id whose arrival drops the connection (the helper restarting); later ones are answered
  notify_on  ping id that is answered after a media_reference notification for the first reference
  start_answer  "bad_second_uuid": the Start answer's second reference has a uuid that is no UUID
  weird_on   ping id answered first by packets the client cannot use (no header, an id that is no UUID,
             an id never issued, a body that is no message), then by its own id without a result
  flood_on   {"id": ping id, "count": N, "bytes": B}: at that Ping the helper stops reading and sends N
             media_reference notifications of about B bytes each, logs {"event": "flooded"} and holds on
  sized      {"<ping id>": N}: that Ping's answer packet has a body of exactly N bytes (padded with a field
             the reader skips); a size over the reader's limit is sent as the header alone
"""
import json
import os
import socket
import struct
import sys
import threading
import time

proto_dir, socket_path, log_path, script_json = sys.argv[1:5]
script = json.loads(script_json)
# A test that starts many stand-ins hands them the modules it generated once.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyhost.schema import handed_down_modules  # noqa: E402
from pyhost import scratch  # noqa: E402

handed_down_modules("MEDIA_HOST_MODULES", proto_dir, lambda: scratch.folder(prefix="mm-pb2-"))
import helper_workspace_pb2 as workspace  # noqa: E402

log_lock = threading.Lock()


def log(**event):
    with log_lock, open(log_path, "a") as out:
        out.write(json.dumps(event) + "\n")


def read_exact(conn, size):
    data = b""
    while len(data) < size:
        piece = conn.recv(size - len(data))
        if not piece:
            return None
        data += piece
    return data


def send_packet(conn, message):
    body = message.SerializeToString()
    conn.sendall(struct.pack("<Q", len(body)) + body)


def varint(value):
    out = b""
    while True:
        byte = value & 0x7F
        value >>= 7
        out += bytes([byte | (0x80 if value else 0)])
        if not value:
            return out


def send_sized(conn, body, size):
    if size > 0x100000:
        conn.sendall(struct.pack("<Q", size))
        return
    # Field 15, length-delimited: unknown to the reader, skipped by it.
    for length in range(size - len(body), -1, -1):
        pad = b"\x7a" + varint(length) + b"x" * length
        if len(body) + len(pad) == size:
            break
    conn.sendall(struct.pack("<Q", size) + body + pad)


def fill_reference(target, spec):
    target.uuid = spec["uuid"]
    state = spec.get("state", "success")
    if state == "success":
        target.success.media_info.url = spec.get("url", "file:///media/clip.mov")
    elif state == "deleted":
        target.deleted.SetInParent()
    elif state == "progress":
        target.progress.SetInParent()


def start_answer(envelope):
    answer = workspace.ServerMessage()
    answer.response_envelope.header.id = envelope.header.id
    references = list(script.get("references", []))
    if script.get("start_answer") == "bad_second_uuid":
        references = references[:1] + [{"uuid": "not-a-uuid"}] + references[1:]
    start = answer.response_envelope.response.start
    start.SetInParent()
    for spec in references:
        fill_reference(start.media_references.add(), spec)
    return answer


def serve(conn):
    hello = read_exact(conn, 8)
    if hello is None:
        log(event="closed")
        return "closed"
    log(event="hello", hex=hello.hex())
    words = script.get("handshake", "ack 1.2.0").split()
    if words[0] == "close":
        conn.close()
        log(event="closed")
        return "closed"
    command = {"ack": b"mmvac", "nack": b"mmvna"}.get(words[0]) or words[1].encode()
    version = bytes(int(part) for part in words[-1].split("."))
    conn.sendall(command + version)
    if words[0] != "ack":
        time.sleep(0.2)
        conn.close()
        log(event="closed")
        return "refused"
    while True:
        header = read_exact(conn, 8)
        if header is None:
            log(event="closed")
            return "closed"
        body = read_exact(conn, struct.unpack("<Q", header)[0])
        message = workspace.ClientMessage()
        message.ParseFromString(body)
        envelope = message.request
        kind = envelope.WhichOneof("request")
        log(event="request", kind=kind, id=envelope.header.id,
            fields=str(getattr(envelope, kind)) if kind else "")
        if kind in script.get("silent", []):
            continue
        if kind == "start":
            send_packet(conn, start_answer(envelope))
            continue
        if kind == "ping" and envelope.ping.id == script.get("restart_on"):
            script["restart_on"] = None
            conn.close()
            log(event="closed")
            return "restart"
        flood = script.get("flood_on")
        if kind == "ping" and flood and envelope.ping.id == flood["id"]:
            note = workspace.ServerMessage()
            fill_reference(note.notification.media_reference,
                           {"uuid": script["references"][0]["uuid"], "url": "file:///" + "f" * flood["bytes"]})
            body = note.SerializeToString()
            packet = struct.pack("<Q", len(body)) + body
            for _ in range(flood["count"]):
                conn.sendall(packet)
            log(event="flooded")
            threading.Event().wait()
        if kind == "ping" and envelope.ping.id == script.get("notify_on"):
            note = workspace.ServerMessage()
            fill_reference(note.notification.media_reference, script["references"][0])
            note.notification.media_reference.progress.SetInParent()
            send_packet(conn, note)
        answer = workspace.ServerMessage()
        answer.response_envelope.header.id = envelope.header.id
        response = answer.response_envelope.response
        if kind == "ping" and envelope.ping.id == script.get("weird_on"):
            for header_id in (None, "zz", "00000000-0000-4000-8000-0000000000ff"):
                weird = workspace.ServerMessage()
                weird.response_envelope.response.pong.id = envelope.ping.id
                if header_id is not None:
                    weird.response_envelope.header.id = header_id
                send_packet(conn, weird)
            conn.sendall(struct.pack("<Q", 2) + b"\x0a\x05")  # a length past the body's end
            empty = workspace.ServerMessage()
            empty.response_envelope.header.id = envelope.header.id.upper()
            send_packet(conn, empty)
            continue
        size = script.get("sized", {}).get(str(envelope.ping.id)) if kind == "ping" else None
        if size is not None:
            response.pong.id = envelope.ping.id
            send_sized(conn, answer.SerializeToString(), size)
            if size > 0x100000:
                # The reader gave up on this connection: the helper starts a fresh one.
                conn.close()
                log(event="closed")
                return "restart"
            continue
        if kind == "ping":
            response.pong.id = envelope.ping.id
        elif kind in ("add", "duplicate", "apply", "remove", "trigger"):
            getattr(response, kind).SetInParent()
        elif kind == "change_show_directory":
            response.change_show_directory.SetInParent()
        send_packet(conn, answer)


def main():
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(socket_path)
    server.listen(8)
    deadline = time.time() + script.get("lifetime", 600)
    threading.Timer(max(0.0, deadline - time.time()), lambda: os._exit(0)).start()
    log(event="listening")
    while True:
        conn, _ = server.accept()
        log(event="accepted")
        try:
            serve(conn)
        except OSError as error:
            # The client gave up on this connection (a loaded machine answers after its patience): a
            # manager serves the next one, as it would have had the answer been in time.
            conn.close()
            log(event="closed", error=str(error))


main()
