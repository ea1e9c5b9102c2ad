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


def run_cases(checks, argv, names, limit_s, limits=None):
    """Runs the host `argv` (interpreter arguments up to the case) once per case name, each in a process
    of its own under the preload this one got and a time-out of its own (`limits` may give a case a
    longer one), so that a hang or a crash in one case is seen as such; notes each failure in `checks`."""
    import subprocess
    import sys
    env = dict(os.environ)
    if PRELOADED:
        env["LD_PRELOAD"] = PRELOADED
    for name in names:
        try:
            child = subprocess.run([sys.executable, *argv, name], env=env,
                                   timeout=(limits or {}).get(name, limit_s))
            checks.expect(f"case {name}: status {child.returncode}", child.returncode == 0)
        except subprocess.TimeoutExpired:
            checks.expect(f"case {name}: hangs", False)
