"""A host whose executable lies in the root folder: this interpreter run from a memory file, which
/proc/self/exe names "/memfd:<name> (deleted)". The core looks for the network helper in that folder,
"/Tavimo Helper - Network.exe", and says so when it is not there. Nothing is written outside a
temporary folder.

usage: root_host.py <core library>
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

HELPER = "/Tavimo Helper - Network.exe"
CREATE_INFO_SIZE = 312
LOG = 48
SKIP = 77


def outer():
    library = os.path.abspath(sys.argv[1])
    if os.path.exists(HELPER):
        print("a helper lies in the root folder: it would be started")
        return SKIP
    folder = tempfile.mkdtemp(prefix="rh", dir="/tmp")
    try:
        hub = os.path.join(folder, "hub")
        os.mkdir(hub, 0o700)
        memory = os.memfd_create("tavhost", 0)
        with open("/usr/bin/python3", "rb") as interpreter:
            os.write(memory, interpreter.read())
        path = "/proc/self/fd/%d" % memory
        return subprocess.run([path, os.path.abspath(__file__), "--inner", library],
                              env=dict(os.environ, TAV_HUB_DIR=hub), pass_fds=(memory,), timeout=120).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def inner():
    library = sys.argv[2]
    os.environ.pop("LD_PRELOAD", None)
    executable = os.readlink("/proc/self/exe")
    if not executable.startswith("/memfd:"):
        print("FAIL: not run from a memory file:", executable)
        return 1
    logs = []
    log_function = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)(
        lambda level, text, user: logs.append(text.decode(errors="replace")))
    core = ctypes.CDLL(library)
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    info = ctypes.create_string_buffer(CREATE_INFO_SIZE)
    ctypes.c_void_p.from_buffer(info, LOG).value = ctypes.cast(log_function, ctypes.c_void_p).value
    instance = ctypes.c_void_p()
    if core.tavCreateInstance(info, os.path.dirname(library).encode(), ctypes.byref(instance)) != 0:
        print("FAIL: create")
        return 1
    enable_network = b"\x08\x01"  # a network configuration with enable_network set
    result = core.tavNetSetConfigurationData(instance, enable_network, len(enable_network))
    wanted = "Unable to start process '%s'" % HELPER
    deadline = time.monotonic() + 60
    while wanted not in logs and time.monotonic() < deadline:
        time.sleep(0.02)
    core.tavDestroyInstance(instance)
    failures = [what for what, ok in (("configuration", result == 0), (wanted, wanted in logs),
                                      ("hub's own line", "Unable to start Razevur Ozuza process" in logs)) if not ok]
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("\n".join(["core log:"] + logs[-60:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(inner() if sys.argv[1:2] == ["--inner"] else outer())
