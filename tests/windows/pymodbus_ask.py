"""One question to a Modbus gateway entry, asked by pymodbus, for the tests
of the Windows service.

    /usr/bin/python3 pymodbus_ask.py <port> rtu|tcp <unit> [<register> <value>]

Connects to 127.0.0.1:<port>, speaks RTU frames over TCP (rtu) or Modbus
TCP (tcp), and reads holding registers 20..29 of the unit, or with a
register and a value writes that one register. Prints one JSON object: the
seconds the answer took, and the registers (none for a write), or the
exception code, or "no answer" when none came within 3 seconds."""

import json
import sys
import time

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ModbusException
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse


def main():
    port, mode, unit = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    write = [int(v) for v in sys.argv[4:6]]
    framer = ModbusRtuFramer if mode == "rtu" else ModbusSocketFramer
    client = ModbusTcpClient("127.0.0.1", port=port, framer=framer, timeout=3, retries=0, retry_on_empty=False)
    if not client.connect():
        print(json.dumps({"error": "cannot connect"}))
        return 1
    start = time.monotonic()
    try:
        if write:
            answer = client.write_register(write[0], write[1], slave=unit)
        else:
            answer = client.read_holding_registers(20, 10, slave=unit)
    except ModbusException as e:  # pymodbus raises for some silences, returns an error for others
        answer = e
    result = {"seconds": time.monotonic() - start}
    if isinstance(answer, ExceptionResponse):
        result["exception"] = answer.exception_code
    elif isinstance(answer, ModbusException) or answer.isError():
        result["error"] = "no answer"
    elif not write:
        result["registers"] = answer.registers
    client.close()
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
