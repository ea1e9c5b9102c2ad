#!/usr/bin/env python3
"""Rewrites a Matroska or WebM file written as a stream (FFmpeg to a pipe) with one change where a
player reads its length: `cluster-time=HEX` gives the last cluster's Timestamp that value (eight
bytes), `block-duration=HEX` wraps the last video block in a block group whose BlockDuration is that
value (eight bytes), `void-before-tracks=BYTES` puts a Void element of that many bytes before the track
list. The segment is written with an unknown size, each cluster with an eight-byte size. Prints the
time in seconds of the cluster the change lands in (0 for the void).
Usage: matroska_tail.py IN OUT CHANGE"""
import sys

SEGMENT, CLUSTER, TRACKS, INFO = 0x18538067, 0x1F43B675, 0x1654AE6B, 0x1549A966
TIMESTAMP, SIMPLE_BLOCK, BLOCK_GROUP, BLOCK, BLOCK_DURATION = 0xE7, 0xA3, 0xA0, 0xA1, 0x9B
TRACK_ENTRY, TRACK_NUMBER, TRACK_TYPE, TIMESTAMP_SCALE, VOID = 0xAE, 0xD7, 0x83, 0x2AD7B1, 0xEC
UNKNOWN = bytes([0x01]) + b"\xff" * 7


def element(data, at):
    """(id, the content's start, the content's length or None when unknown) of the element at `at`."""
    id_length = 9 - data[at].bit_length()
    ident = int.from_bytes(data[at:at + id_length], "big")
    at_size = at + id_length
    size_length = 9 - data[at_size].bit_length()
    size = int.from_bytes(data[at_size:at_size + size_length], "big") & ((1 << (7 * size_length)) - 1)
    return ident, at_size + size_length, None if size == (1 << (7 * size_length)) - 1 else size


def children(data, start, end):
    """(id, the element's start, its content's start, its end) of each element in data[start:end]."""
    at = start
    while at < end:
        ident, body, size = element(data, at)
        stop = end if size is None else body + size
        yield ident, at, body, stop
        at = stop


def encode_id(ident):
    return ident.to_bytes((ident.bit_length() + 7) // 8, "big")


def sized(ident, content):
    """An element with an eight-byte size."""
    return encode_id(ident) + bytes([0x01]) + len(content).to_bytes(7, "big") + content


def number(value):
    return value.to_bytes(8, "big")


def main():
    data = open(sys.argv[1], "rb").read()
    change, _, value = sys.argv[3].partition("=")
    _, body, size = element(data, 0)  # the EBML header
    out = bytearray(data[:body + size])
    ident, segment, _ = element(data, body + size)
    assert ident == SEGMENT
    out += encode_id(SEGMENT) + UNKNOWN
    top = list(children(data, segment, len(data)))
    scale, video_track = 1000000, None
    for ident, _, body, end in top:
        for child, _, field, stop in children(data, body, end) if ident in (INFO, TRACKS) else ():
            if child == TIMESTAMP_SCALE:
                scale = int.from_bytes(data[field:stop], "big")
            if child == TRACK_ENTRY:
                fields = {k: int.from_bytes(data[b:e], "big") for k, _, b, e in children(data, field, stop)
                          if k in (TRACK_NUMBER, TRACK_TYPE)}
                if fields.get(TRACK_TYPE) == 1 and video_track is None:
                    video_track = fields[TRACK_NUMBER]
    clusters = [i for i, (ident, *_rest) in enumerate(top) if ident == CLUSTER]

    def holds_video(index):
        _, _, body, end = top[index]
        return any(k == SIMPLE_BLOCK and data[b] & 0x7F == video_track for k, _, b, _e in children(data, body, end))

    target = clusters[-1] if change == "cluster-time" else None
    if change == "block-duration":
        target = [i for i in clusters if holds_video(i)][-1]
    moment = 0.0
    for index, (ident, start, body, end) in enumerate(top):
        if change == "void-before-tracks" and ident == TRACKS:
            out += sized(VOID, bytes(int(value)))
        if ident != CLUSTER:
            out += data[start:end]
            continue
        parts = list(children(data, body, end))
        time = next(int.from_bytes(data[b:e], "big") for k, _, b, e in parts if k == TIMESTAMP)
        content = bytearray()
        last_video = max((n for n, (k, _, b, _e) in enumerate(parts)
                          if k == SIMPLE_BLOCK and data[b] & 0x7F == video_track), default=None)
        for n, (k, at, b, e) in enumerate(parts):
            if index == target and change == "cluster-time" and k == TIMESTAMP:
                content += sized(TIMESTAMP, number(int(value, 16)))
            elif index == target and change == "block-duration" and n == last_video:
                content += sized(BLOCK_GROUP, sized(BLOCK, data[b:e]) + sized(BLOCK_DURATION, number(int(value, 16))))
            else:
                content += data[at:e]
        if index == target:
            moment = time * scale / 1e9
        out += sized(CLUSTER, bytes(content))
    open(sys.argv[2], "wb").write(out)
    print(f"{moment:.6f}")


if __name__ == "__main__":
    main()
