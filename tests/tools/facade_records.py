#!/usr/bin/python3
"""The engine's public records as a foreign host sees them: ctypes Structures written from the
records' published layout, filled by the exported default constructors of libzeAPI.so.
Usage: facade_records.py path/to/libzeAPI.so"""
import ctypes as C
import sys

lib = C.CDLL(sys.argv[1])
failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: {actual!r}, expected {expected!r}")


class StdString(C.Structure):  # the standard library's string of the engine's build
    _fields_ = [("data", C.c_void_p), ("size", C.c_uint64), ("local", C.c_char * 16)]


class zeNDIFinderSettings(C.Structure):
    _fields_ = [("showLocalSources", C.c_bool), ("pad", C.c_uint8 * 7), ("groups", C.c_char_p), ("extraIPs", C.c_char_p)]


class zeRenderCreateOptions(C.Structure):
    _fields_ = [("installPath", C.c_char_p), ("renderAPI", C.c_int32), ("blendGroups", C.c_bool),
                ("directInputIndexing", C.c_bool), ("pad0", C.c_uint8 * 2), ("advancedStatsMask", C.c_uint32),
                ("pad1", C.c_uint8 * 4), ("ndiFinder", zeNDIFinderSettings), ("reserved", C.c_uint64)]


class _prerollImageProps(C.Structure):
    _fields_ = [("pixels", C.c_void_p), ("width", C.c_int32), ("height", C.c_int32)]


class _playbackBehaviorProps(C.Structure):
    _fields_ = [("behavior", C.c_int32), ("loopCount", C.c_int32), ("loopDuration", C.c_float), ("softLoop", C.c_int32),
                ("softLoopDuration", C.c_float), ("reserved", C.c_uint8 * 60)]


class _endBehaviorProps(C.Structure):
    _fields_ = [("mode", C.c_int32), ("duration", C.c_float), ("color", C.c_float * 4)]


class _audioChannelInfo(C.Structure):
    _fields_ = [("level", C.c_float), ("delay", C.c_float), ("outputCount", C.c_int32), ("outputs", C.c_int32 * 64)]


class _triggerProps(C.Structure):
    _fields_ = [("x", C.c_int32), ("y", C.c_int32), ("width", C.c_int32), ("height", C.c_int32), ("slot", C.c_int32),
                ("scaleMode", C.c_int32), ("cropRect", C.c_float * 4), ("positionAlignment", C.c_int32),
                ("flipMode", C.c_int32), ("reserved0", C.c_uint8 * 8), ("endBehavior", _endBehaviorProps),
                ("autoPlay", C.c_bool), ("pad0", C.c_uint8 * 3), ("channels", _audioChannelInfo * 64),
                ("reserved1", C.c_int32), ("level", C.c_float), ("volume", C.c_float), ("grouped", C.c_int32),
                ("pad1", C.c_uint8 * 4), ("triggerTime", C.c_double), ("delay", C.c_double),
                ("groupNumber", C.c_int32), ("pad2", C.c_uint8 * 4), ("reserved2", C.c_uint8 * 88)]


class _prerollVideoProps(C.Structure):
    _fields_ = [("path", StdString), ("playbackBehavior", _playbackBehaviorProps), ("playRate", C.c_float),
                ("pad0", C.c_uint8 * 4), ("inPoint", C.c_double), ("outPoint", C.c_double),
                ("fadeInDuration", C.c_double), ("fadeOutDuration", C.c_double), ("inspector", C.c_bool),
                ("pad1", C.c_uint8 * 3), ("nativeRotation", C.c_int32), ("cropRect", C.c_float * 4),
                ("hardwareDecoding", C.c_bool), ("pad2", C.c_uint8 * 7), ("startPosition", C.c_double),
                ("premultipliedAlpha", C.c_int32), ("pad3", C.c_uint8 * 4)]


class _prerollAudioProps(C.Structure):
    _fields_ = _prerollVideoProps._fields_[:10] + [("audioMode", C.c_int32), ("startPosition", C.c_double)]


class _prerollLiveVideoProps(C.Structure):
    _fields_ = [("deviceID", StdString), ("audioDeviceID", StdString), ("reserved", C.c_int32), ("modeIndex", C.c_int32),
                ("withAudio", C.c_bool), ("pad0", C.c_uint8 * 3), ("scaleMode", C.c_int32),
                ("useInspectorAudio", C.c_bool), ("pad1", C.c_uint8 * 3), ("renderIndex", C.c_int32),
                ("drivesAutoOn", C.c_bool), ("pad2", C.c_uint8 * 3), ("alphaType", C.c_int32)]


class _audioChannelRouting(C.Structure):
    _fields_ = [("count", C.c_int32), ("channels", C.c_int32 * 64)]


class zeAudioFormat(C.Structure):
    _fields_ = [("sampleRate", C.c_int32), ("bitsPerSample", C.c_int32), ("unset", C.c_int32)]


class _audioDeviceInfo(C.Structure):
    _fields_ = [("id", C.c_char * 128), ("name", C.c_char * 128), ("channelCount", C.c_int32),
                ("formatCount", C.c_int32), ("formats", zeAudioFormat * 64), ("channelNames", (C.c_char * 128) * 64),
                ("deviceNumber", C.c_int32), ("deviceKind", C.c_int32)]


class _audioRoutingInfo(C.Structure):
    _fields_ = [("count", C.c_int32), ("channels", _audioChannelInfo * 64)]


def construct(record):
    """A record over bytes that are not zero, filled by its exported constructor."""
    name = record.__name__
    instance = record()
    C.memset(C.addressof(instance), 0xA5, C.sizeof(record))
    ctor = getattr(lib, f"_ZN{len(name)}{name}C1Ev")
    ctor.restype = None
    ctor(C.byref(instance))
    return instance


sizes = {zeNDIFinderSettings: 24, zeRenderCreateOptions: 56, _prerollImageProps: 16, _playbackBehaviorProps: 80,
         _endBehaviorProps: 24, _audioChannelInfo: 268, _triggerProps: 17368, _prerollVideoProps: 200,
         _prerollAudioProps: 168, _prerollLiveVideoProps: 96, _audioChannelRouting: 260, zeAudioFormat: 12,
         _audioDeviceInfo: 9232, _audioRoutingInfo: 17156}
for record, size in sizes.items():
    check(f"sizeof {record.__name__}", C.sizeof(record), size)

o = construct(zeRenderCreateOptions)
check("installPath", o.installPath, b"")
check("options", (o.renderAPI, o.blendGroups, o.directInputIndexing, o.advancedStatsMask, o.reserved), (0, True, False, 0, 0))
check("ndiFinder", (o.ndiFinder.showLocalSources, o.ndiFinder.groups, o.ndiFinder.extraIPs), (True, None, None))
n = construct(zeNDIFinderSettings)
check("zeNDIFinderSettings", (n.showLocalSources, n.groups, n.extraIPs), (True, None, None))
i = construct(_prerollImageProps)
check("_prerollImageProps", (i.pixels, i.width, i.height), (None, 0, 0))
p = construct(_playbackBehaviorProps)
check("_playbackBehaviorProps", bytes(p), bytes(80))
e = construct(_endBehaviorProps)
check("_endBehaviorProps", (e.mode, e.duration, list(e.color)), (0, 1.0, [0.0, 0.0, 0.0, 1.0]))
a = construct(_audioChannelInfo)
check("_audioChannelInfo", (a.level, a.delay, a.outputCount, list(a.outputs)), (1.0, 0.0, 0, [0] * 64))
t = construct(_triggerProps)
check("trigger placement", (t.x, t.y, t.width, t.height, t.slot, t.scaleMode, list(t.cropRect), t.positionAlignment,
                            t.flipMode, bytes(t.reserved0)), (0, 0, 0, 0, 0, 0, [0.0] * 4, 4, 0, bytes(8)))
check("trigger end", (t.endBehavior.mode, t.endBehavior.duration, list(t.endBehavior.color)), (0, 1.0, [0.0, 0.0, 0.0, 1.0]))
check("trigger autoPlay", t.autoPlay, True)
for ch in range(64):
    c = t.channels[ch]
    check(f"trigger channel {ch}", (c.level, c.delay, c.outputCount, c.outputs[0], list(c.outputs[1:])),
          (1.0, 0.0, 1, ch, [0] * 63))
check("trigger tail", (t.reserved1, t.level, t.volume, t.grouped, t.triggerTime, t.delay, t.groupNumber, bytes(t.reserved2)),
      (-1, 1.0, 0.0, 0, 0.0, 0.0, 0, bytes(88)))
v = construct(_prerollVideoProps)
check("video path", v.path.size, 0)
check("video", (bytes(v.playbackBehavior), v.playRate, v.inPoint, v.outPoint, v.fadeInDuration, v.fadeOutDuration, v.inspector,
                v.nativeRotation, list(v.cropRect), v.hardwareDecoding, v.startPosition),
      (bytes(80), 1.0, 0.0, 0.0, 0.0, 0.0, False, 0, [0.0] * 4, True, 0.0))
au = construct(_prerollAudioProps)
check("audio", (au.path.size, bytes(au.playbackBehavior), au.playRate, au.inPoint, au.outPoint, au.fadeInDuration,
                au.fadeOutDuration, au.inspector, au.audioMode, au.startPosition),
      (0, bytes(80), 1.0, 0.0, 0.0, 0.0, 0.0, False, 0, 0.0))
lv = construct(_prerollLiveVideoProps)
check("live", (lv.deviceID.size, lv.audioDeviceID.size, lv.modeIndex, lv.withAudio, lv.scaleMode, lv.drivesAutoOn, lv.alphaType),
      (0, 0, 0, False, 0, False, 0))
r = construct(_audioChannelRouting)
check("_audioChannelRouting", bytes(r), bytes(260))
f = construct(zeAudioFormat)
check("zeAudioFormat", (f.sampleRate, f.bitsPerSample), (44100, 16))
d = construct(_audioDeviceInfo)
check("device", (d.id, d.name, d.channelCount, d.formatCount, d.deviceNumber, d.deviceKind), (b"", b"", 2, 1, 0, 0))
check("device formats", {(x.sampleRate, x.bitsPerSample) for x in d.formats}, {(44100, 16)})
check("device channel names", {bytes(x) for x in d.channelNames}, {bytes(128)})
ri = construct(_audioRoutingInfo)
check("_audioRoutingInfo", bytes(ri), bytes(17156))

inspector = C.c_int32.in_dll(lib, "kLayerIndexInspector")
check("kLayerIndexInspector", inspector.value, -2)

for line in failures:
    print(line)
print("records checked" if not failures else f"{len(failures)} differences")
sys.exit(1 if failures else 0)
