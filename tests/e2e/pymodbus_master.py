"""A Modbus master of pymodbus's own, for the gateway's tests.

    pymodbus_master.py <port> <master> <rounds> rtu|tcp [<seconds>]

Connects to 127.0.0.1:<port> and speaks RTU frames over TCP (rtu) or Modbus
TCP (tcp). Master m owns registers 20m..20m+9 of slaves 1 and 2, which hold
1000*slave + register until written. Each round reads the block from one
slave, alternating, and every tenth round first writes the last register of
the block. Any answer that is not exactly what this master asked for fails.
With seconds, it stops after the round in which that time has passed, or
after rounds, whichever comes first. Prints "ok <rounds done>" and exits 0,
or prints what went wrong and exits 1.
"""

import sys
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer


def main():
    port, master, rounds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    until = time.monotonic() + float(sys.argv[5]) if len(sys.argv) > 5 else None
    framer = ModbusRtuFramer if sys.argv[4] == "rtu" else ModbusSocketFramer
    client = ModbusTcpClient("127.0.0.1", port=port, framer=framer, timeout=5, retries=0, retry_on_empty=False)
    if not client.connect():
        print("cannot connect")
        return 1
    base = 20 * master
    last = {unit: 1000 * unit + base + 9 for unit in (1, 2)}
    done = 0
    for i in range(rounds):
        if until is not None and time.monotonic() >= until:
            break
        unit = 1 + i % 2
        if i % 10 == 9:
            value = (master << 12) | (i & 0xFFF)
            written = client.write_register(base + 9, value, slave=unit)
            if written.isError() or written.address != base + 9 or written.value != value:
                print(f"round {i}: write to unit {unit} answered {written}")
                return 1
            last[unit] = value
        read = client.read_holding_registers(base, 10, slave=unit)
        if read.isError():
            print(f"round {i}: read of unit {unit} answered {read}")
            return 1
        expected = [1000 * unit + base + j for j in range(9)] + [last[unit]]
        if read.registers != expected:
            print(f"round {i}: unit {unit} gave {read.registers}, expected {expected}")
            return 1
        done += 1
    client.close()
    print(f"ok {done}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
