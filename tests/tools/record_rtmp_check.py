#!/usr/bin/python3
"""A live RTMP stream from `zeapi-cli record --realtime` to ffmpeg listening on 127.0.0.1, through a
listener that goes away for 2 s of the stream and comes back. The status records must go from
streaming (2) to reconnecting (4) and back to 2, without giving up (5); both listeners' files must
hold H.264 and AAC, and the second must start with the stream header and a key frame.

The script paces itself by the status records the tool prints once a second of stream time; every
wait is bounded.

Usage: record_rtmp_check.py <zeapi-cli>"""
import json
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pyhost import scratch  # noqa: E402

RATE = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """The port listens, or has already taken the sender's connection (ffmpeg accepts only one)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table][1:]
    return any(row[1] == wanted and row[3] in ("0A", "01") for row in rows)


class Listener:
    """ffmpeg receiving the stream and copying it into a file."""

    def __init__(self, port, path):
        url = "rtmp://127.0.0.1:%d/live/test" % port
        # ffmpeg serves one connection only: a reconnect attempt the sender abandons mid-handshake
        # on a loaded machine ends it before we see it listen. A real server keeps listening, so
        # such a listener is started again.
        for _ in range(5):
            self.process = subprocess.Popen(
                ["ffmpeg", "-v", "error", "-y", "-listen", "1", "-timeout", "30", "-i", url, "-c", "copy",
                 "-copyinkf", "-flush_packets", "1", path], stdin=subprocess.DEVNULL)
            end = time.monotonic() + 10
            heard = False
            while not heard and self.process.poll() is None and time.monotonic() < end:
                heard = listening(port)
                time.sleep(0.001)
            if heard or self.process.poll() is None:
                break
        if not heard:
            raise SystemExit("ffmpeg does not listen on %d" % port)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=20)


def probe(path, what):
    return subprocess.run(["ffprobe", "-v", "error"] + what + ["-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.split()


def main():
    cli = sys.argv[1]
    port = free_port()
    work = scratch.folder("rtmp-")
    first, second = os.path.join(work, "first.flv"), os.path.join(work, "second.flv")
    listener = Listener(port, first)
    record = subprocess.Popen(
        [cli, "record", "--realtime", "--type", "12", "--size", "160x90", "--rate", str(RATE), "--seconds", "60",
         "--dest", "6:rtmp://127.0.0.1:%d/live#test" % port],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    states = []
    stopped_at = reconnected_at = None
    try:
        for line in record.stdout:
            status = json.loads(line)
            elapsed, state = status["elapsed"], status["state"]
            if not states or states[-1] != state:
                states.append(state)
            # The first listener goes once it has begun its file (after probing the stream).
            if stopped_at is None and state == 2 and elapsed >= 3 and os.path.exists(first) and \
                    os.path.getsize(first) > 0:
                listener.stop()
                stopped_at = elapsed
            elif stopped_at is not None and reconnected_at is None:
                if state == 4 and listener.process.poll() is not None and elapsed >= stopped_at + 2:
                    listener = Listener(port, second)
                elif state == 2 and listener.process.poll() is None:
                    reconnected_at = elapsed
            elif reconnected_at is not None and elapsed >= reconnected_at + 3:
                # Past the next key frame (a GOP is 2 s): the second file has a picture.
                record.send_signal(signal.SIGINT)
                break
            if state == 5:
                break
        record.stdout.read()
        record.wait(timeout=30)
        listener.process.wait(timeout=30)
    finally:
        for process in (record, listener.process):
            if process.poll() is None:
                process.kill()
                process.wait()
    failures = []
    if record.returncode != 0:
        failures.append("zeapi-cli record ended with %s" % record.returncode)
    if states[:3] != [2, 4, 2] or 5 in states:
        failures.append("states %s, wanted 2, 4, 2" % states)
    for path in (first, second):
        if not os.path.exists(path):
            failures.append("%s was not written" % path)
            continue
        codecs = probe(path, ["-show_entries", "stream=codec_name"])
        if sorted(codecs) != ["aac", "h264"]:
            failures.append("%s holds %s" % (path, codecs))
    if os.path.exists(second):
        flags = probe(second, ["-select_streams", "v:0", "-show_entries", "packet=flags"])
        if not flags or not flags[0].startswith("K"):
            failures.append("the second connection starts with %s" % flags[:1])
        errors = subprocess.run(["ffmpeg", "-v", "error", "-i", second, "-f", "null", "-"], capture_output=True,
                                text=True).stderr
        if errors:
            failures.append("ffmpeg decodes the second file with: " + errors)
    if failures:
        print("\n".join(failures))
        print("states", states, "listener stopped at", stopped_at, "back at", reconnected_at)
        return 1
    print("states", states, "listener stopped at %.1f s, back at %.1f s" % (stopped_at, reconnected_at))
    return 0


if __name__ == "__main__":
    sys.exit(main())
