#!/usr/bin/python3
"""The example host records its screen (25 frames a second, stopped when the core reports two seconds
of stream time) while its process is held still three times for 0.3 s (SIGSTOP, then SIGCONT): an
engine that falls behind its recording. The MP4 must keep its frame rate and its time: ffprobe reads
25/1, one frame for each 1/25 s of the video's duration, the video as long as the audio within two
frames and at least the second and a half recorded; the frames repeated for the late pictures are
counted in one line. The file ends with the frame at which it was stopped: the host prints the report it
stopped on, which must be the first of the core's reports at or past its mark (a second and a half: the
report of two seconds, within half a second; on a loaded machine reports come late, so that one may read
more), and the time the core's stop status gives; the file holds the frames up to that time, to the
nearest frame, however late the stop went on air.

Every wait is bounded; nothing is timed.

Usage: host_recording_check.py <tavhost>"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

RATE = 25
FRAME = 1.0 / RATE
REPEATS_LINE = "frames repeated where pictures came late"
STOPPING_LINE = "tavhost: stopping the recording when the core reports "
STOPPED_LINE = "tavhost: the recording stopped at "
MARK = 1.5  # the host stops on the first report of at least this much stream time


def probe(path, stream, entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                          "stream=" + entries, "-of", "default=nw=1", path],
                         capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def start_host(host, scratch, **options):
    """The example host, recording into the scratch folder's "recordings", its output in lines on a pipe;
    the process and the recordings folder."""
    recordings = os.path.join(scratch, "recordings")
    env = dict(os.environ, TAVHOST_RECORDING=recordings, TAVHOST_FRAME=os.path.join(scratch, "frame.png"))
    process = subprocess.Popen([host], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True,
                               errors="replace", **options)
    return process, recordings


def main():
    host = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        process, recordings = start_host(host, scratch)
        lines = []
        encoding = threading.Event()

        def read():
            for line in process.stdout:
                lines.append(line)
                if "[Thread mediaEncoder] Thread created" in line:
                    encoding.set()

        reader = threading.Thread(target=read)
        reader.start()
        try:
            if not encoding.wait(240):
                raise SystemExit("the recording did not start:\n" + "".join(lines))
            for _ in range(3):
                process.send_signal(signal.SIGSTOP)
                time.sleep(0.3)
                process.send_signal(signal.SIGCONT)
                time.sleep(0.15)
            code = process.wait(240)
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGCONT)
                process.kill()
                process.wait()
            reader.join()
        output = "".join(lines)
        if code != 0:
            raise SystemExit("tavhost exited with %d:\n%s" % (code, output))
        files = os.listdir(recordings)
        if len(files) != 1:
            raise SystemExit("expected one recording, found %s" % files)
        path = os.path.join(recordings, files[0])
        video = probe(path, "v:0", "r_frame_rate,nb_read_frames,duration")
        audio = probe(path, "a:0", "duration")
        frames, duration = int(video["nb_read_frames"]), float(video["duration"])
        failures = []
        if video["r_frame_rate"] != "%d/1" % RATE:
            failures.append("frame rate %s" % video["r_frame_rate"])
        if abs(frames * FRAME - duration) > 1e-3:
            failures.append("%d frames over %.3f s: %.2f a second" % (frames, duration, frames / duration))
        # Two frames: on a loaded machine the sound written at the stop was seen to run up to 74 ms past the
        # last picture's slot (a frame and a half).
        if abs(duration - float(audio["duration"])) > 2 * FRAME:
            failures.append("video %.3f s, audio %s s" % (duration, audio["duration"]))
        if duration < 1.5 - FRAME:
            failures.append("only %.3f s recorded" % duration)
        stopping = [line.split(STOPPING_LINE)[1] for line in lines if STOPPING_LINE in line]
        stopped = [float(line.split(STOPPED_LINE)[1].split()[0]) for line in lines if STOPPED_LINE in line]
        if len(stopping) != 1:
            failures.append("the host told %d reports it stopped on" % len(stopping))
        else:
            # "2.000 s of it (its reports: 0.000 1.000 2.000)"
            stopped_on = float(stopping[0].split()[0])
            reports = [float(at) for at in stopping[0].split("its reports:")[1].strip(" )\n").split()]
            first = next((at for at in reports if at >= MARK), None)
            if first is None or stopped_on != first:
                failures.append("the host stopped on the report of %.3f s, not on the first at or past %.1f s "
                                "among %s" % (stopped_on, MARK, reports))
            stopping = [stopped_on]
        if len(stopped) != 1:
            failures.append("the host told %d stop times" % len(stopped))
        elif abs(frames - stopped[0] * RATE) > 0.5 + 1e-6:
            # The stop's status tells where the file ends: the frames of 0, 1/25, ... up to that time.
            failures.append("%d frames for a file the core says ends at %.3f s (%.2f frames)" %
                            (frames, stopped[0], stopped[0] * RATE))
        repeats = [line for line in lines if REPEATS_LINE in line]
        if len(repeats) != 1:
            failures.append("%d lines count the repeats: %s" % (len(repeats), repeats))
        if failures:
            raise SystemExit("; ".join(failures) + "\n" + output)
        print("%d frames, %.3f s for a stop at %.3f s (pressed on the report of %.3f s), %s" %
              (frames, duration, stopped[0], stopping[0], repeats[0].strip()))


if __name__ == "__main__":
    main()
