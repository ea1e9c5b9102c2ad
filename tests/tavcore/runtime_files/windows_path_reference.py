"""Reference for the Windows path helper: Python's ntpath on the same texts.

Input lines: "<function>\t<hex argument>[\t<hex argument>]"; output: one line per input with the
hex of each result field, tab-separated.
"""
import ntpath
import sys


def h(text):
    return text.encode("utf-8").hex()


FUNCTIONS = {
    "SplitDrive": lambda p: ntpath.splitdrive(p),
    "Append": lambda a, b: (ntpath.join(a, b),),
    "FileName": lambda p: (ntpath.basename(p),),
    "ParentPath": lambda p: (ntpath.dirname(p),),
    # An empty path stays empty in ours; ntpath makes it ".".
    "LexicallyNormal": lambda p: (ntpath.normpath(p) if p else "",),
}

with open(sys.argv[1], encoding="utf-8") as cases:
    for line in cases.read().splitlines():
        name, *args = line.split("\t")
        texts = [bytes.fromhex(a).decode("utf-8") for a in args]
        print("\t".join(h(r) for r in FUNCTIONS[name](*texts)))
