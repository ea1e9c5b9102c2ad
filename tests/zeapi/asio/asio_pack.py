#!/usr/bin/python3
"""Packs samples as a driver of each sample type holds them, with Python's struct (the reference).

Usage: asio_pack.py out <type> <value>...   float samples to the driver: hex of the packed bytes
       asio_pack.py in <type> <raw>...      raw integer words (or floats) as the driver holds them
"""
import math
import struct
import sys

# type % 16: (struct code, bytes, float, scale, significant bits)
ROWS = {
    0: ("h", 2, False, 32767.0, 16),
    1: (None, 3, False, 8388607.0, 24),
    2: ("i", 4, False, 2147483648.0, 32),
    3: ("f", 4, True, 1.0, 32),
    4: ("d", 8, True, 1.0, 64),
    8: ("i", 4, False, 32767.0, 16),
    9: ("i", 4, False, 131071.0, 18),
    10: ("i", 4, False, 524287.0, 20),
    11: ("i", 4, False, 8388607.0, 24),
}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def pack(kind, value, little):
    code, size, is_float, _, _ = ROWS[kind]
    order = "<" if little else ">"
    if code is None:
        raw = struct.pack("<i", value)[:3]
        return raw if little else raw[::-1]
    return struct.pack(order + code, value)


def driver_value(kind, x):
    """What a float sample becomes in the driver: the product in single precision, cut toward zero,
    held to the type's significant bits."""
    _, _, is_float, scale, bits = ROWS[kind]
    if is_float:
        return x
    scaled = f32(f32(x) * scale)
    high, low = 2 ** (bits - 1) - 1, -(2 ** (bits - 1))
    return max(low, min(high, int(math.trunc(scaled))))


def main():
    direction, sample_type = sys.argv[1], int(sys.argv[2])
    kind, little = sample_type % 16, sample_type >= 16
    out = []
    for text in sys.argv[3:]:
        if direction == "out":
            out.append(pack(kind, driver_value(kind, f32(float(text))), little))
        else:
            value = float(text) if ROWS[kind][2] else int(text)
            out.append(pack(kind, value, little))
    print(b"".join(out).hex())


if __name__ == "__main__":
    main()
