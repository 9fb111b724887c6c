"""What the test scripts that drive the real programs from outside share:
a failure that ends the script, a check that says what it proved, bounded
waits, and free TCP ports."""
import signal
import socket
import time


class Failure(Exception):
    pass


def check(condition, what: str, detail=""):
    if not condition:
        raise Failure(f"{what}\n{detail}" if detail else what)
    print(f"ok - {what}", flush=True)


def wait_until(predicate, timeout: float, pause: float = 0.1):
    """Polls until the predicate holds or the time is up; returns its last result."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(pause)


def free_ports(count: int) -> list[int]:
    """Distinct ports that nothing listens on, on any local address."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("0.0.0.0", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def fail_on_signals():
    """Turns SIGTERM, SIGINT and SIGHUP into a Failure, so that a script's
    cleanup (a wineserver, a package it installed) runs on the way out."""
    def stop(signum, _frame):
        raise Failure(f"interrupted by signal {signum}")
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
