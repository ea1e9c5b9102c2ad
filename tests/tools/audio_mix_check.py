#!/usr/bin/python3
"""Computes, from the mixing rules alone, the bytes `zeapi-cli audio-mix` must write to its devices
for a set of fixtures, and compares them with what it wrote. The arithmetic uses only struct, math
and json; the rest of the script only runs the tool.

Usage: audio_mix_check.py <zeapi-cli>"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

PASS = 800
TONE_INCREMENT = 0.05654866776461628
FORMATS = {"int16": 2, "int32": 4, "float": 4, "planar": 4}


class Client:
    """A client fed constant or ramp packets, mixed as the rules say: silent for the pass that sees
    the start, faded in (with the level ramping up from 0) over the next, then at its level."""

    def __init__(self, spec, mix_channels):
        self.channels = spec.get("channels", 2)
        self.level = spec.get("level", 1.0)
        self.signal = spec.get("signal", "constant")
        self.values = (spec.get("values", []) + [0.0] * self.channels)[: self.channels]
        self.gains = [1.0] * 64
        self.maps = [[c % 16] if c % 16 < mix_channels else [] for c in range(64)]
        if "routes" in spec:
            self.maps = [[] for _ in range(64)]
            for i, route in enumerate(spec["routes"]):
                self.gains[i] = struct.unpack("<f", struct.pack("<f", route.get("level", 1.0)))[0]
                self.maps[i] = [t for t in route["targets"] if 0 <= t < mix_channels][:16]
        self.frame = 0

    def sample(self, frame, channel):
        if self.signal == "ramp":
            return ((frame % 100) - 50) / 40.0 * (channel + 1)
        return self.values[channel]

    def mix(self, mix, pass_index, mix_channels):
        if pass_index == 0:
            return
        fade = 0.0 if pass_index == 1 else 1.0
        step = 1.0 / PASS if pass_index == 1 else 0.0
        slope = (0.0 - self.level) / PASS if pass_index == 1 else 0.0
        for k in range(PASS):
            ramp = (PASS - k) * slope + self.level
            gain = ramp * fade
            fade += step
            for c in range(self.channels):
                x = self.sample(self.frame + k, c) * gain * self.gains[c]
                for t in self.maps[c]:
                    mix[k * mix_channels + t] += x
        self.frame += PASS


class Slot:
    def __init__(self, spec):
        self.format = spec.get("format", "int16")
        self.channels = spec.get("channels", 2)
        self.kind = spec.get("kind", 6)
        self.out = spec["out"]
        self.phase = 0.0
        self.mute = [False] * 64
        self.tone = [False] * 64
        self.scale = [1.0] * 16
        self.maps = [[o % 16] for o in range(64)]


def apply(command, slots, state):
    op = command["op"]
    slot = command.get("slot", 0) - 1  # slot 0 holds no device in these fixtures
    if op == "MuteAll":
        state["channel_mute"][: state["channels"]] = [command.get("flag", 1) != 0] * state["channels"]
        return
    if slot < 0 or slot >= len(slots):
        return
    group = slots[slot].kind in (4, 5)
    targets = [s for s in slots if s.kind in (4, 5)] if group else [slots[slot]]
    for s in targets:
        physical = command.get("physical", 0)
        size = min(s.channels, 64) if physical else state["channels"]
        if op == "SetScale":
            s.scale = [command["scale"]] * 16
        elif op == "AdjustScale":
            s.scale = [v * command["scale"] for v in s.scale]
        elif op in ("EnableTones", "EnableMute"):
            listed = command["channels"][: min(len(command["channels"]), size)]
            flags = [command.get("enable", 1) != 0 and c in listed for c in range(size)]
            target = (s.tone if op == "EnableTones" else s.mute) if physical else \
                (state["channel_tone"] if op == "EnableTones" else state["channel_mute"])
            target[:size] = flags
        elif op in ("SetToneState", "SetMuteState"):
            states = command["states"]
            flags = [c < len(states) and states[c] != 0 for c in range(size)]
            target = (s.tone if op == "SetToneState" else s.mute) if physical else \
                (state["channel_tone"] if op == "SetToneState" else state["channel_mute"])
            target[:size] = flags
        elif op == "SetV2PMapping":
            s.maps = [[] for _ in range(64)]
            for i, outputs in enumerate(command["routing"]):
                if 1 <= len(outputs) <= 64:
                    for o in outputs:
                        if 0 <= o < 64 and len(s.maps[o]) < 16:
                            s.maps[o].append(i)


def convert(value, fmt):
    if fmt == "int16":
        return struct.pack("<h", int(value * 32767.0))
    if fmt == "int32":
        return struct.pack("<i", int(value * 2147483648.0))
    return struct.pack("<f", value)


def output_value(s, o, frame, tone, state):
    if o >= 64 or s.mute[o]:
        return 0.0
    if s.tone[o]:
        return tone
    if not s.maps[o]:
        return 0.0
    total = 0.0
    for k in s.maps[o]:
        if state["channel_mute"][k]:
            continue
        if state["channel_tone"][k]:
            return tone
        if k >= state["channels"]:
            continue
        total += frame[k] * s.scale[k]
    return min(max(total, -1.0), 0.99)


def expected(fixture):
    channels = fixture.get("channels", 16)
    idle = fixture.get("idle", False)
    clients = [Client(spec, channels) for spec in fixture.get("clients", [])]
    slots = [Slot(spec) for spec in fixture["devices"]]
    state = {"channels": channels, "channel_mute": [False] * 16, "channel_tone": [False] * 16}
    written = {s.out: bytearray() for s in slots}
    for p in range(fixture["passes"]):
        for command in fixture.get("commands", []):
            if command.get("pass", 0) == p:
                apply(command, slots, state)
        mix = [0.0] * (PASS * channels)
        for client in clients:
            client.mix(mix, p, channels)
        for s in slots:
            out = written[s.out]
            size = FORMATS[s.format]
            if idle:
                out += bytes(PASS * s.channels * size)
                continue
            frames = [mix[f * channels:(f + 1) * channels] for f in range(PASS)]
            if s.format == "planar":
                start = s.phase
                for o in range(s.channels):
                    phase = start
                    for f in range(PASS):
                        tone = 0.6 * math.sin(phase)
                        phase += TONE_INCREMENT
                        out += convert(output_value(s, o, frames[f], tone, state), "float")
                    s.phase = phase
            else:
                for f in range(PASS):
                    tone = 0.6 * math.sin(s.phase)
                    s.phase += TONE_INCREMENT
                    for o in range(s.channels):
                        out += convert(output_value(s, o, frames[f], tone, state), s.format)
    return written


FIXTURES = {
    "map64": {
        "passes": 4, "device": "none",
        "clients": [{"channels": 16, "signal": "constant", "values": [(c + 1) / 20.0 - 0.4 for c in range(16)]}],
        "devices": [{"format": "int16", "channels": 64, "out": "map64.raw"}],
    },
    "routing": {
        "passes": 8, "device": "none",
        "clients": [{"channels": 4, "signal": "ramp", "level": 0.8},
                    {"channels": 2, "signal": "constant", "values": [0.125, -0.0625],
                     "routes": [{"level": 0.5, "targets": [0, 3]}, {"level": 1.5, "targets": [2, 40]}]}],
        "devices": [{"format": "int32", "channels": 8, "out": "routing-int32.raw"},
                    {"format": "float", "channels": 4, "kind": 5, "out": "routing-ndi.raw"},
                    {"format": "planar", "channels": 4, "kind": 4, "out": "routing-sdi.raw"}],
        "commands": [
            {"pass": 0, "op": "SetV2PMapping", "slot": 1, "routing": [[0, 0], [1], [2, 3], [3]]},
            {"pass": 0, "op": "SetScale", "slot": 1, "scale": 0.5},
            {"pass": 2, "op": "EnableMute", "slot": 1, "physical": 1, "channels": [2], "enable": 1},
            {"pass": 3, "op": "AdjustScale", "slot": 2, "scale": 1.5},
            {"pass": 4, "op": "EnableMute", "slot": 1, "physical": 0, "channels": [1], "enable": 1},
            {"pass": 5, "op": "EnableTones", "slot": 1, "physical": 0, "channels": [3], "enable": 1},
            {"pass": 6, "op": "SetToneState", "slot": 3, "physical": 1, "states": [0, 1]},
            {"pass": 7, "op": "MuteAll", "flag": 1},
        ],
    },
    "clamp": {
        "passes": 4, "device": "none", "channels": 2,
        "clients": [{"channels": 2, "signal": "constant", "values": [1.5, -1.5]}],
        "devices": [{"format": f, "channels": 2, "out": "clamp-%s.raw" % f} for f in FORMATS],
    },
    "idle": {
        "passes": 3, "device": "none", "idle": True,
        "clients": [{"channels": 2, "signal": "constant", "values": [0.5, 0.5]}],
        "devices": [{"format": "int16", "channels": 2, "out": "idle-int16.raw"},
                    {"format": "planar", "channels": 3, "out": "idle-planar.raw"}],
    },
}


def main():
    cli = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, fixture in FIXTURES.items():
            run = dict(fixture)
            run["devices"] = [dict(d, out=os.path.join(folder, d["out"])) for d in fixture["devices"]]
            path = os.path.join(folder, name + ".json")
            with open(path, "w") as f:
                json.dump(run, f)
            result = subprocess.run([cli, "audio-mix", path], capture_output=True, text=True,
                                    env=dict(os.environ, TAV_AUDIO_SINK="null"), timeout=120)
            if result.returncode != 0:
                print("%s: audio-mix failed: %s" % (name, result.stderr))
                failures += 1
                continue
            for out, data in expected(fixture).items():
                with open(os.path.join(folder, out), "rb") as f:
                    actual = f.read()
                if actual != bytes(data):
                    first = next((i for i in range(min(len(actual), len(data))) if actual[i] != data[i]),
                                 min(len(actual), len(data)))
                    print("%s: %s differs at byte %d (%d bytes, expected %d)" % (name, out, first, len(actual), len(data)))
                    failures += 1
                else:
                    print("%s: %s matches (%d bytes)" % (name, out, len(actual)))
    # The limits named by the rules, straight from the conversion.
    assert struct.unpack("<h", convert(0.99, "int16"))[0] == 32439
    assert struct.unpack("<h", convert(-1.0, "int16"))[0] == -32767
    assert struct.unpack("<i", convert(0.99, "int32"))[0] == 2126008811
    assert struct.unpack("<i", convert(-1.0, "int32"))[0] == -2147483648
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
