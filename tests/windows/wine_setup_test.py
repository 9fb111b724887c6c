#!/usr/bin/env python3
"""The Windows setup program under Wine, silent throughout: a fresh
installation that registers, starts and relays; an installation over it that
keeps the table; a refusal while the configurator runs; the uninstaller; and
an installation that moves a service registered from another folder.

    xvfb-run -a tests/windows/wine_setup_test.py dist/ostrel-<version>-setup.exe

The configurator needs a display to run, hence the X server. Every Wine call
is bounded in time; the Wine prefix lives under /tmp and is removed at the
end, and its wineserver is always shut down."""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from wine_prefix import WinePrefix  # noqa: E402
from script_checks import Failure, check, fail_on_signals, free_ports, wait_until  # noqa: E402
from wine_service_test import (SERVICE, SERVICE_KEY, EVENT_SOURCE_KEY, SERVICE_RUNNING, Client,  # noqa: E402
                               service_state, wait_for_path)

INSTALL_DIR = "C:\\Program Files\\ostrel"
OLD_DIR = "C:\\old ostrel"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ostrel"
SHORTCUT = "ProgramData/Microsoft/Windows/Start Menu/Programs/ostrel/ostrel configurator.lnk"
SETUP_TIMEOUT = 180
EXIT_CONFIGURATOR_RUNS = 3
EXIT_PROCESS_LINGERS = 4
EXIT_REGISTRATION_FAILED = 5
EXIT_FOLDER_HOLDS_OTHER_PROGRAMS = 9
OTHERS_DIR = "C:\\tools"


def fixed_file_version(exe: Path) -> str | None:
    """The file version of a program's version resource (VS_FIXEDFILEINFO),
    as "a.b.c.d"."""
    data = exe.read_bytes()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    _, most, least = struct.unpack_from("<III", data, at + 4)
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def process_ids(prefix: Path, command_start: str) -> list[int]:
    """Processes of the given Wine prefix whose command line starts with the
    given Windows path. Other prefixes on the machine may run the same path."""
    wanted = f"WINEPREFIX={prefix}".encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
            if not cmdline.lower().startswith(command_start.lower().encode()):
                continue
            if wanted in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                pids.append(int(pid))
        except OSError:
            continue
    return pids


def listening(port: int) -> bool:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def unix_path(wine: WinePrefix, windows_path: str) -> Path:
    return wine.drive_c() / windows_path[3:].replace("\\", "/")


class SetupTest:
    def __init__(self, setup: Path, root: Path):
        self.setup = setup
        self.version = re.fullmatch(r"ostrel-(.+)-setup\.exe", setup.name)[1]
        self.wine = WinePrefix(root)
        # Wine's netsh is a stub that only traces its arguments; the test reads them.
        self.wine.env["WINEDEBUG"] += ",fixme+netsh"
        if "DISPLAY" in os.environ:
            self.wine.env["DISPLAY"] = os.environ["DISPLAY"]
        self.dir = unix_path(self.wine, INSTALL_DIR)
        self.table = self.dir / "cnf_port.cfg"
        self.device_port, self.server_port, self.old_device_port, self.old_server_port = free_ports(4)

    def run(self):
        self.wine.boot()
        shutil.copy(self.setup, self.wine.drive_c() / self.setup.name)
        self.fresh_install()
        self.relays_with_a_table()
        self.install_over_it()
        self.refused_while_configurator_runs()
        self.refused_while_the_program_runs_on()
        self.uninstall()
        self.registration_failure_is_an_exit_code()
        self.move_from_another_folder()
        self.refused_in_a_folder_of_other_programs()

    def run_setup(self) -> int:
        return self.wine.wine(f"C:\\{self.setup.name}", "/S", timeout=SETUP_TIMEOUT).returncode

    def netsh_calls(self) -> list[list[str]]:
        text = self.wine.stderr_file.read_text(encoding="utf-8", errors="replace")
        calls = []
        for line in re.findall(r"^[0-9a-f]+:fixme:netsh:wmain stub: (.*)$", text, re.M):
            calls.append([re.sub(r"\\(.)", r"\1", a) for a in re.findall(r'L"((?:[^"\\]|\\.)*)"', line)][1:])
        return calls

    def setup_log(self) -> str:
        return (self.dir / "setup.log").read_text(encoding="utf-8", errors="replace")

    def service_pids(self, folder: str = INSTALL_DIR) -> list[int]:
        return process_ids(self.wine.path, f"{folder}\\ostrel.exe")

    def check_relay(self, device_port: int, server_port: int, what: str):
        # Wine's net returns once the process is up, before the listeners are.
        check(wait_until(lambda: listening(device_port) and listening(server_port), 15),
              f"the service listens on ports {device_port} and {server_port}")
        device, server = Client(device_port), Client(server_port)
        try:
            check(wait_for_path(device.send, lambda t: server.receive(4096, t), server.drain), what)
            payload = bytes(range(256)) * 4
            server.send(payload)
            check(device.receive(len(payload), 10) == payload, "every byte value, unchanged, back to the device")
        finally:
            device.close()
            server.close()

    def restart_service(self):
        self.wine.wine("net", "stop", SERVICE)
        check(wait_until(lambda: not self.service_pids(), 15), "the service stops")
        check(self.wine.wine("net", "start", SERVICE).returncode == 0, "and starts again")

    def fresh_install(self):
        check(service_state(self.wine)[0] is None, "no service is registered before the setup")
        check(self.run_setup() == 0, "the silent setup succeeds")
        for name in ("ostrel.exe", "Conf_ostrel.exe", "uninst.exe"):
            check((self.dir / name).is_file(), f"{name} is in {INSTALL_DIR}")
        check(not self.table.exists(), "the setup brings no table")
        version = f"{self.version}.0"
        for exe in (self.setup, self.dir / "ostrel.exe", self.dir / "Conf_ostrel.exe"):
            check(fixed_file_version(exe) == version, f"{exe.name} carries version {version} in its resource",
                  fixed_file_version(exe))

        registered = self.wine.registry_values(SERVICE_KEY)
        check(registered.get("ImagePath") == f'"{INSTALL_DIR}\\ostrel.exe"',
              "the service is registered with the installed program", registered)
        check(registered.get("Start") == 2, "for automatic start", registered)
        state, out = service_state(self.wine)
        check(state == SERVICE_RUNNING, "and runs", out)

        add_rule = ["advfirewall", "firewall", "add", "rule", "name=ostrel", "dir=in", "action=allow",
                    f"program={INSTALL_DIR}\\ostrel.exe", "enable=yes", "remoteip=localsubnet", "profile=any"]
        check(add_rule in self.netsh_calls(), "a firewall rule admits the local subnet to ostrel.exe",
              self.netsh_calls())

        entry = self.wine.registry_values(UNINSTALL_KEY)
        for name, value in [("DisplayName", "ostrel"), ("DisplayVersion", self.version),
                            ("InstallLocation", INSTALL_DIR),
                            ("UninstallString", f'"{INSTALL_DIR}\\uninst.exe"'),
                            ("QuietUninstallString", f'"{INSTALL_DIR}\\uninst.exe" /S')]:
            check(entry.get(name) == value, f"Programs and Features lists ostrel with {name} {value}", entry)

        log = self.setup_log()
        for step in ("Set the rights of C:\\Program Files\\ostrel", "Registered the service",
                     "Added the firewall rule", "Made the Start-menu shortcut", "Wrote the Programs and Features entry",
                     "Started the service"):
            check(step in log, f"setup.log tells: {step}", log)

        shortcut = self.wine.drive_c() / SHORTCUT
        link = shortcut.read_bytes() if shortcut.is_file() else b""
        check("Conf_ostrel.exe".encode("utf-16-le") in link or b"Conf_ostrel.exe" in link,
              "the Start menu has a shortcut to the configurator")
        self.installed_service = (self.dir / "ostrel.exe").read_bytes()
        self.installed_configurator = (self.dir / "Conf_ostrel.exe").read_bytes()

    def relays_with_a_table(self):
        self.table.write_bytes(f"{self.device_port};0;2;{self.server_port};relay;\r\n".encode("ascii"))
        self.restart_service()
        self.check_relay(self.device_port, self.server_port, "the installed service relays its table's entry")

    def install_over_it(self):
        table = self.table.read_bytes()
        before = self.service_pids()
        # A damaged program shows that the setup replaces the programs.
        (self.dir / "Conf_ostrel.exe").write_bytes(b"damaged")
        check(self.run_setup() == 0, "the silent setup over an installation succeeds")
        check(self.table.read_bytes() == table, "it keeps the table byte for byte")
        check((self.dir / "Conf_ostrel.exe").read_bytes() == self.installed_configurator, "it replaces the programs")
        check(self.setup_log().count("Stopping the service") == 1, "it stopped the service first", self.setup_log())
        after = self.service_pids()
        check(after and not set(before) & set(after), "the service runs again, in a new process",
              f"{before} -> {after}")
        self.check_relay(self.device_port, self.server_port, "and relays as before")

    def refused_while_configurator_runs(self):
        table = self.table.read_bytes()
        stdout = open(self.wine.root / "configurator.out", "wb")
        configurator = self.wine.popen([f"{INSTALL_DIR}\\Conf_ostrel.exe"], stdout, subprocess.STDOUT, timeout=120)
        try:
            check(wait_until(lambda: process_ids(self.wine.path, f"{INSTALL_DIR}\\Conf_ostrel.exe"), 30),
                  "the configurator runs")
            service = self.service_pids()
            code = self.run_setup()
            check(code == EXIT_CONFIGURATOR_RUNS, f"the silent setup refuses with exit code {code}", code)
            check("Conf_ostrel.exe is running" in self.setup_log(), "and says why in its log", self.setup_log())
            check(self.service_pids() == service, "the service was left running")
            check(self.table.read_bytes() == table, "and the table untouched")
        finally:
            self.wine.wine("taskkill", "/F", "/IM", "Conf_ostrel.exe")
            configurator.send_signal(signal.SIGTERM)
            try:
                configurator.wait(20)
            except subprocess.TimeoutExpired:
                configurator.kill()
                configurator.wait()
            stdout.close()

    def refused_while_the_program_runs_on(self):
        """ostrel.exe started by hand, which a service stop does not end: the
        setup waits for it in vain and replaces nothing."""
        self.wine.wine("net", "stop", SERVICE)
        check(wait_until(lambda: not self.service_pids(), 15), "the service is stopped")
        console = self.wine.popen([f"{INSTALL_DIR}\\ostrel.exe"], subprocess.DEVNULL, subprocess.DEVNULL,
                                  timeout=SETUP_TIMEOUT)
        try:
            check(wait_until(lambda: listening(self.device_port), 20), "ostrel.exe runs in the console instead")
            code = self.run_setup()
            check(code == EXIT_PROCESS_LINGERS, f"the silent setup waits for it, then ends with exit code {code}",
                  code)
            check("did not end; nothing was replaced" in self.setup_log(), "and says why in its log",
                  self.setup_log())
            check(console.poll() is None and listening(self.device_port), "the program was left running")
        finally:
            console.send_signal(signal.SIGINT)  # timeout passes it on; Wine makes it Ctrl+C
            try:
                console.wait(20)
            except subprocess.TimeoutExpired:
                console.kill()
                console.wait()
        check(self.wine.wine("net", "start", SERVICE).returncode == 0, "the service starts again afterwards")

    def uninstall(self):
        table = self.table.read_bytes()
        result = self.wine.wine(f"{INSTALL_DIR}\\uninst.exe", "/S", f"_?={INSTALL_DIR}", timeout=SETUP_TIMEOUT)
        check(result.returncode == 0, "the silent uninstaller succeeds")
        check(service_state(self.wine)[0] is None, "the service is gone", service_state(self.wine)[1])
        check(wait_until(lambda: not self.service_pids(), 10), "and its process has ended")
        for name in ("ostrel.exe", "Conf_ostrel.exe"):
            check(not (self.dir / name).exists(), f"{name} is removed")
        check(self.table.read_bytes() == table, "the table stays, unchanged")
        check((self.dir / "log_service.txt").exists(), "and so does the service's log")
        check("cnf_port.cfg and the logs stay" in self.setup_log(), "which the uninstaller says", self.setup_log())
        check(["advfirewall", "firewall", "delete", "rule", "name=ostrel"] == self.netsh_calls()[-1],
              "the firewall rule is deleted", self.netsh_calls())
        check(not (self.wine.drive_c() / SHORTCUT).exists(), "the shortcut is gone")
        check(not self.wine.registry_values(UNINSTALL_KEY), "and the entry in Programs and Features")
        check(not self.wine.registry_values(EVENT_SOURCE_KEY), "and the event-log source")
        log = self.setup_log()
        for step in ("Removing the service", "Removed the event-log source", "Removing the firewall rule",
                     "Removed the Start-menu shortcut", "Removed the Programs and Features entry",
                     "Removed ostrel.exe, Conf_ostrel.exe and uninst.exe"):
            check(step in log, f"setup.log tells: {step}", log)

    def registration_failure_is_an_exit_code(self):
        """A registration the setup cannot undo: a service whose program is
        gone. The silent setup must end with its code and a log line, not wait
        for a click on a message box."""
        gone = "C:\\gone\\ostrel.exe"
        check(self.wine.wine("sc", "create", SERVICE, "binPath=", gone).returncode == 0,
              f"a service {SERVICE} is registered for a program that does not exist")
        try:
            code = self.run_setup()
            check(code == EXIT_REGISTRATION_FAILED, f"the silent setup ends with exit code {code}", code)
            check("Removing the service registered from C:\\gone failed" in self.setup_log(),
                  "and says why in its log", self.setup_log())
        finally:
            self.wine.wine("sc", "delete", SERVICE)

    def move_from_another_folder(self):
        """A service registered by hand from another folder is removed there
        and its table comes along."""
        self.table.unlink()
        old = unix_path(self.wine, OLD_DIR)
        old.mkdir()
        (old / "ostrel.exe").write_bytes(self.installed_service)
        old_table = f"{self.old_device_port};0;2;{self.old_server_port};old folder;\r\n".encode("ascii")
        (old / "cnf_port.cfg").write_bytes(old_table)
        check(self.wine.wine(f"{OLD_DIR}\\ostrel.exe", "/install", "/silent").returncode == 0
              and self.wine.wine("net", "start", SERVICE).returncode == 0,
              f"a service registered from {OLD_DIR} runs")
        check(self.run_setup() == 0, "the silent setup succeeds over it")
        check(self.wine.registry_values(SERVICE_KEY).get("ImagePath") == f'"{INSTALL_DIR}\\ostrel.exe"',
              "the service is now registered from the installed program")
        check(not self.service_pids(OLD_DIR) and self.service_pids(), "and runs from there")
        check(self.table.read_bytes() == old_table, "the table came over from the old folder")
        self.check_relay(self.old_device_port, self.old_server_port, "and the moved service relays it")

    def refused_in_a_folder_of_other_programs(self):
        """The setup would replace the folder's access list: a folder that
        holds programs of others is refused, and nothing is put there."""
        others = unix_path(self.wine, OTHERS_DIR)
        others.mkdir()
        (others / "other.exe").write_bytes(self.installed_configurator)
        code = self.wine.wine(f"C:\\{self.setup.name}", "/S", f"/D={OTHERS_DIR}", timeout=SETUP_TIMEOUT).returncode
        check(code == EXIT_FOLDER_HOLDS_OTHER_PROGRAMS, f"the silent setup ends with exit code {code}", code)
        check(not (others / "ostrel.exe").exists() and not (others / "Conf_ostrel.exe").exists(),
              "and puts no program there")
        log = (others / "setup.log").read_text(encoding="utf-8", errors="replace")
        check("already holds other programs (other.exe)" in log, "and says why in its log", log)


def main() -> int:
    fail_on_signals()
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} path/to/ostrel-<version>-setup.exe", file=sys.stderr)
        return 2
    root = Path(tempfile.mkdtemp(prefix="ostrel-setup-wine-", dir="/tmp"))
    test = None
    try:
        test = SetupTest(Path(sys.argv[1]).resolve(), root)
        test.run()
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"not ok - {e}", flush=True)
        print(f"Wine's standard error: {root / 'wine-stderr.log'}", file=sys.stderr)
        return 1
    finally:
        if test is not None:
            test.wine.shutdown()
    shutil.rmtree(root, ignore_errors=True)
    print("all setup checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
