"""Modbus RTU slaves of pymodbus's own on one serial line, for the tests and
the bench that run the Windows service under Wine.

    /usr/bin/python3 pymodbus_slave.py <serial device> <unit>...

Serves each unit at 19200 baud, as pymodbus's serial server does, with
holding registers 0..199 that hold 1000*unit + register until written (what
tests/e2e/pymodbus_master.py expects). Other units get no answer, as on a
line where no device has that address. The device is a pseudo-terminal,
which carries no parity bit: the slave opens it without parity, since some
kernels refuse to set parity on one when nothing else changes. Prints "ready" once the device is
open and serves until it is terminated."""

import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartAsyncSerialServer


async def serve(device: str, units: list[int]):
    slaves = {unit: ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [1000 * unit + r for r in range(200)]),
                                       zero_mode=True)
              for unit in units}
    server = await StartAsyncSerialServer(context=ModbusServerContext(slaves=slaves, single=False),
                                          framer=ModbusRtuFramer, port=device, baudrate=19200, bytesize=8,
                                          parity="N", stopbits=1, ignore_missing_slaves=True, defer_start=True)
    await server.start()
    if server.transport is None:
        print(f"cannot open {device}", flush=True)
        sys.exit(1)
    print("ready", flush=True)
    await server.serve_forever()


def main():
    asyncio.run(serve(sys.argv[1], [int(unit) for unit in sys.argv[2:]]))


if __name__ == "__main__":
    main()
