"""A host written in Python starts the network helper through libTavCore.so's exports and then leaves without
destroying its instance: once by os._exit, once killed. The helper is a stand-in whose child has started a
session of its own; that child must end all the same, within a generous bound that guards against a hang only.
The helper lies beside the host executable, as the core looks for it: this interpreter copied into a folder of
its own, a shell script under the helper's name beside it, a hub folder of its own.

usage: helper_tree_host.py <core library> <proto folder>
"""
import ctypes
import os
import select
import shutil
import signal
import stat
import subprocess
import sys

from network_host import HELPER_NAME  # noqa: E402  (puts tests/support on the path)
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import poll as wait  # noqa: E402  (a test polled every 20 ms until a limit)
from pyhost import scratch  # noqa: E402

CREATE_INFO_SIZE = 312
LOG = 48
BOUND = 60.0  # seconds: a hang guard, not a measure

# The stand-in: a child in a session of its own tells its id, the helper waits.
STANDIN = """#!/bin/sh
echo $$ > "$TAV_TREE_FOLDER/helper.tmp" && mv "$TAV_TREE_FOLDER/helper.tmp" "$TAV_TREE_FOLDER/helper.pid"
setsid sh -c 'echo $$ > "$TAV_TREE_FOLDER/child.tmp" && mv "$TAV_TREE_FOLDER/child.tmp" "$TAV_TREE_FOLDER/child.pid"
exec sleep 1000' &
exec sleep 1000
"""

LogFn = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)


def read_pid(path):
    try:
        with open(path, encoding="ascii") as f:
            return int(f.read().strip() or 0)
    except (FileNotFoundError, ValueError):
        return 0


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    sanitizer.drop_preload()  # for the helper, not for this interpreter
    core = ctypes.CDLL(library)
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    logged = []
    log = LogFn(lambda level, text, user: logged.append(text.decode(errors="replace")))
    info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
    ctypes.c_void_p.from_buffer(info, LOG).value = ctypes.cast(log, ctypes.c_void_p).value
    instance = ctypes.c_void_p()
    if core.tavCreateInstance(info, os.path.dirname(library).encode(), ctypes.byref(instance)) != 0:
        print("FAIL: create", flush=True)
        return 1
    on = subprocess.run(["protoc", "-I", proto_dir, "--encode=bh.data.TavApiNetworkConfiguration", "tavApi.proto"],
                        input=b"enable_network: true", capture_output=True, check=True).stdout
    if core.tavNetSetConfigurationData(instance, on, len(on)) != 0:
        print("FAIL: set configuration", flush=True)
        return 1
    if not wait(lambda: read_pid(os.path.join(folder, "child.pid")) and read_pid(os.path.join(folder, "helper.pid")),
                BOUND):
        print("FAIL: the helper's child never told its id; core log:\n" + "\n".join(logged[-40:]), flush=True)
        return 1
    open(os.path.join(folder, "ready"), "w").close()
    sys.stdin.readline()  # the outer script's word, or its kill
    os._exit(0)  # no destroy, no shut-down, no destructors


def run(mode, library, proto_dir):
    folder = scratch.folder(prefix="ht", dir="/tmp")
    host = None
    pidfds = []
    try:
        hub = os.path.join(folder, "hub")
        os.mkdir(hub, 0o700)
        shutil.copy("/usr/bin/python3", os.path.join(folder, "python3"))
        helper = os.path.join(folder, HELPER_NAME)
        with open(helper, "w", encoding="ascii") as f:
            f.write(STANDIN)
        os.chmod(helper, stat.S_IRWXU)
        env = dict(os.environ, TAV_HUB_DIR=hub, TAV_TREE_FOLDER=folder)
        # A host that leaves without destroying its instance leaves the core's threads unjoined on purpose:
        # the thread sanitizer would report them and end the host with its own exit code.
        if "TSAN_OPTIONS" in env:
            env["TSAN_OPTIONS"] += ":report_thread_leaks=0"
        host = subprocess.Popen([os.path.join(folder, "python3"), os.path.abspath(__file__), "--inner", library,
                                 proto_dir, folder], env=env, stdin=subprocess.PIPE)
        if not wait(lambda: os.path.exists(os.path.join(folder, "ready")) or host.poll() is not None, BOUND * 2) \
                or host.poll() is not None:
            print(f"FAIL {mode}: the host was not ready (it ended with {host.poll()})")
            return False
        # Held through pidfds from here on, so that an id the system hands out again cannot be mistaken.
        for name in ("child.pid", "helper.pid"):
            pidfds.append((name, os.pidfd_open(read_pid(os.path.join(folder, name)))))
        if mode == "exit":
            host.stdin.write(b"go\n")
            host.stdin.flush()
        else:
            host.kill()
        code = host.wait(timeout=BOUND)
        expected = 0 if mode == "exit" else -signal.SIGKILL
        ok = code == expected
        if not ok:
            print(f"FAIL {mode}: the host ended with {code}, not {expected}")
        for name, pidfd in pidfds:
            # A pidfd turns readable once its process has ended.
            if not select.select([pidfd], [], [], BOUND)[0]:
                print(f"FAIL {mode}: the {name[:-4]} outlived the host")
                signal.pidfd_send_signal(pidfd, signal.SIGKILL)
                ok = False
        return ok
    finally:
        for _, pidfd in pidfds:
            os.close(pidfd)
        if host is not None and host.poll() is None:
            host.kill()
            host.wait()
        shutil.rmtree(folder, ignore_errors=True)


def outer():
    library, proto_dir = (os.path.abspath(a) for a in sys.argv[1:3])
    results = [run(mode, library, proto_dir) for mode in ("exit", "kill")]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
