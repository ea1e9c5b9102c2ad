"""A host written in Python on the manual-clock core: LTC written by libltc's own encoder (01:00:00:00
on, 25 fps, the second channel of a 48 kHz stereo WAV file) plays into the virtual microphone
(TAV_AUDIO_SOURCE); a timed playback session with SMPTE timing on that input is played while the
clock moves one timecode frame at a time, and the session's status reports each LTC frame in turn,
running at 25 fps, and stopped on the last frame once the file has played.

usage: ltc_session_host.py <manual clock core library> <the core's install folder> <proto folder>
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from manual_clock import ManualClock  # noqa: E402
from timed_cues_host import Status, activate_display_settings, load_schema, session_signatures  # noqa: E402
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import Host, load_core  # noqa: E402
from pyhost import scratch  # noqa: E402

MICROPHONE = "Microphone (Virtual Audio)"
FPS, RATE, FRAMES = 25, 48000, 75
LTC_TV_625_50 = 1
FRAME_NS = 1_000_000_000 // FPS
START = 3600.0  # 01:00:00:00
DeviceFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class SMPTETimecode(ctypes.Structure):
    _fields_ = [("timezone", ctypes.c_char * 6)] + [(n, ctypes.c_ubyte) for n in
                                                    ("years", "months", "days", "hours", "mins", "secs", "frame")]


def ltc_wav(path):
    """FRAMES frames of LTC from 01:00:00:00 as 16-bit stereo: a steady first channel, LTC second."""
    ltc = ctypes.CDLL(ctypes.util.find_library("ltc") or "libltc.so.11")
    ltc.ltc_encoder_create.restype = ctypes.c_void_p
    ltc.ltc_encoder_create.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_int, ctypes.c_int]
    for name in ("ltc_encoder_encode_frame", "ltc_encoder_inc_timecode", "ltc_encoder_free"):
        getattr(ltc, name).argtypes = [ctypes.c_void_p]
    ltc.ltc_encoder_set_timecode.argtypes = [ctypes.c_void_p, ctypes.POINTER(SMPTETimecode)]
    ltc.ltc_encoder_get_bufferptr.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                                              ctypes.c_int]
    encoder = ltc.ltc_encoder_create(RATE, FPS, LTC_TV_625_50, 0)
    start = SMPTETimecode(timezone=b"+0000", hours=1)
    ltc.ltc_encoder_set_timecode(encoder, ctypes.byref(start))
    samples = bytearray()
    for _ in range(FRAMES):
        ltc.ltc_encoder_encode_frame(encoder)
        buffer = ctypes.POINTER(ctypes.c_ubyte)()
        count = ltc.ltc_encoder_get_bufferptr(encoder, ctypes.byref(buffer), 1)
        for i in range(count):
            samples += struct.pack("<hh", 500, (buffer[i] - 128) * 256)
        ltc.ltc_encoder_inc_timecode(encoder)
    ltc.ltc_encoder_free(encoder)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(samples))
    return len(samples) // 4


def main():
    library, install, proto_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    timed_pb2, workspace_pb2, _ = load_schema(proto_dir)
    sources = scratch.folder()
    written = ltc_wav(os.path.join(sources, MICROPHONE + ".wav"))
    os.environ["TAV_AUDIO_SOURCE"] = "wav:" + sources
    core = load_core(library)
    clock = ManualClock(core)
    session_signatures(core)
    core.tavEnumerateDevices.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, DeviceFn]

    checks = Checks()
    expect = checks.expect

    expect(f"the WAV holds {FRAMES} LTC frames ({written} samples)", written == FRAMES * RATE // FPS)
    expect("clock installed", clock.install(1_000_000_000))
    host = Host()
    info = host.record()
    instance = ctypes.c_void_p()
    if not expect("create", core.tavCreateInstance(info, install.encode(), ctypes.byref(instance)) == 0
                  and instance.value):
        return checks.report()

    # The core runs what it is sent once display settings are active.
    def heard(event):
        with host.lock:
            return event in host.heard
    activate_display_settings(core, instance, clock, heard, workspace_pb2, expect)

    # The microphone's id as the devices of kind 3 list it.
    listed = []
    core.tavEnumerateDevices(instance, 3, None, DeviceFn(
        lambda r, u: listed.append((ctypes.string_at(r + 4, 256).split(b"\0")[0].decode(),
                                    ctypes.string_at(r + 260, 256).split(b"\0")[0].decode()))))
    mic = [unique for unique, name in listed if name == MICROPHONE]
    if not expect(f"the microphone is listed ({listed})", mic):
        clock.running_on(lambda: core.tavDestroyInstance(instance))
        return checks.report()

    playback = timed_pb2.TimedPlayback()
    smpte = playback.timing.smpte_timecode
    smpte.device_identifier = mic[0]
    smpte.channel = 1
    smpte.format = timed_pb2.TimedPlayback.Timing.SMPTETimecode.FORMAT_25_FPS
    data = playback.SerializeToString()
    session = core.tavCreateTimedPlaybackSession(instance, data, len(data))
    expect(f"session made ({session})", session > 0)
    play = timed_pb2.TimedPlayback.Update()
    play.play.SetInParent()
    data = play.SerializeToString()
    expect("play", core.tavUpdateTimedPlaybackSession(instance, session, data, len(data)) == 0)

    # A quarter of an LTC frame at a time (one capture block or less); the status after each frame.
    readings = []
    for _ in range(FRAMES + 25):
        clock.step(4, ns=FRAME_NS // 4)
        status = Status()
        expect("status", core.tavGetTimedPlaybackSessionStatus(instance, session, ctypes.byref(status)) == 0)
        readings.append((status.time, status.play_state, status.frame_rate))
    print("readings", [(round(t, 3), p, r) for t, p, r in readings])
    frames = []
    for t, play_state, rate in readings:
        if t < START:
            continue
        frame = (t - START) * FPS
        expect(f"{t} is a frame's time exactly", abs(frame - round(frame)) < 1e-6)
        if not frames or frames[-1] != round(frame):
            expect(f"playing at 25 fps while the timecode runs ({t}: {play_state}, {rate})",
                   play_state == 1 and rate == FPS)
            frames.append(round(frame))
    expect(f"each frame in turn ({frames})", frames and all(b == a + 1 for a, b in zip(frames, frames[1:])))
    expect(f"the file's frames are read to the last ({frames})", frames and frames[0] <= 2 and frames[-1] == FRAMES - 1)
    # Once the file has played no timecode comes: the last frame's time stays, stopped.
    expect(f"stopped on the last frame after the end ({readings[-1]})",
           readings[-1][1] == 0 and abs(readings[-1][0] - START - (FRAMES - 1) / FPS) < 1e-6)

    expect("session destroyed", core.tavDestroyTimedPlaybackSession(instance, session) == 0)
    clock.step()
    clock.running_on(lambda: core.tavDestroyInstance(instance))  # its shutdown waits for frames
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
