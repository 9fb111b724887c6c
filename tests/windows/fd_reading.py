"""Bounded reads from a socket's or a terminal's descriptor."""

import os
import select
import time


def read_exactly(fd: int, count: int, timeout: float) -> bytes:
    """Reads until count bytes have come, the far end closed or the time is up."""
    deadline = time.monotonic() + timeout
    received = bytearray()
    while len(received) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, count - len(received))
        if not chunk:
            break
        received += chunk
    return bytes(received)


def drain(fd: int, quiet: float) -> bytes:
    """Reads whatever arrives until the line has been quiet for a while."""
    received = bytearray()
    while select.select([fd], [], [], quiet)[0]:
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        received += chunk
    return bytes(received)
