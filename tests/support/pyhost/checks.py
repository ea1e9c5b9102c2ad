"""The problems a host finds, collected as it goes and reported at the end."""
import sys
import time


class Checks:
    """`expect(what, ok)` notes `what` when `ok` is false and gives `ok`; with `echo` (a prefix such as
    "FAIL:"), it prints each problem at once too, for hosts whose peers' logs interleave with theirs.
    `report()` prints them and gives the exit status."""

    def __init__(self, echo=None):
        self.failures = []
        self.echo = echo

    def expect(self, what, ok):
        if not ok:
            self.failures.append(what)
            if self.echo:
                print(self.echo, what, flush=True)
        return ok

    def expect_equal(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def report(self):
        return report(self.failures)


def report(failures):
    """Prints the failures and gives the exit status."""
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


def exit_timed(main):
    """Runs the host's main, prints how long it took and exits with its status."""
    start = time.monotonic()
    status = main()
    print(f"{time.monotonic() - start:.1f} s")
    sys.exit(status)


def poll(test, limit=30.0):
    """Whether `test()` holds within `limit` seconds, asked every 20 ms."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(0.02)
    return False
