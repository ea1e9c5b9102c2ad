#!/usr/bin/python3
"""The example host records its screen onto a volume that fills up: once its encoder runs, the host's
process may write no byte more to any file (RLIMIT_FSIZE at 0, SIGXFSZ ignored, so a write fails with
EFBIG as a full disk's does with ENOSPC). The core logs the failed write in one line beside the file's
name, and the host must not call the recording a success: no "recorded the screen as" line, the
recording said to have failed (by the status the core reports, or, when the write failed while the
encoder caught up at the stop, by the empty file), exit code 1. The file left behind is empty (no whole
fragment reached it) or reads.

Every wait is bounded; nothing is timed.

Usage: host_recording_failure_check.py <tavhost>"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading

from host_recording_check import start_host

FAILED_WRITE = "av_interleaved_write_frame failed with ret = -27"
SUCCESS = "tavhost: recorded the screen as "
FAILURE = ("tavhost: the recording failed", "tavhost: the recording did not start, or it failed")


def main():
    host = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        process, recordings = start_host(host, scratch,
                                         preexec_fn=lambda: signal.signal(signal.SIGXFSZ, signal.SIG_IGN))
        lines = []
        limited = threading.Event()

        def read():
            for line in process.stdout:
                lines.append(line)
                if "[Thread mediaEncoder] Thread created" in line and not limited.is_set():
                    # The volume is full from here on: the first fragment, a second of stream time away,
                    # cannot be written.
                    _, hard = resource.prlimit(process.pid, resource.RLIMIT_FSIZE)
                    resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (0, hard))
                    limited.set()

        reader = threading.Thread(target=read)
        reader.start()
        try:
            code = process.wait(240)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            reader.join()
        output = "".join(lines)
        failures = []
        if not limited.is_set():
            raise SystemExit("the recording did not start:\n" + output)
        failed = [line for line in lines if FAILED_WRITE in line]
        if len(failed) != 1 or recordings not in failed[0]:
            failures.append("%d lines tell of the failed write, naming the file: %s" % (len(failed), failed))
        if any(SUCCESS in line for line in lines):
            failures.append("the host called the failed recording a success")
        if not any(line.startswith(FAILURE) for line in lines):
            failures.append("the host did not say the recording failed")
        if code != 1:
            failures.append("tavhost exited with %d, not 1" % code)
        for name in os.listdir(recordings) if os.path.isdir(recordings) else []:
            path = os.path.join(recordings, name)
            if os.path.getsize(path) == 0:
                continue
            read_back = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", path],
                                       capture_output=True, text=True)
            if read_back.returncode != 0:
                failures.append("%s does not read: %s" % (name, read_back.stderr.strip()))
        if failures:
            raise SystemExit("; ".join(failures) + "\n" + output)
        print("the failed recording was told as one: %s" % failed[0].strip())


if __name__ == "__main__":
    main()
