#!/usr/bin/env python3
"""Damages a Matroska or WebM file written as a stream (FFmpeg to a pipe) at the cluster that starts at or
after FRACTION of its bytes, as a bad write or a reconnecting source leaves it:
  cluster-size=N@FRACTION  that cluster's size N bytes larger (its size field as long as it was);
  block-size=N@FRACTION    the first SimpleBlock of that cluster N bytes larger (clusters of any size);
  time-jump=MS@FRACTION    that cluster's Timestamp and every later one's MS larger (each written in
                           eight bytes, a sized cluster's size with it).
Prints the time in seconds of the damaged cluster, before the change.
Usage: matroska_damage.py IN OUT CHANGE"""
import sys

import matroska_tail

SEGMENT, CLUSTER, TIMESTAMP, SIMPLE_BLOCK, INFO, TIMESTAMP_SCALE = (
    0x18538067, 0x1F43B675, 0xE7, 0xA3, 0x1549A966, 0x2AD7B1)
CLUSTER_CHILDREN = (TIMESTAMP, SIMPLE_BLOCK, 0xA0, 0xA7, 0xAB, 0xEC, 0xBF)


def element(data, at):
    """(id, where its size starts, the size field's length, the content's start, its length or None)."""
    ident, body, size = matroska_tail.element(data, at)
    at_size = at + 9 - data[at].bit_length()
    return ident, at_size, body - at_size, body, size


def encode_size(value, length):
    assert value < (1 << (7 * length)) - 1, "the size does not fit its field"
    return ((1 << (7 * length)) | value).to_bytes(length, "big")


def top_level(data):
    """(id, start, size field start, size length, content start, end) of the segment's elements; a
    cluster of unknown size ends where an element that is none of a cluster's starts."""
    _, _, _, body, size = element(data, 0)
    ident, _, _, segment, _ = element(data, body + size)
    assert ident == SEGMENT
    out, at = [], segment
    while at < len(data):
        ident, at_size, size_length, body, size = element(data, at)
        end = body
        if size is not None:
            end = body + size
        while size is None and end < len(data):
            child, _, _, child_body, child_size = element(data, end)
            if child not in CLUSTER_CHILDREN or child_size is None:
                break
            end = child_body + child_size
        out.append((ident, at, at_size, size_length, body, end))
        at = end
    return out


def children(data, body, end):
    at = body
    while at < end:
        child, at_size, size_length, child_body, child_size = element(data, at)
        yield child, at, at_size, size_length, child_body, child_body + child_size
        at = child_body + child_size


def main():
    data = bytearray(open(sys.argv[1], "rb").read())
    change, _, rest = sys.argv[3].partition("=")
    amount, _, fraction = rest.partition("@")
    amount, fraction = int(amount), float(fraction)
    elements = top_level(data)
    scale = 1000000
    for ident, _, _, _, body, end in elements:
        for child, _, _, _, child_body, child_end in children(data, body, end) if ident == INFO else ():
            if child == TIMESTAMP_SCALE:
                scale = int.from_bytes(data[child_body:child_end], "big")
    clusters = [e for e in elements if e[0] == CLUSTER]
    target = next(e for e in clusters if e[1] >= fraction * len(data))

    def first_child(wanted):
        return next(c for c in children(data, target[4], target[5]) if c[0] == wanted)

    timestamp = first_child(TIMESTAMP)
    moment = int.from_bytes(data[timestamp[4]:timestamp[5]], "big") * scale / 1e9
    out = data
    if change == "cluster-size":
        _, _, at_size, size_length, body, end = target
        data[at_size:at_size + size_length] = encode_size(end - body + amount, size_length)
    elif change == "block-size":
        _, _, at_size, size_length, body, end = first_child(SIMPLE_BLOCK)
        data[at_size:at_size + size_length] = encode_size(end - body + amount, size_length)
    elif change == "time-jump":
        out = bytearray(data[:clusters[0][1]])
        for ident, start, at_size, size_length, body, end in elements:
            if start < clusters[0][1]:
                continue
            if ident != CLUSTER or start < target[1]:
                out += data[start:end]
                continue
            content = bytearray()
            for child, at, _, _, child_body, child_end in children(data, body, end):
                if child == TIMESTAMP:
                    time = int.from_bytes(data[child_body:child_end], "big") + amount * 1000000 // scale
                    content += bytes([TIMESTAMP, 0x88]) + time.to_bytes(8, "big")
                else:
                    content += data[at:child_end]
            unknown = element(data, start)[4] is None
            size = bytes([0x01]) + b"\xff" * 7 if unknown else encode_size(len(content), 8)
            out += data[start:at_size] + size + content
    else:
        raise SystemExit("unknown change " + change)
    open(sys.argv[2], "wb").write(out)
    print(f"{moment:.6f}")


if __name__ == "__main__":
    main()
