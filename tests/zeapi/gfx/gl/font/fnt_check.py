#!/usr/bin/python3
"""Reads a family file of the engine's bitmap fonts on its own and checks its structure.

  fnt_check.py FILE SIZE...   the sizes the file must hold, in order
Exits 1 with the faults found.
"""
import struct
import sys


def check(path, sizes):
    data = open(path, "rb").read()
    faults = []
    version, n = struct.unpack_from("<ib", data, 0)
    if version != 257:
        faults.append("version %d" % version)
    listed = list(struct.unpack_from("<%db" % n, data, 5))
    if listed != sizes:
        faults.append("sizes %s, want %s" % (listed, sizes))
    offsets = struct.unpack_from("<%di" % n, data, 5 + n)
    for size, offset in zip(listed, offsets):
        count, first, height, width = struct.unpack_from("<4H", data, offset + 132)
        if first < 32 or count > 256 or count != 95:
            faults.append("size %d: first %d, count %d" % (size, first, count))
        if not size <= height <= 2 * size:
            faults.append("size %d: line height %d" % (size, height))
        end = offset + 2196 + height * width
        if end > len(data):
            faults.append("size %d: bitmap runs past the file" % size)
            continue
        inked = 0
        for g in range(count):
            x, w = struct.unpack_from("<2H", data, offset + 142 + 4 * g)
            left, right = struct.unpack_from("<bb", data, offset + 1172 + g)[0], struct.unpack_from("<b", data, offset + 1684 + g)[0]
            if x + w > width or w - left - right <= 0 and g != 0:
                faults.append("size %d glyph %d: x %d width %d trims %d %d" % (size, g, x, w, left, right))
            ink = sum(data[offset + 2196 + row * width + x + col] for row in range(height) for col in range(w))
            inked += ink > 0
        if inked != count - 1:  # every printable character but the space has ink
            faults.append("size %d: %d glyphs with ink" % (size, inked))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1], [int(s) for s in sys.argv[2:]]))
