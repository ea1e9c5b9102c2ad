"""The signatures of the test core's own exports (tests/tavcore/host_exports/HostTestCore.cpp): held stops,
cut stop waits and the waits for what a destruction left running."""
import ctypes


def declare_test_core(core):
    core.tavtest_HoldStops.argtypes = [ctypes.c_uint32, ctypes.c_int32]
    core.tavtest_SetStopWaits.argtypes = [ctypes.c_int32, ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.argtypes = [ctypes.c_int32]
    core.tavtest_ReleaseHeldStops.restype = ctypes.c_int32
    core.tavtest_WaitUntilNoPendingDestruction.argtypes = [ctypes.c_int32]
    core.tavtest_WaitUntilNoPendingDestruction.restype = ctypes.c_int32
    core.tavtest_KeptInstances.restype = ctypes.c_int32
