"""A Modbus RTU line for the Windows service under Wine: the pseudo-terminal
that a COM port maps to, joined by socat to a second one on which pymodbus's
serial server answers as slaves 1 and 2 (pymodbus_slave.py). The join copies
bytes as they come; the slave's terminal has its own settings, so the
service's line settings stay the service's."""

import select
import subprocess
from pathlib import Path

from pty_device import PtyDevice

PYTHON = "/usr/bin/python3"  # Debian's interpreter, where pymodbus lives
SLAVE = Path(__file__).resolve().parent / "pymodbus_slave.py"


class ModbusLine:
    def __init__(self, units=(1, 2)):
        self.device = PtyDevice()  # the COM port's end
        self.far = PtyDevice()     # the slaves' end
        self.path = self.device.path
        self.join = subprocess.Popen(["socat", f"FD:{self.device.master}", f"FD:{self.far.master}"],
                                     pass_fds=(self.device.master, self.far.master))
        self.slave = subprocess.Popen([PYTHON, str(SLAVE), self.far.path, *map(str, units)],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def wait_ready(self, timeout: float = 30) -> str:
        """Empty once the slaves serve, else what the slave process said."""
        if not select.select([self.slave.stdout], [], [], timeout)[0]:
            return "the slave did not start in time"
        said = self.slave.stdout.readline().decode(errors="replace")
        return "" if said == "ready\n" else said or "the slave process ended"

    def close(self):
        for process in (self.slave, self.join):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.slave.stdout.close()
        self.device.close()
        self.far.close()
