#!/usr/bin/python3
"""Transactions per second through the Windows service's Modbus gateway
entries under Wine, against the same line through a raw serial entry.

    /usr/bin/python3 bench/modbus_wine.py build-win/service/ostrel.exe [--transactions N]

The Windows ostrel.exe runs as a service in a throw-away Wine prefix. Two
COM ports map to pseudo-terminals alike, each with pymodbus's serial server
as slave 1 on its far end (tests/windows/modbus_line.py): one for a raw
entry, one for a modbus-rtu and a modbus-tcp entry. One master asks for 10
holding registers and waits for the answer before it asks again, on each
entry in turn, in rounds; a fourth master on the raw entry keeps the
silence itself, sleeping for it after each answer. On a
pseudo-terminal the bytes take no time, so a transaction through the gateway
costs at least the raw entry's round trip plus the silence the line requires
before each send (3.5 characters, 2.005 ms at 19200 8E1): that sum is the
limit. Wine's timers and waits are Linux's, so the figures show the Windows
build's own path, not Windows's timer resolution. Prints a markdown table."""

import argparse
import shutil
import socket
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "windows"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
from modbus_line import ModbusLine  # noqa: E402
from script_checks import free_ports  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

from pymodbus.factory import ClientDecoder  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.framer.socket_framer import ModbusSocketFramer  # noqa: E402
from pymodbus.register_read_message import ReadHoldingRegistersRequest  # noqa: E402

RAW_COM, GATEWAY_COM = 20, 21
SERVICE = "Varnel"
ROUNDS = 20
WARM_UP = 5  # transactions before each round's timed ones
SILENCE = 3.5 * 11 / 19200  # 8E1: a start bit, 8 data bits, parity, a stop bit


def request(framer) -> bytes:
    """pymodbus's own frame for reading 10 holding registers from slave 1."""
    read = ReadHoldingRegistersRequest(16, 10, unit=1, transaction=1)
    return framer(ClientDecoder()).buildPacket(read)


class Master:
    """One master on one entry: a request, then its whole answer, again. It
    connects for each run only, since a raw entry gives every client a copy
    of the line's bytes and two masters on it would read each other's."""

    def __init__(self, port: int, frame: bytes, answer_size: int, pause: float = 0):
        self.port, self.frame, self.answer_size, self.pause = port, frame, answer_size, pause
        self.seconds = 0.0
        self.transactions = 0

    def run(self, transactions: int):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for timed in (False, True):
                start = time.perf_counter()
                for _ in range(transactions if timed else WARM_UP):
                    s.sendall(self.frame)
                    got = 0
                    while got < self.answer_size:
                        chunk = s.recv(self.answer_size - got)
                        if not chunk:
                            raise RuntimeError(f"port {self.port} closed the connection")
                        got += len(chunk)
                    if self.pause:
                        time.sleep(self.pause)
            self.seconds += time.perf_counter() - start
            self.transactions += transactions


def wait_listening(port: int, timeout: float = 30):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError(f"nothing listens on port {port}")
            time.sleep(0.2)


def measure(exe: Path, root: Path, transactions: int) -> dict[str, float]:
    wine = WinePrefix(root)
    raw_line, gateway_line = ModbusLine(units=(1,)), ModbusLine(units=(1,))
    try:
        for line in (raw_line, gateway_line):
            said = line.wait_ready()
            if said:
                raise RuntimeError(f"the slave: {said}")
        wine.boot()
        folder = wine.drive_c() / "ostrel"
        folder.mkdir()
        shutil.copy(exe, folder / "ostrel.exe")
        wine.map_com_port(RAW_COM, raw_line.path)
        wine.map_com_port(GATEWAY_COM, gateway_line.path)
        raw, rtu, tcp = free_ports(3)
        (folder / "cnf_port.cfg").write_bytes(
            f"{raw};0;1;COM{RAW_COM},19200E81;raw;\r\n"
            f"{rtu};0;1;COM{GATEWAY_COM},19200E81,modbus-rtu;;\r\n"
            f"{tcp};0;1;COM{GATEWAY_COM},19200E81,modbus-tcp;;\r\n".encode())
        if wine.wine("C:\\ostrel\\ostrel.exe", "/install", "/silent").returncode != 0:
            raise RuntimeError("the service did not install")
        wine.wine("net", "start", SERVICE)
        for port in (raw, rtu, tcp):
            wait_listening(port)
        rtu_frame, tcp_frame = request(ModbusRtuFramer), request(ModbusSocketFramer)
        masters = {"raw": Master(raw, rtu_frame, 25), "quiet": Master(raw, rtu_frame, 25, pause=SILENCE),
                   "rtu": Master(rtu, rtu_frame, 25), "tcp": Master(tcp, tcp_frame, 29)}
        try:
            # Rounds in an order that rotates, so that a change in the
            # machine's load falls on every entry alike.
            order = list(masters.values())
            for _ in range(ROUNDS):
                for master in order:
                    master.run(max(1, transactions // ROUNDS))
                order.append(order.pop(0))
        except OSError as e:
            raise RuntimeError(f"{e}; the activity log: "
                               f"{(folder / 'log_service.txt').read_bytes().decode('cp1251', 'replace')}")
        return {name: master.seconds / master.transactions for name, master in masters.items()}
    finally:
        wine.shutdown()
        raw_line.close()
        gateway_line.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("exe", type=Path)
    parser.add_argument("--transactions", type=int, default=2000)
    args = parser.parse_args()
    root = Path(tempfile.mkdtemp(prefix="ostrel-modbus-wine-", dir="/tmp"))
    try:
        each = measure(args.exe.resolve(), root, args.transactions)
    except (RuntimeError, OSError) as e:
        print(f"modbus_wine: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    limit = 1 / (each["raw"] + SILENCE)
    print("| figure (Windows build under Wine) | value |\n|---|---|")
    print(f"| raw serial entry, one master | {1 / each['raw']:.0f} transactions/s ({each['raw'] * 1e3:.3f} ms each) |")
    print(f"| required silence before each send | {SILENCE * 1e3:.3f} ms |")
    print(f"| limit: raw round trip + silence | {limit:.0f} transactions/s |")
    quiet = 1 / each["quiet"]
    print(f"| raw serial entry, the master keeping the silence itself | {quiet:.0f} transactions/s, "
          f"{quiet / limit:.3f} x the limit |")
    for mode in ("rtu", "tcp"):
        rate = 1 / each[mode]
        print(f"| modbus-{mode}, one master | {rate:.0f} transactions/s, {rate / limit:.3f} x the limit, "
              f"{rate / quiet:.3f} x the master keeping the silence |")
    for mode in ("rtu", "tcp"):
        print(f"| time the gateway adds beyond the silence (modbus-{mode}) | "
              f"{(each[mode] - each['raw'] - SILENCE) * 1e3:.3f} ms |")
    print(f"\n{ROUNDS * max(1, args.transactions // ROUNDS)} transactions per figure, in {ROUNDS} rounds of "
          "the four masters in turn")
    return 0


if __name__ == "__main__":
    sys.exit(main())
