"""A host's cases each in a process of its own, so that a hang or a crash in one is seen as such, and what a
case that ends its process does."""
import ctypes
import ctypes.util
import os
import subprocess
import sys

from pyhost import sanitizer


def run_apart(args, limit, expect, what, capture=False, env_extra=None):
    """Runs this interpreter on `args` (a script and its arguments) with the sanitizer's preload, if any, and
    `env_extra`'s variables, under `limit` seconds; gives the finished process, or None when it hangs (noted as
    "`what`: hangs")."""
    env = dict(os.environ, **(env_extra or {}))
    if sanitizer.PRELOADED:
        env["LD_PRELOAD"] = sanitizer.PRELOADED
    try:
        # The engine's lines are UTF-8 whatever the locale (a shell with none decodes as ASCII).
        return subprocess.run([sys.executable, *args], env=env, timeout=limit, capture_output=capture,
                              text=capture, encoding="utf-8" if capture else None,
                              errors="replace" if capture else None)
    except subprocess.TimeoutExpired:
        expect(f"{what}: hangs", False)
        return None


def run_cases_apart(names, limit_of, checks):
    """Runs this script again for each case of `names`, each in a process of its own under `limit_of(name)`
    seconds, so that a hang or a crash in one is seen as such; gives the checks' report."""
    for name in names:
        child = run_apart([*sys.argv[:4], name], limit_of(name), checks.expect, f"case {name}")
        if child is not None:
            checks.expect(f"case {name}: status {child.returncode}", child.returncode == 0)
    return checks.report()


def destroy_inside_an_enumeration(core, instance, message_fn):
    """Destroys the instance inside the first item of its transitions' enumeration (`message_fn`: the item
    callback's ctypes type, as declared for tavEnumerateAvailableTransitions); gives once it returned."""
    done = []

    def on_item(data, length, user):
        if not done:
            done.append(1)
            core.tavDestroyInstance(instance)

    callback = message_fn(on_item)
    core.tavEnumerateAvailableTransitions(instance, None, callback)


def exit_at_once():
    """Ends the process as a host's exit does: the C library's exit, its handlers and destructors run."""
    sys.stdout.flush()
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.exit(0)
