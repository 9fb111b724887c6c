"""What the test scripts that drive the real programs from outside share:
a failure that ends the script, a check that says what it proved, bounded
waits, and free TCP ports."""
import fcntl
import os
import random
import signal
import socket
import stat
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


def _lease_range(ephemeral_first: int, ephemeral_last: int) -> tuple[int, int]:
    # The same rule as tests/support/test_ports.cpp, so that both lease from
    # one pool: outside the ephemeral range, below 10000 left to services.
    low_first = 10000 if ephemeral_first > 12000 else 1024
    low_count = max(0, ephemeral_first - low_first)
    high_count = 65535 - ephemeral_last
    if low_count < 100 and high_count < 100:
        return 1024, 65535
    if low_count >= high_count:
        return low_first, ephemeral_first - 1
    return ephemeral_last + 1, 65535


LEASE_BLOCK = 32  # ports per lock file, as in tests/support/test_ports.h
_leases = []  # open lock files, held until the process ends


def free_ports(count: int) -> list[int]:
    """Distinct ports that no other test holds and a listener can bind now,
    kept this process's own until it exits. Blocks of ports are leased by a
    lock file each, from the same folder as the C++ tests lease from."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            eph_first, eph_last = (int(x) for x in f.read().split())
    except OSError:
        eph_first, eph_last = 32768, 60999
    first, last = _lease_range(eph_first, eph_last)
    folder = f"/tmp/ostrel-test-ports-{os.getuid()}"
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(folder)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid():
        raise Failure(f"{folder} is not a folder of this user's own")
    blocks = (last - first + LEASE_BLOCK) // LEASE_BLOCK
    start = random.SystemRandom().randrange(blocks)
    ports = []
    for i in range(blocks):
        if len(ports) == count:
            break
        block_first = first + ((start + i) % blocks) * LEASE_BLOCK
        try:
            fd = os.open(f"{folder}/block-{block_first}.lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW,
                         0o600)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        _leases.append(fd)
        for port in range(block_first, min(block_first + LEASE_BLOCK, last + 1)):
            if len(ports) < count and port_is_free(port):
                ports.append(port)
    if len(ports) < count:
        raise Failure(f"no {count} test ports free in {first}-{last}")
    return ports


def port_is_free(port: int, after_closed_connections: bool = False) -> bool:
    """Whether a new listener may take the port on every address: nothing
    listens on it, and unless after_closed_connections, no closed
    connection of it waits in TIME_WAIT either (which address reuse lifts)."""
    with socket.socket() as s:
        if after_closed_connections:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", port))
            s.listen(1)
            return True
        except OSError:
            return False


def fail_on_signals():
    """Turns SIGTERM, SIGINT and SIGHUP into a Failure, so that a script's
    cleanup (a wineserver, a package it installed) runs on the way out."""
    def stop(signum, _frame):
        raise Failure(f"interrupted by signal {signum}")
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
