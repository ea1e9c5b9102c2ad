"""A host written in Python: creates a core instance through ctypes, hands it SendData messages that
protoc encodes, and checks the results and the document state store they changed.

usage: send_data_host.py <core library> <proto folder>
"""
import ctypes
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402

sanitizer.drop_preload()

CREATE_INFO_SIZE = 312


def protoc(mode, type_name, data, proto_dir):
    return subprocess.run(["protoc", f"--{mode}=bh.data.{type_name}", "-I", proto_dir, "tavCore.proto"],
                          input=data, capture_output=True, check=True).stdout


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    core = ctypes.CDLL(library)
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavCreateInstance.restype = ctypes.c_int32
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.restype = ctypes.c_int32
    core.tavtest_StoredTimersDocument.argtypes = [ctypes.c_char_p, ctypes.c_int32]
    core.tavtest_StoredTimersDocument.restype = ctypes.c_int32

    checks = Checks()
    expect = checks.expect_equal

    def stored_timers():
        buffer = ctypes.create_string_buffer(65536)
        n = core.tavtest_StoredTimersDocument(buffer, len(buffer))
        return protoc("decode", "TimersDocument", buffer.raw[:n], proto_dir).decode()

    info = ctypes.create_string_buffer(CREATE_INFO_SIZE)  # all zero: no callbacks, mode 0
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)), 0)
    if not instance.value:
        print("FAIL: no instance")
        return 1

    expect("store before", stored_timers().count("Countdown"), 0)
    timers = protoc("encode", "SendData",
                    b'message_id: 0 timers_document { timers { name: "Countdown" } timers { name: "Service" } }',
                    proto_dir)
    expect("timers document result", core.tavSendData(instance, timers, len(timers)), 0)
    stored = stored_timers()
    expect("stored timers", (stored.count('name: "Countdown"'), stored.count('name: "Service"')), (1, 1))

    expect("no kind", core.tavSendData(instance, b"\x08\x05", 2), -1)  # message_id 5 only
    expect("junk", core.tavSendData(instance, b"\xff\xff\xff", 3), -1)
    expect("empty", core.tavSendData(instance, b"", 0), -1)
    expect("null instance", core.tavSendData(None, timers, len(timers)), -1)
    core.tavDestroyInstance(instance)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
