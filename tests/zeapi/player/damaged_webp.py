#!/usr/bin/python3
"""An animated WebP of ten lossless frames of 0.1 s over the whole 64 x 48 canvas, frame i one flat
colour (20 i + 10, 200 - 15 i, 90), whose third frame's image data is damaged past its header, so
that libwebp refuses that frame alone: python3 damaged_webp.py FILE writes it.
"""
import io
import struct
import sys

from PIL import Image

DAMAGED = 2  # the frame's index


def main():
    frames = [Image.new("RGB", (64, 48), (20 * i + 10, 200 - 15 * i, 90)) for i in range(10)]
    buffer = io.BytesIO()
    frames[0].save(buffer, format="WEBP", save_all=True, append_images=frames[1:], duration=100, loop=0,
                   lossless=True)
    data = bytearray(buffer.getvalue())
    at, index = 12, 0
    while at + 8 <= len(data):
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        if data[at:at + 4] == b"ANMF":
            if index == DAMAGED:
                # Past the frame's own header (16 bytes), its image chunk's header (8) and the lossless
                # header of its size (5).
                for k in range(at + 8 + 16 + 8 + 5, at + 8 + size):
                    data[k] ^= 0x5A
            index += 1
        at += 8 + size + (size & 1)
    if index != 10:
        sys.exit("Pillow wrote %d frames" % index)
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
