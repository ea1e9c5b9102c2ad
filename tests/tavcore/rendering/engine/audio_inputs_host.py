#!/usr/bin/python3
"""A windowless host written in Python over libTavCore.so's exports, with a sox tone playing into the
virtual microphone (TAV_AUDIO_SOURCE) and into the inputs of a virtual ASIO driver (TAV_ASIO_DRIVERS), and
the outputs playing into WAV files (TAV_AUDIO_SINK): the devices of kinds 0, 1 and 3 are listed (the
records read with struct; the driver among the audio outputs and inputs), the microphone and the
driver become audio inputs through tavUpdateAudioInputs, the AudioInputStatus levels agree with sox's
within 0.5 dB, monitoring the microphone plays it on the inspector output as well, and a workspace's
digital audio setup routes the buses as sox measures; set to auto-off, the microphone falls silent under
a foreground video cue and comes back when it is cleared; set to auto-on for video input 0 (a lavfi test
device, TAV_TEST_VIDEO_INPUTS), it is silent until a live video cue of that input is on air, plays while
it is, and falls silent again once the cue is cleared.

usage: audio_inputs_host.py <core library> <proto folder>
"""
import ctypes
import glob
import os
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import Host, goes_on_air, load_core, load_schema, one_screen_workspace, point_at  # noqa: E402
from pyhost import scratch  # noqa: E402

MODE, AUDIO_INPUT_STATUS = 16, 144  # offsets in the creation record
RECORD_SIZE, STATUS_SIZE = 28588, 1544
TONE_SECONDS = 150
MICROPHONE = "Microphone (Virtual Audio)"
DRIVER = "Virtual ASIO"
INPUT = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a1"
DRIVER_INPUT = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a2"
SCREEN = "7a0e5c3d-4b2f-4c1a-9e8d-0000000000a3"
CLIP, CLIP_CUE, CLIP_ACTION = ("7a0e5c3d-4b2f-4c1a-9e8d-0000000000b" + k for k in "123")
CAMERA, LIVE_CUE, LIVE_ELEMENT = ("7a0e5c3d-4b2f-4c1a-9e8d-0000000000c" + k for k in "123")
NODE = "video90"
DeviceFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
StatusFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


def device_record(address):
    """kind, unique id, name, device type, count, current of a TavDeviceInfo."""
    raw = ctypes.string_at(address, 528)
    kind, = struct.unpack_from("<i", raw, 0)
    unique = raw[4:260].split(b"\0")[0].decode()
    name = raw[260:516].split(b"\0")[0].decode()
    device_type, count, current = struct.unpack_from("<iii", raw, 516)
    return kind, unique, name, device_type, count, current


def sox_rms_db(path, channel, start, length, level="RMS lev dB"):
    text = subprocess.run(["sox", path, "-n", "remix", str(channel + 1), "trim", str(start), str(length), "stats"],
                          capture_output=True, text=True).stderr
    for line in text.splitlines():
        if line.startswith(level):
            return float(line.split()[3])
    return None


def until(done, result, bound=20):
    """What `result` gives once `done` holds, or at the bound: the sinks fill in real time, so a check of
    what they hold looks again until it holds rather than after a fixed pause."""
    deadline = time.monotonic() + bound
    while not done() and time.monotonic() < deadline:
        time.sleep(0.1)
    return result()


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    cue_pb2, workspace_pb2 = load_schema(proto_dir)
    import digitalAudio_pb2  # noqa: E402,F401  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    sources, sink = scratch.folder(), scratch.folder()
    # The microphone's tone lasts as long as the host may run under a sanitizer (capture follows the
    # clock, and the file's end is silence); the driver's inputs are measured early and play 30 s.
    tone = os.path.join(sources, MICROPHONE + ".wav")
    driver_tone = os.path.join(sources, "driver tone.wav")
    for path, seconds in ((tone, TONE_SECONDS), (driver_tone, 30)):
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", str(seconds), "sine",
                        "1000", "gain", "-6"], check=True)
    os.environ["TAV_AUDIO_SOURCE"] = "wav:" + sources
    # Big-endian 24-bit packed samples: the driver's inputs play the same tone.
    os.environ["TAV_ASIO_DRIVERS"] = f"name={DRIVER},in=2,out=2,type=1,frames=256,source={driver_tone}"
    os.environ["TAV_AUDIO_SINK"] = "wav:" + sink
    # A small lavfi test camera for the auto-on row.
    devices = scratch.folder()
    open(os.path.join(devices, NODE), "w").close()
    os.environ["TAV_VIDEO_DEVICE_DIR"] = devices
    os.environ["TAV_TEST_VIDEO_INPUTS"] = f"{NODE}:testsrc2=size=320x240:rate=30"
    core = load_core(library)
    core.tavEnumerateDevices.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, DeviceFn]
    core.tavUpdateAudioInputs.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavStartMonitoringAudioInput.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    core.tavStopMonitoringAudioInput.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    core.tavUpdateVideoInputs.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]

    checks = Checks()
    failures, expect = checks.failures, checks.expect

    statuses = []
    heard = threading.Condition()

    def on_status(record, user):
        raw = ctypes.string_at(record, STATUS_SIZE)
        name = raw[:256].split(b"\0")[0].decode()
        count, = struct.unpack_from("<i", raw, 256)
        rms = struct.unpack_from("<64d", raw, 264)[:count]
        with heard:
            statuses.append((name, count, rms))
            heard.notify_all()

    status_fn = StatusFn(on_status)
    host = Host()
    info = host.record()
    ctypes.c_int32.from_buffer(info, MODE).value = 2
    point_at(info, AUDIO_INPUT_STATUS, status_fn)
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    if not expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)) == 0) or not instance:
        return checks.report()

    def listed(kind):
        records = []
        result = core.tavEnumerateDevices(instance, kind, None, DeviceFn(lambda r, u: records.append(device_record(r))))
        return result, records

    result, outputs = listed(0)
    expect(f"video outputs listed ({result}, {outputs})", result == 0 and outputs and outputs[0][0] == 0)
    result, speakers = listed(1)
    expect(f"audio outputs listed ({result}, {speakers})",
           result == 0 and any(r[1] == "System Setting" and r[0] == 1 for r in speakers))
    expect(f"the driver is listed among the audio outputs ({speakers})",
           any(r[2] == DRIVER and r[1].startswith("asio:{") for r in speakers))
    result, microphones = listed(3)
    mic = [r for r in microphones if r[2] == MICROPHONE]
    expect(f"the microphone is listed as a stereo audio input ({microphones})",
           result == 0 and mic and mic[0][0] == 3 and mic[0][4] == 2 and mic[0][1].startswith("mmdevice:"))
    driver = [r for r in microphones if r[2] == DRIVER]
    expect(f"the driver is listed as an audio input ({microphones})",
           driver and driver[0][0] == 3 and driver[0][1].startswith("asio:{"))
    expect("video inputs are not listed", listed(2)[0] == -1)
    if failures:
        core.tavDestroyInstance(instance)
        return checks.report()

    settings = tavCore_pb2.AudioInputSettings(transitionTime=0.0)
    entry = settings.inputs.add()
    entry.uuid.string = INPUT
    entry.user_description = "Lectern"
    entry.audio_device.renderID = mic[0][1]
    routing = entry.audio_device.routing
    for c in range(2):
        routing.channels.add(level=0.0)
        routing.map.add(channel_index=c, mapped_indices=[c])
    entry.behavior_mode.on.SetInParent()
    driven = settings.inputs.add()
    driven.uuid.string = DRIVER_INPUT
    driven.user_description = "Desk"
    driven.audio_device.renderID = driver[0][1]
    for c in range(2):
        driven.audio_device.routing.channels.add(level=0.0)
        driven.audio_device.routing.map.add(channel_index=c, mapped_indices=[c])
    driven.behavior_mode.on.SetInParent()
    data = settings.SerializeToString()
    expect("audio inputs applied", core.tavUpdateAudioInputs(instance, data, len(data)) == 0)
    capture_began = time.monotonic()
    expected = sox_rms_db(tone, 0, 1, 1)
    for source in (mic[0][1], driver[0][1]):
        with heard:
            got = heard.wait_for(lambda: len([s for s in statuses if s[0] == source]) > 100, 30)
        expect(f"the levels of {source} reach the host", got)
        with heard:
            late = [s for s in statuses if s[0] == source][-20:]
        for name, count, rms in late:
            expect(f"{source}: two channels reported ({count})", count == 2)
            expect(f"{source}: RMS {rms[0]:.2f} dB against sox's {expected:.2f} dB", abs(rms[0] - expected) <= 0.5)
        print(source, "sox RMS", expected, "reported", [round(s[2][0], 2) for s in late[:5]])

    # Settings that do not parse are refused and change nothing: both inputs stay listed.
    expect("unparsable settings give -1", core.tavUpdateAudioInputs(instance, b"\x0a\xff\x01", 3) == -1)
    expect("monitoring starts", core.tavStartMonitoringAudioInput(instance, 0) == 0)
    expect("an input outside the list is refused", core.tavStartMonitoringAudioInput(instance, 2) == -1)
    expect("the second input is still listed", core.tavStopMonitoringAudioInput(instance, 1) == 0)

    def loud_sinks():
        loud = []
        for path in sorted(glob.glob(os.path.join(sink, "*.wav"))):
            level = sox_rms_db(path, 0, 0, 1000)
            if level is not None and level > -20:
                loud.append(path)
        return loud

    loud = until(lambda: len(loud_sinks()) >= 2, loud_sinks)
    expect(f"the main and the inspector outputs both play the input ({loud})", len(loud) >= 2)
    expect("monitoring stops", core.tavStopMonitoringAudioInput(instance, 0) == 0)

    # Buses: the microphone's left channel alone feeds bus 0, and the workspace's digital audio setup
    # plays bus 1 on the main output's left channel and bus 0 on its right.
    settings = tavCore_pb2.AudioInputSettings(transitionTime=0.0)
    entry = settings.inputs.add()
    entry.uuid.string = INPUT
    entry.audio_device.renderID = mic[0][1]
    for c in range(2):
        entry.audio_device.routing.channels.add(level=0.0)
        entry.audio_device.routing.map.add(channel_index=c, mapped_indices=[0] if c == 0 else [])
    entry.behavior_mode.on.SetInParent()
    data = settings.SerializeToString()
    expect("the microphone alone on bus 0", core.tavUpdateAudioInputs(instance, data, len(data)) == 0)
    workspace = one_screen_workspace(workspace_pb2, SCREEN, outputs[0][1])
    setup = workspace.digital_audio_setup
    for name in ("Bus A", "Bus B"):
        setup.buses.add(name=name)
    main_device = setup.main_output_device
    main_device.renderID = speakers[0][1]
    for c, bus in enumerate((1, 0)):
        main_device.routing.channels.add(level=0.0)
        main_device.routing.map.add(channel_index=c, mapped_indices=[bus])
    data = workspace.SerializeToString()
    look = core.tavAcquireTriggerHandle(instance)
    expect("the workspace with its digital audio setup",
           core.tavTriggerWorkspace(instance, look, data, len(data), 0) == 0)
    goes_on_air(core, host, instance, look, "workspace", expect)
    # The setup reopens the main output: its new sink file plays bus 0 on the right and nothing left.
    peak = sox_rms_db(tone, 0, 1, 1, "Pk lev dB")

    def routed_sinks():
        routed = []
        for path in sorted(glob.glob(os.path.join(sink, "waveout-*.wav"))):
            length = float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True).stdout or 0)
            if length < 1.0:
                continue  # a whole second of the new routing, not the reopening's first moments
            # Peaks: an underrun of the sink on a loaded machine lowers a second's RMS, not its peak.
            routed.append([sox_rms_db(path, c, length - 1.0, 1.0, "Pk lev dB") for c in range(2)])
        return routed

    def right_alone(routed):
        return any(r[0] is not None and r[1] is not None and r[0] < -60 and abs(r[1] - peak) <= 0.5 for r in routed)

    routed = until(lambda: right_alone(routed_sinks()), routed_sinks)
    expect(f"bus 0 plays on the right channel alone ({routed})", right_alone(routed))

    # Auto-off: the microphone falls silent while a full-screen foreground video (with a silent sound
    # track: only sounding videos turn inputs off) plays, and comes back once the video is cleared.
    main_sink = sorted(glob.glob(os.path.join(sink, "waveout-*.wav")), key=os.path.getmtime)
    main_sink = [path for path in main_sink if sox_rms_db(path, 1, max(float(subprocess.run(
        ["soxi", "-D", path], capture_output=True, text=True).stdout) - 1.0, 0.0), 1.0) > -20][-1:]
    if expect("the routed main output is found", main_sink):
        main_sink = main_sink[0]
        clip = os.path.join(sources, "clip.mp4")
        # Small and long enough that a slow run's first frames of it still find it playing.
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=30:duration=20", "-f", "lavfi", "-i",
                        "anullsrc=r=48000:cl=stereo", "-t", "20", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip], check=True)
        entry.behavior_mode.auto_off.SetInParent()
        data = settings.SerializeToString()
        expect("the microphone set to auto-off", core.tavUpdateAudioInputs(instance, data, len(data)) == 0)

        def sink_seconds():
            return float(subprocess.run(["soxi", "-D", main_sink], capture_output=True, text=True).stdout or 0)

        def last_second_after(seconds):
            """The peak of the sink's last second once it holds `seconds` more of sound: the sink drops
            what the mixer could not give in time, so on a slow run its seconds lag the clock's."""
            grown = sink_seconds() + seconds
            deadline = time.monotonic() + 20 * seconds
            while sink_seconds() < grown and time.monotonic() < deadline:
                time.sleep(0.1)
            expect(f"the sink grows by {seconds} s", sink_seconds() >= grown)
            expect(f"the microphone's tone still plays ({time.monotonic() - capture_began:.0f} s of {TONE_SECONDS})",
                   time.monotonic() - capture_began < TONE_SECONDS)
            length = sink_seconds()
            return sox_rms_db(main_sink, 1, max(length - 1.0, 0.0), 1.0, "Pk lev dB")

        def settles(heard_as):
            """Waits, bounded, until `heard_as` takes the peak of the sink's last quarter second: a cue's notice does
            not wait for the frame that shows it, which on a slow run (a sanitizer's) comes seconds later."""
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                level = sox_rms_db(main_sink, 1, max(sink_seconds() - 0.25, 0.0), 0.25, "Pk lev dB")
                if level is not None and heard_as(level):
                    return
                time.sleep(0.1)

        def during_and_after(cue, element, what, on_air, off_air):
            """Plays the cue; the last second's peak while its element is on air and after the clear of its
            layer, or None when it does not get there. `on_air` and `off_air` say what the sink should hear
            then, so the windows start once the frames have caught up."""
            data = cue.SerializeToString()
            handle = core.tavAcquireTriggerHandle(instance)
            expect(what, core.tavTriggerPrerollCue(instance, handle, data, len(data), None, 0, 0) == 0)
            if not (goes_on_air(core, host, instance, handle, what, expect) and
                    expect(f"{what} goes on air", host.wait_for_resource((element, 1), 20))):
                return None
            settles(on_air)
            during = last_second_after(2.5)
            layer = [r[3] for r in host.resources if r[0] == element][-1]
            expect(f"clear {what}", core.tavTriggerClearLayerAction(instance, 0, layer, None) == 0)
            cleared = host.ready.get(timeout=20)
            expect("clear activated", core.tavTriggerActivateWithHandle(instance, cleared) == 0)
            expect(f"{what} leaves the air", host.wait_for_resource((element, 3), 20))
            settles(off_air)
            return during, last_second_after(2.5)

        before = last_second_after(1.5)
        cue = cue_pb2.Cue()
        cue.uuid.string = CLIP_CUE
        action = cue.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_MEDIA
        action.uuid.string = CLIP_ACTION
        action.media.layer_type = action.LAYER_TYPE_FOREGROUND
        element = action.media.element
        element.uuid.string = CLIP
        element.url.absolute_string = "file://" + clip
        element.url.platform = element.url.PLATFORM_MACOS
        transport = element.video.transport
        transport.in_point, transport.out_point, transport.end_point, transport.play_rate = 0.0, 20.0, 20.0, 1.0

        def is_silent(level):
            return level < -40

        def is_heard(level):
            return abs(level - peak) <= 0.5

        levels = during_and_after(cue, CLIP, "the video cue", is_silent, is_heard)
        if levels:
            during, after = levels
            print("auto-off: before", before, "during", during, "after", after)
            expect(f"auto-off: heard before the video ({before})", abs(before - peak) <= 0.5)
            expect(f"auto-off: silent under the video ({during})", during < -40)
            expect(f"auto-off: heard again after it ({after})", abs(after - peak) <= 0.5)

        # Auto-on: listening to video input 0, the microphone is silent until a live video cue of that
        # input is on air, plays while it is, and is silent again once the cue is cleared.
        videos = tavCore_pb2.VideoInputSettings()
        camera = videos.inputs.add()
        camera.uuid.string = CAMERA
        camera.user_description = "Camera"
        camera.video_input_device.unique_id = os.path.join(devices, NODE)
        camera.video_input_device.name = "Test Device " + NODE
        camera.audio_type = camera.AUDIO_DEVICE_TYPE_NONE
        data = videos.SerializeToString()
        expect("the camera in video input 0", core.tavUpdateVideoInputs(instance, data, len(data)) == 0)
        entry.behavior_mode.auto_on.linked_video_inputs.append(0)
        data = settings.SerializeToString()
        expect("the microphone set to auto-on for input 0", core.tavUpdateAudioInputs(instance, data, len(data)) == 0)
        before = last_second_after(2.5)
        cue = cue_pb2.Cue()
        cue.uuid.string = LIVE_CUE
        action = cue.actions.add()
        action.isEnabled = True
        action.type = action.ACTION_TYPE_MEDIA
        action.media.layer_type = action.LAYER_TYPE_INPUT
        action.media.element.uuid.string = LIVE_ELEMENT
        action.media.element.live_video.live_video.live_video_index = 0
        levels = during_and_after(cue, LIVE_ELEMENT, "the live video cue", is_heard, is_silent)
        if levels:
            during, after = levels
            print("auto-on: before", before, "during", during, "after", after)
            expect(f"auto-on: silent before the live video ({before})", before < -40)
            expect(f"auto-on: heard while it is on air ({during})", abs(during - peak) <= 0.5)
            expect(f"auto-on: silent after it ({after})", after < -40)
    core.tavDestroyInstance(instance)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
