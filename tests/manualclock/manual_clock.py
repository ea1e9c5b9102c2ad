"""The manual-clock core's clock calls (README.md) for Python hosts: a step moves the clock and waits
until what it set off has finished.
"""
import ctypes
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
# Under a sanitizer the engine's threads run several times slower than the clock running on by itself
# would move (a frame each 2 ms): its shutdown's bounds, on that clock, ran out before its threads ended
# and the engine was left running. There it runs on at the pace of real time.
from pyhost.sanitizer import SANITIZED  # noqa: E402

FRAME = 16_000_000  # ns: the trigger loop's update
WALL_TICKS_PER_SECOND = 10_000_000


class ManualClock:
    def __init__(self, core):
        core.tavtest_ClockInstall.argtypes = [ctypes.c_int64]
        core.tavtest_ClockNow.restype = ctypes.c_int64
        core.tavtest_ClockAdvance.argtypes = [ctypes.c_int64]
        core.tavtest_ClockSetWall.argtypes = [ctypes.c_int64]
        core.tavtest_Settle.argtypes = [ctypes.c_int64]
        core.tavtest_ClockAdvanceToNextDeadline.argtypes = [ctypes.c_int64]
        core.tavtest_ClockAdvanceToNextDeadline.restype = ctypes.c_int64
        self.core = core
        # Real time a step waits for the threads its last step woke, as the C++ clock stepper does: a step that
        # gives up moves the clock on while a redraw or a frame is still being made, and what the host then
        # reads was made for an earlier moment (on a loaded machine or under a sanitizer, two seconds were not
        # always enough).
        self.patience_ms = 10_000
        self.unsettled = 0  # steps whose settle gave up

    def install(self, start_ns=1_000_000_000):
        return self.core.tavtest_ClockInstall(start_ns) == 0

    def now(self):
        return self.core.tavtest_ClockNow()

    def set_wall(self, ticks):
        """The wall reading from now on (UTC, 100 ns ticks since 1970)."""
        return self.core.tavtest_ClockSetWall(ticks) == 0

    def settle(self, real_ms=None):
        return self.core.tavtest_Settle(self.patience_ms if real_ms is None else real_ms) == 0

    def step(self, count=1, ns=FRAME):
        for _ in range(count):
            if not self.settle():
                self.unsettled += 1
            self.core.tavtest_ClockAdvance(ns)
        if not self.settle():
            self.unsettled += 1

    def step_through(self, ns, max_step=FRAME):
        """Moves the clock `ns` on from deadline to deadline (at most `max_step` at a time), settling after
        each: threads due at different moments run one after the other in their deadlines' order, as real
        time would run them, where a coarse step wakes them together and the scheduler picks who goes first
        (the engine's mix pass and a card's pull due 3 ms apart, say). The steps taken."""
        end = self.now() + ns
        steps = stalled = 0
        while self.now() < end:
            if not self.settle():
                self.unsettled += 1
            step = min(max_step, end - self.now())
            # A due waiter not yet out of its wait keeps the clock where it is; settling lets it out, so a
            # long run of such steps means one never leaves: the clock then moves on regardless.
            moved = self.core.tavtest_ClockAdvanceToNextDeadline(step) if stalled < 1000 else -1
            if moved < 0:
                self.core.tavtest_ClockAdvance(step)
            stalled = stalled + 1 if moved == 0 else 0
            steps += 1
        if not self.settle():
            self.unsettled += 1
        return steps

    def step_until(self, done, limit=400, ns=FRAME):
        """Steps until `done()` holds, at most `limit` steps; what `done()` says last."""
        for _ in range(limit):
            if done():
                return True
            self.step(ns=ns)
        return done()

    def running_on(self, call, ns=FRAME):
        """What `call()` gives, with the clock running on by itself meanwhile: a shutdown waits for frames
        and loop updates of the clock (without them it waits out a real-time bound)."""
        stop = threading.Event()

        step = min(ns, 2_000_000) if SANITIZED else ns

        def run_on():
            while not stop.wait(0.002):
                self.core.tavtest_ClockAdvance(step)
        pump = threading.Thread(target=run_on)
        pump.start()
        try:
            return call()
        finally:
            stop.set()
            pump.join()
