"""A Modbus master of pymodbus's own, for the gateway's tests.

    pymodbus_master.py <port> <master> <rounds> rtu|tcp [<seconds>]

Connects to 127.0.0.1:<port> and speaks RTU frames over TCP (rtu) or Modbus
TCP (tcp). Master m owns registers 20m..20m+9 of slaves 1 and 2, which hold
1000*slave + register until written. Each round reads the block from one
slave, alternating, and every tenth round first writes the last register of
the block. Any answer that is not exactly what this master asked for fails.
With seconds, it stops after the round in which that time has passed, or
after rounds, whichever comes first, and it goes on past a request that got
no answer, or the gateway's 0x0B for it, as a master on a line would: it
counts it as missed, and after a missed write takes either value from the
next read. Prints "ok <rounds done> missed <requests> of <requests sent>"
and exits 0, or prints what went wrong and exits 1.
"""

import sys
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ModbusException, ModbusIOException
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse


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
    # A write that got no answer may or may not have been done.
    either = {unit: None for unit in (1, 2)}
    done = missed = sent = 0
    for i in range(rounds):
        if until is not None and time.monotonic() >= until:
            break
        unit = 1 + i % 2
        if i % 10 == 9:
            value = (master << 12) | (i & 0xFFF)
            sent += 1
            written = call(lambda: client.write_register(base + 9, value, slave=unit), until is not None)
            if written is None:
                missed += 1
                either[unit] = value
            elif written.isError() or written.address != base + 9 or written.value != value:
                print(f"round {i}: write to unit {unit} answered {written}")
                return 1
            else:
                last[unit] = value
                either[unit] = None
        sent += 1
        read = call(lambda: client.read_holding_registers(base, 10, slave=unit), until is not None)
        if read is None:
            missed += 1
            continue
        if read.isError():
            print(f"round {i}: read of unit {unit} answered {read}")
            return 1
        expected = [1000 * unit + base + j for j in range(9)] + [last[unit]]
        if either[unit] is not None and read.registers[:9] == expected[:9] and read.registers[9] == either[unit]:
            expected[9] = last[unit] = either[unit]
        if read.registers != expected:
            print(f"round {i}: unit {unit} gave {read.registers}, expected {expected}")
            return 1
        either[unit] = None
        done += 1
    client.close()
    print(f"ok {done}" + (f" missed {missed} of {sent}" if until is not None else ""))
    return 0


def call(request, tolerant):
    """The answer, or None for no answer (or the gateway's 0x0B) when tolerant."""
    try:
        answer = request()
    except ModbusException:
        if tolerant:
            return None
        raise
    if tolerant and isinstance(answer, (ModbusIOException, ExceptionResponse)):
        if isinstance(answer, ModbusIOException) or answer.exception_code == 0x0B:
            return None
    return answer


if __name__ == "__main__":
    sys.exit(main())
