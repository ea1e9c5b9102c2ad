"""A host written in Python: encodes SendData messages with protoc, hands them to tavSendData through
ctypes and checks the results and what the stores received.

usage: send_data_host.py <core library> <proto folder>
"""
import ctypes
import subprocess
import sys

TIMERS_DOCUMENT = 1  # StoreProperty::TimersDocument


def protoc(mode, type_name, data, proto_dir):
    return subprocess.run(["protoc", f"--{mode}=bh.data.{type_name}", "-I", proto_dir, "tavCore.proto"],
                          input=data, capture_output=True, check=True).stdout


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    core = ctypes.CDLL(library)
    core.tavtest_CreateInstance.restype = ctypes.c_void_p
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.restype = ctypes.c_int32
    core.tavtest_Stored.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                                    ctypes.c_char_p, ctypes.c_int32]
    core.tavtest_StoredCount.argtypes = [ctypes.c_void_p]
    core.tavtest_SetShuttingDown.argtypes = [ctypes.c_void_p]
    core.tavtest_DestroyInstance.argtypes = [ctypes.c_void_p]

    instance = core.tavtest_CreateInstance()
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    timers = protoc("encode", "SendData",
                    b'message_id: 0 timers_document { timers { name: "Countdown" } timers { name: "Service" } }',
                    proto_dir)
    expect("timers document result", core.tavSendData(instance, timers, len(timers)), 0)
    expect("store writes", core.tavtest_StoredCount(instance), 1)
    buffer = ctypes.create_string_buffer(4096)
    prop = ctypes.c_int32(-1)
    n = core.tavtest_Stored(instance, 0, ctypes.byref(prop), buffer, len(buffer))
    expect("stored property", prop.value, TIMERS_DOCUMENT)
    stored = protoc("decode", "TimersDocument", buffer.raw[:n], proto_dir).decode()
    expect("stored document", stored.count('name: "Countdown"') + stored.count('name: "Service"'), 2)

    expect("no kind", core.tavSendData(instance, b"\x08\x05", 2), -1)   # message_id 5 only
    expect("junk", core.tavSendData(instance, b"\xff\xff\xff", 3), -1)
    expect("null instance", core.tavSendData(None, timers, len(timers)), -1)
    core.tavtest_SetShuttingDown(instance)
    expect("shutting down", core.tavSendData(instance, timers, len(timers)), -3)
    expect("store writes at the end", core.tavtest_StoredCount(instance), 1)
    core.tavtest_DestroyInstance(instance)

    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
