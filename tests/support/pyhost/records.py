"""The JSON-lines logs the stand-ins and peers write while a host reads them."""
import json


def read_records(path):
    """The complete records of a log another process may be appending to, [] when there is none yet.

    The file is read in one go: iterating over it line by line goes on reading past the end while the
    writer appends, so a long record whose first part was read at the end would come back as two lines,
    its tail parsed alone. A last line without its end is a record still being written; the next read
    has it."""
    try:
        with open(path, encoding="utf-8") as log:
            text = log.read()
    except FileNotFoundError:
        return []
    lines = text.split("\n")
    return [json.loads(line) for line in lines[:-1] if line.strip()]
