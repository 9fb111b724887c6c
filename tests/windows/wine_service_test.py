#!/usr/bin/env python3
"""The Windows build of ostrel as a real Windows service, under Wine:
installation, start through the service control manager, relaying over TCP
and over a COM port, a Modbus gateway on a COM port with pymodbus's slaves
and masters, the logs, stop, a failed start, the console mode and removal.

    tests/windows/wine_service_test.py build-win/service/ostrel.exe

Every step is bounded in time; the Wine prefix lives under /tmp and is
removed at the end, and the wineserver is always shut down."""

import datetime
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import fd_reading  # noqa: E402
from modbus_line import PYTHON, ModbusLine  # noqa: E402
from pty_device import PtyDevice  # noqa: E402
import script_checks  # noqa: E402
from script_checks import Failure, check, fail_on_signals, free_ports, wait_until  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parent.parent.parent
SERVICE = "Varnel"
DISPLAY_NAME = "Орвилан (Quendrix)"
INSTALL_DIR = "Program Files\\ostrel"  # a blank in the path, as on real systems
SERVICE_KEY = f"HKLM\\System\\CurrentControlSet\\Services\\{SERVICE}"
EVENT_SOURCE_KEY = f"HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\{SERVICE}"
SERIAL_COM = 12  # above COM9: needs the device-namespace prefix to open
MISSING_COM = 38
# The system's reason for a serial port that is not there, as Wine words it
# in Russian.
FILE_NOT_FOUND = "Файл не найден"
LINE_COM = 13      # opened at 19200 baud with two stop bits
DELAYS_COM = 14    # rs485 with delays, which Windows does not have
GATEWAY_COM = 15   # a Modbus RTU line with slaves 1 and 2, both gateway modes on it
GATEWAY_TIMEOUT_MS = 700  # well above a slave process that the machine's load holds up a moment
SILENT_UNIT = 3    # no slave answers it
# The gateway asks Windows for 1 ms timers while its line is open.
TIMER_CALLS = ("winmm.timeBeginPeriod", "winmm.timeEndPeriod")
MODBUS_SCRIPTS = Path(__file__).resolve().parent.parent / "e2e"
# A port name typed on a Russian system: Cyrillic letters in Windows-1251.
CYRILLIC_COM = "СОМ3"
ANSI = "cp1251"
START_EVENT = 'Cтарт сервиса "Мерталь"'
# Every byte value, so that nothing on the way may translate or swallow one.
PAYLOAD = bytes(range(256)) * 4
SERVICE_STOPPED, SERVICE_RUNNING = 1, 4


def port_is_free(port: int) -> bool:
    """Whether a new listener may take the port: nothing listens on it any
    more (a closed connection's wait does not count)."""
    return script_checks.port_is_free(port, after_closed_connections=True)


class Client:
    def __init__(self, port: int):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)

    def close(self):
        self.sock.close()

    def send(self, data: bytes):
        self.sock.sendall(data)

    def receive(self, count: int, timeout: float) -> bytes:
        return fd_reading.read_exactly(self.sock.fileno(), count, timeout)

    def drain(self, quiet: float = 0.3) -> bytes:
        return fd_reading.drain(self.sock.fileno(), quiet)


def wait_for_path(send, receive_some, drain, timeout: float = 20) -> bool:
    """Sends a probe until it comes out at the far end: until then the service
    may not have accepted the target's connection, and drops what it relays."""
    probe = b"probe\n"
    seen = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        send(probe)
        seen += receive_some(0.3)
        if probe in seen:
            drain()
            return True
    return False


def service_state(wine: WinePrefix) -> tuple[int | None, str]:
    out = wine.wine("sc", "query", SERVICE).stdout.decode("ascii", "replace")
    match = re.search(r"STATE\s*:\s*(\d+)", out)
    return (int(match.group(1)) if match else None), out


def ostrel_pids() -> list[int]:
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
        except OSError:
            continue
        if cmdline.lower().startswith(b"c:\\program files\\ostrel\\ostrel.exe"):
            pids.append(int(pid))
    return pids


def log_lines(path: Path) -> list[str]:
    if not path.exists():
        return []
    return path.read_bytes().decode(ANSI).split("\r\n")[:-1]


def log_messages(path: Path) -> list[str]:
    """The activity log's messages, each checked for its time stamp: the
    Russian short date, a blank and the long time (none at midnight)."""
    today = {datetime.date.today(), datetime.date.today() - datetime.timedelta(days=1)}
    messages = []
    for line in log_lines(path):
        match = re.fullmatch(r"(\d\d)\.(\d\d)\.(\d{4})(?: \d{1,2}:\d\d:\d\d)? (.*)", line)
        if not match or datetime.date(int(match[3]), int(match[2]), int(match[1])) not in today:
            raise Failure(f"activity log line without today's date-time text: {line!r}")
        messages.append(match[4])
    return messages


class WindowsServiceTest:
    def __init__(self, exe: Path, root: Path):
        self.wine = WinePrefix(root)
        self.exe_name = "ostrel.exe"
        self.exe_windows = f"C:\\{INSTALL_DIR}\\{self.exe_name}"
        self.dir = self.wine.drive_c() / INSTALL_DIR.replace("\\", "/")
        self.source_exe = exe
        self.log = self.dir / "log_service.txt"
        self.table = self.dir / "cnf_port.cfg"
        self.device = PtyDevice()
        self.line_device = PtyDevice()
        self.delays_device = PtyDevice()
        self.modbus = ModbusLine()
        (self.tcp_device, self.tcp_server, self.serial_port, self.busy_port, self.missing_port,
         self.cyrillic_port, self.added_port, self.rtu_gateway, self.tcp_gateway) = free_ports(9)
        self.blocker = socket.socket()

    def close(self):
        self.blocker.close()
        self.device.close()
        self.line_device.close()
        self.delays_device.close()
        self.modbus.close()

    def ostrel(self, *args: str) -> subprocess.CompletedProcess:
        return self.wine.wine(self.exe_windows, *args)

    def run(self):
        self.wine.boot(traced_calls=";".join(TIMER_CALLS))
        self.dir.mkdir(parents=True)
        shutil.copy(self.source_exe, self.dir / self.exe_name)
        self.wine.map_com_port(SERIAL_COM, self.device.path)
        self.wine.map_com_port(MISSING_COM, "/nonexistent/ostrel-test-port")
        self.wine.map_com_port(LINE_COM, self.line_device.path)
        self.wine.map_com_port(DELAYS_COM, self.delays_device.path)
        self.wine.map_com_port(GATEWAY_COM, self.modbus.path)
        said = self.modbus.wait_ready()
        check(not said, "pymodbus serves slaves 1 and 2 on the far end of the gateway's line", said)
        self.blocker.bind(("0.0.0.0", self.busy_port))
        self.blocker.listen(1)
        self.table.write_bytes(
            f"{self.tcp_device};0;2;{self.tcp_server};TCP entry;\r\n"
            f"{self.serial_port};0;1;COM{SERIAL_COM};serial entry;\r\n"
            f"{self.busy_port};0;0;0;port held by another program;\r\n"
            f"{self.missing_port};0;1;COM{MISSING_COM};missing device;\r\n"
            f"{self.cyrillic_port};0;1;{CYRILLIC_COM};порт с русским именем;\r\n"
            f"0;0;1;COM{LINE_COM},19200N82;line settings;\r\n"
            f"0;0;1;COM{DELAYS_COM},9600,rs485=1:1;RS-485 delays;\r\n"
            f"{self.rtu_gateway};0;1;{self.gateway_target('rtu')};Modbus RTU over TCP;\r\n"
            f"{self.tcp_gateway};0;1;{self.gateway_target('tcp')};Modbus TCP;\r\n".encode(ANSI))

        self.install()
        self.switches()
        self.start_and_relay()
        self.modbus_gateway()
        self.control_pipe()
        self.stop_releases_everything()
        self.failed_start()
        self.console_mode()
        self.uninstall_while_running()

    def install(self):
        result = self.ostrel("/install", "/silent")
        check(result.returncode == 0, "/install /silent succeeds", result)
        registered = self.wine.registry_values(SERVICE_KEY)
        for name, value, meaning in [
            ("DisplayName", DISPLAY_NAME, "its display name"),
            ("Type", 0x10, "its own process"),
            ("Start", 2, "automatic start"),
            ("ErrorControl", 1, "normal error severity"),
            ("ImagePath", f'"{self.exe_windows}"', "the quoted path of the executable"),
        ]:
            check(registered.get(name) == value, f"the service is registered with {meaning}", registered)
        source = self.wine.registry_values(EVENT_SOURCE_KEY)
        check(source.get("EventMessageFile") == self.exe_windows,
              "the event-log source takes its messages from the executable", source)

        again = self.ostrel("/INSTALL", "-silent")  # switches in any case, after "/" or "-"
        check(again.returncode != 0, "installing again fails")
        text = self.last_stderr_lines()
        check(re.search(f'Service "{re.escape(DISPLAY_NAME)}" failed to install with error: ".+"', text),
              "the failure names the service and the system's reason, in the ANSI code page", text)

    def switches(self):
        version = self.ostrel("/version")
        check(version.returncode == 0 and re.fullmatch(rb"ostrel [0-9]+\.[0-9]+\.[0-9]+\r?\n", version.stdout),
              "/version prints the version alone", version)
        table = f"C:\\{INSTALL_DIR}\\cnf_port.cfg"
        for spelling in ("-h", "/?", "--HELP"):
            shown = self.ostrel(spelling)
            text = shown.stdout.decode(ANSI, "replace")
            check(shown.returncode == 0 and "Usage: ostrel" in text and table in text,
                  f"{spelling} prints the usage with the table's path", text)
        logged = log_messages(self.log) if self.log.exists() else []
        errors = [text for kind, text in self.wine.events() if kind == "error"]
        refused = self.ostrel("--bogus")
        check(refused.returncode == 64 and refused.stdout == b"",
              "an unknown switch exits with 64 and prints nothing on standard output", refused)
        added = [text for kind, text in self.wine.events() if kind == "error"][len(errors):]
        check(added == ['Service not started: unknown switch "--bogus"'],
              "and writes one error line to the event log", added)
        check((log_messages(self.log) if self.log.exists() else []) == logged, "and starts nothing")

    def last_stderr_lines(self, count: int = 5) -> str:
        """The last lines the programs wrote, without the relay trace's."""
        lines = [line for line in self.wine.stderr_file.read_bytes().split(b"\n")
                 if not re.match(rb"[0-9a-f]+:(Call |Ret  |Starting thread proc |trace:relay:)", line)]
        return b"\n".join(lines[-count - 1:]).decode(ANSI, "replace")

    def start_and_relay(self):
        result = self.wine.wine("net", "start", SERVICE)
        check(result.returncode == 0, "net start succeeds")
        state, out = service_state(self.wine)
        check(state == SERVICE_RUNNING, "sc query shows the service RUNNING", out)
        check(re.search(r"WAIT_HINT\s*:\s*0x1388", out), "with a wait hint of 5000 ms", out)

        check(log_messages(self.log) == [
            "Cтарт сервиса",
            f"Произошла ошибка при открытии сокета порт {self.busy_port}",
            "Запись 6: поле 1 (0) не номер порта от 1 до 65535, порт не открыт",
            "Запись 7: поле 1 (0) не номер порта от 1 до 65535, порт не открыт",
            "Произошла ошибка при открытии СОМ-порта" + f"COM{MISSING_COM}",
            f"Запись 4, «COM{MISSING_COM}»: порт не открыт: {FILE_NOT_FOUND}",
            "Произошла ошибка при открытии СОМ-порта" + CYRILLIC_COM,
            f"Запись 5, «{CYRILLIC_COM}»: порт не открыт: {FILE_NOT_FOUND}",
            "Произошла ошибка при открытии СОМ-порта" + f"COM{DELAYS_COM},9600,rs485=1:1",
            f"Запись 7, «COM{DELAYS_COM},9600,rs485=1:1»: не удалось установить задержки RS-485: "
            "система их не поддерживает",
            "ServiceExecute",
        ], "the activity log has the start, each failed endpoint and the main loop, in Windows-1251, "
           "with the table's port names as the table holds them",
            log_lines(self.log))
        # The pseudo-terminal keeps the rate and the stop bits the service set
        # through the control block.
        line = termios.tcgetattr(self.line_device.master)
        check(line[5] == termios.B19200 and line[4] == termios.B19200,
              f"COM{LINE_COM},19200N82 runs at 19200 baud", line)
        check(line[2] & termios.CSTOPB, "with two stop bits", line)
        check(self.wine.events().count(("information", START_EVENT)) == 1,
              "the start is in the event log as information", self.wine.events())

        device, server = Client(self.tcp_device), Client(self.tcp_server)
        try:
            check(wait_for_path(device.send, lambda t: server.receive(4096, t), server.drain),
                  "a TCP entry relays from the device side to the server side")
            device.send(PAYLOAD)
            check(server.receive(len(PAYLOAD), 10) == PAYLOAD, "every byte value, unchanged, device to server")
            server.send(PAYLOAD)
            check(device.receive(len(PAYLOAD), 10) == PAYLOAD, "every byte value, unchanged, server to device")
        finally:
            device.close()
            server.close()

        client = Client(self.serial_port)
        try:
            client.send(PAYLOAD)
            got = self.device.read_exactly(len(PAYLOAD), 10)
            check(got == PAYLOAD, f"a serial entry writes every byte value to COM{SERIAL_COM} unchanged",
                  f"{len(got)} bytes: {got[:64]!r}")
            self.device.write(PAYLOAD)
            got = client.receive(len(PAYLOAD), 10)
            check(got == PAYLOAD, f"and relays every byte from COM{SERIAL_COM} back to the device side",
                  f"{len(got)} bytes: {got[:64]!r}")
        finally:
            client.close()
        check(not self.dir.joinpath("error_s.log").exists(), "nothing reached the exception log")

    @staticmethod
    def gateway_target(mode: str) -> str:
        return f"COM{GATEWAY_COM},19200E81,modbus-{mode},timeout={GATEWAY_TIMEOUT_MS}"

    @staticmethod
    def ask(port: int, mode: str, unit: int) -> dict:
        """pymodbus's answer to one read of registers 20..29 of the unit."""
        asked = subprocess.run([PYTHON, str(Path(__file__).resolve().parent / "pymodbus_ask.py"), str(port), mode,
                                str(unit)], capture_output=True, timeout=60)
        try:
            return json.loads(asked.stdout)
        except ValueError:
            return {"failed": asked.stdout.decode(errors="replace") + asked.stderr.decode(errors="replace")}

    def modbus_gateway(self):
        """A modbus-rtu and a modbus-tcp entry share COM15, where pymodbus's
        serial server answers as slaves 1 and 2; pymodbus's clients ask."""
        began = self.wine.traced_calls(TIMER_CALLS[0])
        check(began == [("00000001", "00000000")] and not self.wine.traced_calls(TIMER_CALLS[1]),
              "the gateway's open line holds 1 ms timers from Windows", began)

        # One master of each mode at once, each reading its own register
        # blocks from both slaves and writing to them: every answer is checked.
        rounds = 200
        masters = [subprocess.Popen([PYTHON, str(MODBUS_SCRIPTS / "pymodbus_master.py"), str(port), str(master),
                                     str(rounds), mode], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                   for master, port, mode in ((2, self.rtu_gateway, "rtu"), (3, self.tcp_gateway, "tcp"))]
        said = []
        for master in masters:
            try:
                said.append(master.communicate(timeout=120)[0].decode(errors="replace"))
            except subprocess.TimeoutExpired:
                master.kill()
                said.append(master.communicate()[0].decode(errors="replace") + " (killed after 120 s)")
        check(said == [f"ok {rounds}\n"] * 2, "an RTU-over-TCP master and a Modbus TCP master get exactly their "
              f"own answers from two slaves, {rounds} rounds each, at once", said)

        timeout = GATEWAY_TIMEOUT_MS / 1000
        silent = self.ask(self.tcp_gateway, "tcp", SILENT_UNIT)
        check(silent.get("exception") == 0x0B and timeout <= silent["seconds"] < timeout + 2,
              f"a unit that never answers gives a Modbus TCP client exception 0x0B after the {GATEWAY_TIMEOUT_MS} ms "
              "timeout", silent)
        served = self.ask(self.tcp_gateway, "tcp", 1)
        check(served.get("registers") == list(range(1020, 1030)), "and the line serves the next request", served)
        silent = self.ask(self.rtu_gateway, "rtu", SILENT_UNIT)
        check(silent.get("error") == "no answer", "an RTU-over-TCP client gets nothing from it, as on a line", silent)
        served = self.ask(self.rtu_gateway, "rtu", 2)
        check(served.get("registers") == list(range(2020, 2030)), "and its next request is served", served)

        transactions = 2 * (rounds + rounds // 10) + 4
        answer = self.ostrel("/status", "/json")
        entries = {e.get("port"): e for e in json.loads(answer.stdout or b"{}").get("entries", [])}
        for port, mode in ((self.rtu_gateway, "rtu"), (self.tcp_gateway, "tcp")):
            entry = entries.get(port, {})
            modbus = entry.get("modbus") or {}
            check(modbus.get("mode") == mode and (entry.get("serial") or {}).get("state") == "open",
                  f"/status shows the modbus-{mode} entry's gateway on its open line", entry)
            counters = {name: modbus.get(name) for name in ("requests", "responses", "timeouts", "crc_errors", "noise")}
            check(counters == {"requests": transactions, "responses": transactions - 2, "timeouts": 2,
                               "crc_errors": 0, "noise": 0},
                  "with the line's counters: every request answered but the two to the silent unit", counters)
            units = {u.get("unit"): (u.get("requests"), u.get("timeouts")) for u in modbus.get("units", [])}
            check(units.get(SILENT_UNIT) == (2, 2), f"unit {SILENT_UNIT}'s two requests timed out", units)
        text = self.ostrel("/status").stdout.decode(ANSI, "replace")
        check(f", requests {transactions}, retries 0, responses {transactions - 2}, timeouts 2, crc_errors 0, broadcasts 0, "
              "exceptions 0, superseded 0, orphaned 0, stale 0, noise 0" in text and "  modbus-tcp gateway line: " in text,
              "and so does its text", text)
        self.trace_of_gateway()

    def trace_of_gateway(self):
        """`ostrel /trace` over the named pipe shows the Modbus TCP entry's
        transactions as they pass, and writes their capture."""
        out = self.dir / "trace.txt"
        capture = f"C:\\{INSTALL_DIR}\\trace.pcap"
        with open(out, "wb") as stdout:
            tracer = self.wine.popen([self.exe_windows, "/trace", f"/port={self.tcp_gateway}", f"/pcap={capture}"],
                                     stdout=stdout, stderr=subprocess.STDOUT, timeout=120)
            try:
                # Asked until the trace shows one: then it is known to be attached.
                seen = wait_until(lambda: self.ask(self.tcp_gateway, "tcp", 1) and
                                  b"read holding registers at 20, quantity 10" in out.read_bytes(), timeout=60)
            finally:
                tracer.kill()
                tracer.wait(timeout=30)
        text = out.read_bytes().decode(ANSI, "replace")
        check(seen and f"port {self.tcp_gateway} master 127.0.0.1:" in text and
              "unit 1: read holding registers at 20, quantity 10 -> " in text, "ostrel /trace shows the gateway's transactions in words", text)
        pcap = (self.dir / "trace.pcap").read_bytes() if (self.dir / "trace.pcap").exists() else b""
        check(pcap[:4] == bytes.fromhex("d4c3b2a1") and len(pcap) > 24,
              "and /pcap= writes them as a capture", pcap[:64])

    def probe(self, *args: str) -> subprocess.CompletedProcess:
        return self.wine.wine("C:\\pipe_probe.exe", *args)

    def control_pipe(self):
        shutil.copy(build_pipe_probe(self.wine.root), self.wine.drive_c() / "pipe_probe.exe")
        # Wine enforces no access list: what it holds is read back instead.
        sddl = self.probe("sddl")
        check(sddl.returncode == 0 and sddl.stdout.decode().strip() == "D:P(A;;FA;;;BA)(A;;FA;;;SY)",
              "the control pipe admits Administrators and SYSTEM only, inheriting nothing", sddl)
        answer = self.probe("ask", "status", "1")
        check(answer.returncode == 0, "the control pipe answers a status request", answer)
        status = json.loads(answer.stdout)
        check(status.get("version") == 1 and
              status.get("result", {}).get("service", {}).get("table") == f"C:\\{INSTALL_DIR}\\cnf_port.cfg",
              "with the service's own table", status)
        entries = {e.get("port"): e for e in status.get("result", {}).get("entries", [])}
        missing = entries.get(self.missing_port, {})
        check((missing.get("serial") or {}).get("reason") == FILE_NOT_FOUND,
              "the status gives the system's reason for a serial port that is not there as readable UTF-8", missing)
        newer = json.loads(self.probe("ask", "status", "7").stdout)
        check(newer.get("error", {}).get("code") == "unknown-version",
              "a request of another protocol version gets an error", newer)
        # The metrics end their lines in "\n" alone here too, as the format asks.
        metrics = self.ostrel("/status", "/prometheus")
        check(metrics.returncode == 0 and b"\nostrel_up 1\n" in metrics.stdout and b"\r" not in metrics.stdout,
              "/status /prometheus gives ostrel_up 1, lines ending in LF", metrics)
        lint = subprocess.run(["promtool", "check", "metrics"], input=metrics.stdout, capture_output=True, timeout=60)
        check(lint.returncode == 0 and not lint.stdout and not lint.stderr, "and promtool accepts it", lint)
        for series in (f'ostrel_listener_state{{port="{self.busy_port}",target="0",state="failed"}} 1',
                       f'ostrel_serial_state{{port="{self.missing_port}",target="COM{MISSING_COM}",state="lost"}} 1',
                       f'ostrel_serial_state{{port="{self.serial_port}",target="COM{SERIAL_COM}",state="open"}} 1'):
            check(f"\n{series}\n".encode() in metrics.stdout, f"with {series}", metrics.stdout.decode(errors="replace"))
        self.textfile_script(1)

        # The saved table applies through the pipe; the entries that fail at
        # every start (a held port, a missing device) fail again and say so.
        table = self.table.read_bytes()
        self.table.write_bytes(table + f"{self.added_port};0;0;0;added entry;\r\n".encode(ANSI))
        reload = self.ostrel("/reload")
        check(reload.returncode == 2 and f"opened listener on port {self.added_port}".encode() in reload.stdout
              and re.search(rb"failed entry \d+, serial port COM38", reload.stdout) is not None,
              "/reload opens the new entry and lists what failed, by its entry", reload)
        check(not port_is_free(self.added_port), "the new entry's port listens")
        check(not port_is_free(self.tcp_device), "the kept entries' ports listen on")
        # A changed configuration's service control does the same.
        self.table.write_bytes(table)
        paramchange = self.probe("paramchange", SERVICE)
        check(paramchange.returncode == 0, "the service takes SERVICE_CONTROL_PARAMCHANGE", paramchange)
        check(wait_until(lambda: port_is_free(self.added_port), 10), "and applies the table: the removed port closes")
        check(wait_until(lambda: any(m.startswith("Таблица перечитана: ") for m in log_messages(self.log)[-3:]), 10),
              "and the activity log says so", log_lines(self.log)[-5:])

        # A second instance, by hand, leaves the pipe to the service.
        executes = log_messages(self.log).count("ServiceExecute")
        out_path, err_path = self.wine.root / "second.out", self.wine.root / "second.err"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = self.wine.popen([self.exe_windows], out, err, timeout=60)
        try:
            check(wait_until(lambda: log_messages(self.log).count("ServiceExecute") == executes + 1, 20),
                  "a second instance runs beside the service")
            check("Канал управления не открыт: another instance answers on \\\\.\\pipe\\ostrel"
                  in log_messages(self.log), "without the control pipe, and says so", log_lines(self.log))
            process.send_signal(signal.SIGINT)
            check(process.wait(20) == 0, "and stops cleanly")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        again = self.probe("ask", "status", "1")
        check(again.returncode == 0 and json.loads(again.stdout).get("result") is not None,
              "the service still answers on its pipe", again)

    def textfile_script(self, up: int):
        """The script of docs/operating.md for windows_exporter's textfile
        collector, run by Wine's cmd into a folder of the test's own."""
        docs = (SOURCE_DIR / "docs" / "operating.md").read_text()
        script = re.search(r"```bat\n(.*?)```", docs, re.S)[1]
        folder = "C:\\textfile_inputs"
        check("C:\\Program Files\\windows_exporter\\textfile_inputs" in script and
              f'"C:\\{INSTALL_DIR}\\ostrel.exe" /status /prometheus' in script,
              "the docs' script writes into windows_exporter's folder from the installed program", script)
        script = script.replace("C:\\Program Files\\windows_exporter\\textfile_inputs", folder)
        outputs = self.wine.drive_c() / "textfile_inputs"
        outputs.mkdir(exist_ok=True)
        (self.wine.drive_c() / "ostrel-prometheus.cmd").write_bytes(script.replace("\n", "\r\n").encode("ascii"))
        result = self.wine.wine("cmd", "/c", "C:\\ostrel-prometheus.cmd")
        files = sorted(p.name for p in outputs.iterdir())
        check(result.returncode == 0 and files == ["ostrel.prom"],
              f"the docs' script leaves ostrel.prom alone in the folder (ostrel_up {up})", (result, files))
        written = (outputs / "ostrel.prom").read_bytes()
        check(f"\nostrel_up {up}\n".encode() in written and b"\r" not in written,
              f"it holds ostrel_up {up}, lines ending in LF", written)

    def stop_releases_everything(self):
        result = self.wine.wine("net", "stop", SERVICE)
        check(result.returncode == 0, "net stop succeeds")
        # Wine's net returns once the request is sent, without waiting.
        check(wait_until(lambda: service_state(self.wine)[0] == SERVICE_STOPPED, 10),
              "sc query shows the service STOPPED", service_state(self.wine)[1])
        check(wait_until(lambda: not ostrel_pids(), 10), "the service process has ended")
        self.textfile_script(0)
        for port in (self.tcp_device, self.tcp_server, self.serial_port, self.rtu_gateway, self.tcp_gateway):
            check(port_is_free(port), f"TCP port {port} can be bound again")
        check(not self.device.holders(), f"COM{SERIAL_COM} is closed", self.device.holders())
        check(not self.modbus.device.holders(), f"COM{GATEWAY_COM} is closed", self.modbus.device.holders())
        began, ended = (self.wine.traced_calls(name) for name in TIMER_CALLS)
        check(began and sorted(ended) == sorted(began),
              "each gateway line gave its 1 ms timers back when it closed", (began, ended))

    def failed_start(self):
        table = self.table.read_bytes()
        self.table.unlink()
        self.table.mkdir()  # exists, but cannot be read as a file
        try:
            starts_logged = log_messages(self.log).count("Cтарт сервиса")
            # Wine's net reports only whether the process came up; the state
            # tells the rest.
            self.wine.wine("net", "start", SERVICE)
            check(wait_until(lambda: service_state(self.wine)[0] == SERVICE_STOPPED, 10),
                  "a start fails when the table cannot be read", service_state(self.wine)[1])
            # A table to mend is told apart from a fault: ERROR_SERVICE_SPECIFIC_ERROR
            # with the code the Linux service exits with.
            state = service_state(self.wine)[1]
            check(re.search(r"WIN32_EXIT_CODE\s*:\s*1066\b", state) and
                  re.search(r"SERVICE_EXIT_CODE\s*:\s*78\b", state),
                  "and the service control manager learns the configuration error's own code", state)
            errors = [text for kind, text in self.wine.events() if kind == "error"]
            check(any(text.startswith("Service failed on start: ") for text in errors),
                  "the event log has the failure as an error", errors)
            check(log_messages(self.log).count("Cтарт сервиса") == starts_logged,
                  "the activity log has no start line for it")
        finally:
            self.table.rmdir()
            self.table.write_bytes(table)

    def console_mode(self):
        executes = log_messages(self.log).count("ServiceExecute")
        out_path, err_path = self.wine.root / "console.out", self.wine.root / "console.err"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = self.wine.popen([self.exe_windows], out, err, timeout=60)
        try:
            check(wait_until(lambda: log_messages(self.log).count("ServiceExecute") == executes + 1, 20),
                  "started by hand, it runs in the console")
            device, server = Client(self.tcp_device), Client(self.tcp_server)
            try:
                check(wait_for_path(server.send, lambda t: device.receive(4096, t), device.drain),
                      "and relays as the service does")
            finally:
                device.close()
                server.close()
            process.send_signal(signal.SIGINT)  # timeout passes it on; Wine makes it Ctrl+C
            check(process.wait(20) == 0, "Ctrl+C stops it cleanly")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        echoed = err_path.read_bytes().decode(ANSI, "replace")
        check(START_EVENT in echoed, "its event-log messages are echoed to standard error", echoed)
        # The log's lines begin with their date; Wine's traces go between them.
        told = [line.split(" ", 2)[-1] for line in echoed.splitlines() if re.match(r"\d+\.\d+\.\d+ ", line)]
        check("Cтарт сервиса" in told and "ServiceExecute" in told and told[-1] == "Сервис остановлен",
              "and so are its activity-log lines, in the ANSI code page, and its stop", echoed)
        for port in (self.tcp_device, self.tcp_server, self.serial_port):
            check(wait_until(lambda: port_is_free(port), 5), f"TCP port {port} is free again")

    def uninstall_while_running(self):
        check(self.wine.wine("net", "start", SERVICE).returncode == 0, "the service starts again")
        check(service_state(self.wine)[0] == SERVICE_RUNNING, "and runs")
        result = self.ostrel("/uninstall", "/silent")
        check(result.returncode == 0, "/uninstall /silent succeeds while the service runs")
        check(wait_until(lambda: not ostrel_pids(), 10), "the running service was stopped first")
        state, out = service_state(self.wine)
        check(state is None, "sc query no longer knows the service", out)
        for port in (self.tcp_device, self.tcp_server, self.serial_port):
            check(port_is_free(port), f"TCP port {port} is free")
        check(not self.device.holders(), f"COM{SERIAL_COM} is closed", self.device.holders())
        check(not self.wine.registry_values(EVENT_SOURCE_KEY), "the event-log source is removed")

        again = self.ostrel("/uninstall", "/silent")
        check(again.returncode != 0, "uninstalling what is not installed fails")
        text = self.last_stderr_lines()
        check(re.search(f'Service "{re.escape(DISPLAY_NAME)}" failed to uninstall with error: ".+"', text),
              "and says why", text)


def build_pipe_probe(directory: Path) -> Path:
    probe = directory / "pipe_probe.exe"
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-Wall", "-Wextra",
                    str(Path(__file__).resolve().parent / "pipe_probe.cpp"), "-static", "-ladvapi32", "-o", str(probe)],
                   check=True, timeout=300)
    return probe


def main() -> int:
    fail_on_signals()
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} path/to/ostrel.exe", file=sys.stderr)
        return 2
    exe = Path(sys.argv[1]).resolve()
    root = Path(tempfile.mkdtemp(prefix="ostrel-wine-", dir="/tmp"))
    test = None
    try:
        test = WindowsServiceTest(exe, root)
        test.run()
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"not ok - {e}", flush=True)
        print(f"Wine's standard error: {root / 'wine-stderr.log'}", file=sys.stderr)
        return 1
    finally:
        if test is not None:
            test.wine.shutdown()
            test.close()
    shutil.rmtree(root, ignore_errors=True)
    print("all Windows service checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
