"""A serial device for the service to talk to: a Linux pseudo-terminal whose
far end (the master) this test reads and writes as the device would."""

import os
import termios
import tty

import fd_reading


class PtyDevice:
    def __init__(self):
        self.master, self.slave = os.openpty()
        # Raw at once, without TCSAFLUSH: a flush would drop bytes that are
        # already on their way, and the line must be raw before the service
        # opens it, or the line discipline rewrites bytes (CR, ^S, ^Q...).
        tty.setraw(self.slave, termios.TCSANOW)
        # The slave stays open here as well, so the master never reads EIO
        # while the service has the port closed.
        self.path = os.ttyname(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def write(self, data: bytes):
        view = memoryview(data)
        while view:
            written = os.write(self.master, view)
            view = view[written:]

    def read_exactly(self, count: int, timeout: float) -> bytes:
        return fd_reading.read_exactly(self.master, count, timeout)

    def drain(self, quiet: float = 0.2) -> bytes:
        return fd_reading.drain(self.master, quiet)

    def holders(self) -> list[int]:
        """Processes other than this one that hold the device open."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == self.path:
                        found.append(int(pid))
                        break
                except OSError:
                    pass
        return found
