#!/usr/bin/python3
"""Writes a resource archive (.ark) for the tests.

Layout (little-endian, signed 32-bit): 0, 258, entry count, then one 40-byte record per entry
(32-byte name padded with zero bytes, data offset from the start of the file, data size), then the
entries' data, uncompressed.

usage: ark_pack.py OUT [--magic N] [--version N] [--count N] ENTRY...
  ENTRY is NAME=FILE (the file's bytes are stored) or NAME@OFFSET:SIZE (a record with the given
  offset and size and no data of its own).
"""
import struct
import sys


def main(argv):
    out = argv[1]
    magic, version, count = 0, 258, None
    entries = []
    args = iter(argv[2:])
    for arg in args:
        if arg == "--magic":
            magic = int(next(args))
        elif arg == "--version":
            version = int(next(args))
        elif arg == "--count":
            count = int(next(args))
        elif "=" in arg:
            name, path = arg.split("=", 1)
            with open(path, "rb") as f:
                entries.append((name, f.read(), None))
        else:
            name, where = arg.split("@", 1)
            offset, size = (int(v) for v in where.split(":"))
            entries.append((name, None, (offset, size)))

    data_start = 12 + 40 * len(entries)
    directory = b""
    blob = b""
    for name, data, fixed in entries:
        raw = name.encode("utf-8")[:32].ljust(32, b"\0")
        if fixed is None:
            offset, size = data_start + len(blob), len(data)
            blob += data
        else:
            offset, size = fixed
        directory += raw + struct.pack("<ii", offset, size)
    header = struct.pack("<iii", magic, version, len(entries) if count is None else count)
    with open(out, "wb") as f:
        f.write(header + directory + blob)


if __name__ == "__main__":
    main(sys.argv)
