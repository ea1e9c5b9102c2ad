"""A sanitizer build preloads its runtime for the interpreter that runs a host. The tools a host runs
(ImageMagick, ffmpeg, protoc) must not get it (convert crashes under it), and the core runs several times
slower there: waits get a factor.
"""
import os

# Read once, when a host first imports this, before any part takes the preload away.
PRELOADED = os.environ.get("LD_PRELOAD", "")
SANITIZED = "san.so" in PRELOADED
THREAD_SANITIZER = "libtsan" in PRELOADED


def drop_preload():
    """Takes the preload away from the processes this interpreter starts from now on; gives what it was,
    or None when there was none."""
    return os.environ.pop("LD_PRELOAD", None)
