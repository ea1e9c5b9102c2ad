#!/usr/bin/env python3
"""Rewrites a Matroska or WebM file as a browser's recorder writes it: the segment and every cluster of
unknown size (the size field all ones), their contents as they were. Usage: unknown_size_clusters.py IN OUT"""
import sys

UNKNOWN = bytes([0x01]) + b"\xff" * 7
SEGMENT, CLUSTER = 0x18538067, 0x1F43B675


def element(data, at):
    """(id, its bytes, the content's start, the content's length) of the element at `at`."""
    first = data[at]
    id_length = 8 - first.bit_length() + 1
    ident = int.from_bytes(data[at:at + id_length], "big")
    at_size = at + id_length
    size_first = data[at_size]
    size_length = 8 - size_first.bit_length() + 1
    size = int.from_bytes(data[at_size:at_size + size_length], "big") & ((1 << (7 * size_length)) - 1)
    return ident, data[at:at_size], at_size + size_length, size


def main():
    data = open(sys.argv[1], "rb").read()
    _, _, start, size = element(data, 0)  # the EBML header
    out = bytearray(data[:start + size])
    ident, head, content, _ = element(data, start + size)
    assert ident == SEGMENT
    out += head + UNKNOWN
    at = content
    while at < len(data):
        ident, head, body, size = element(data, at)
        out += head + (UNKNOWN if ident == CLUSTER else data[at + len(head):body]) + data[body:body + size]
        at = body + size
    open(sys.argv[2], "wb").write(out)


main()
