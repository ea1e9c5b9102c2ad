"""A host's scratch folders, removed when the host ends: at its normal end, after a failure (an exception,
sys.exit) and on SIGTERM, SIGINT or SIGHUP. A process killed outright (SIGKILL, a time-out's kill) removes
nothing, so a host's first folder is handed down to the processes it starts: a host started from one makes
its folders inside the parent's, whose removal takes them along.
"""
import atexit
import os
import shutil
import signal
import tempfile

HANDED_DOWN = "PYHOST_SCRATCH_PARENT"
# Where folders whose socket paths must stay short go (a local socket's path has 107 bytes at most, and a
# TMPDIR may be long): /tmp, or the folder this names (the scratch check's own, to see what is left there).
SHORT_ROOT = "PYHOST_SHORT_ROOT"

_folders = []
_installed = []


def _remove_all():
    while _folders:
        shutil.rmtree(_folders.pop(), ignore_errors=True)


def _end_on_signal(number, _frame):
    # Unwinds the host as a failure would: its finally blocks run, then the removal at exit.
    raise SystemExit(128 + number)


def _install():
    if _installed:
        return
    _installed.append(True)
    atexit.register(_remove_all)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        try:
            if signal.getsignal(number) in (signal.SIG_DFL, signal.default_int_handler):
                signal.signal(number, _end_on_signal)
        except ValueError:
            pass  # not the main thread: the host's own handling stays


def short_root():
    return os.environ.get(SHORT_ROOT) or "/tmp"


def folder(prefix="pyhost-", dir=None, short=False):
    """A new folder of the host's, removed with the host: in `dir` when given, else in the folder a parent
    host handed down, else in the temporary folder. `short` (hosts whose socket paths must stay short): in
    the short root, or in the handed-down folder when that lies there too."""
    if short and dir is None:
        handed = os.environ.get(HANDED_DOWN, "")
        root = short_root()
        dir = handed if handed.startswith(os.path.join(root, "")) and os.path.isdir(handed) else root
    parent = dir if dir is not None else os.environ.get(HANDED_DOWN)
    if parent is not None and not os.path.isdir(parent):
        parent = None
    path = tempfile.mkdtemp(prefix=prefix, dir=parent)
    _install()
    _folders.append(path)
    if HANDED_DOWN not in os.environ or not os.path.isdir(os.environ[HANDED_DOWN]):
        os.environ[HANDED_DOWN] = path
    return path


def remove(path):
    """Removes one of the host's folders before the host ends."""
    shutil.rmtree(path, ignore_errors=True)
    if path in _folders:
        _folders.remove(path)
