#!/usr/bin/python3
"""PNG files of one size laid into an APNG whose frames after the first blend over the canvas:
python3 apng_blend_over.py DIR OUT takes DIR's *.png in name order (ffmpeg's APNG encoder blends
over only where a frame keeps pixels of the one before)."""
import glob
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def chunks(data):
    at = 8
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        yield data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += n + 12


def main(folder, out_path):
    frames = []
    for name in sorted(glob.glob(folder + "/*.png")):
        with open(name, "rb") as f:
            parts = list(chunks(f.read()))
        frames.append((dict(parts)[b"IHDR"], b"".join(data for kind, data in parts if kind == b"IDAT")))
    head = frames[0][0]
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"acTL", struct.pack(">II", len(frames), 0))
    sequence = 0
    for i, (_, data) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">I", sequence) + head[:8] + struct.pack(">IIHHBB", 0, 0, 1, 30, 0, i > 0))
        sequence += 1
        if i == 0:
            out += chunk(b"IDAT", data)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + data)
            sequence += 1
    with open(out_path, "wb") as f:
        f.write(out + chunk(b"IEND", b""))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
