"""A throw-away Wine prefix that runs headless, with Russian regional settings
so that the ANSI code page is Windows-1251 as on the operators' machines.

Every Wine command runs under coreutils' timeout. Wine's own services
(services.exe and the services it starts) inherit the standard error of the
first command after the prefix comes up; all commands therefore append their
standard error to one file, where the event-log messages appear as
WINEDEBUG traces of the eventlog channel."""

import os
import re
import subprocess
from pathlib import Path

BOOT_TIMEOUT = 300
COMMAND_TIMEOUT = 60


def build_russian_locale(directory: Path) -> Path:
    """Compiles ru_RU.UTF-8 into a private directory for LOCPATH, so that the
    machine needs no generated locale of its own."""
    directory.mkdir(parents=True, exist_ok=True)
    target = directory / "ru_RU.UTF-8"
    subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", str(target)], check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return directory


class WinePrefix:
    def __init__(self, root: Path, display: str | None = None):
        """display: the X display for programs with windows; none by default."""
        self.root = root
        self.path = root / "prefix"
        self.stderr_file = root / "wine-stderr.log"
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE"):
            env.pop(name, None)
        env.update({
            "WINEPREFIX": str(self.path),
            "WINEARCH": "win64",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all,trace+eventlog,err+eventlog",
            "LOCPATH": str(build_russian_locale(root / "locale")),
            "LANG": "ru_RU.UTF-8",
        })
        if display:
            env["DISPLAY"] = display
        self.env = env

    def _run(self, command: list[str], timeout: int, **kwargs) -> subprocess.CompletedProcess:
        with open(self.stderr_file, "ab") as err:
            return subprocess.run(["timeout", "-k", "5", str(timeout), *command], env=self.env,
                                  stdout=subprocess.PIPE, stderr=err, timeout=timeout + 15, **kwargs)

    def boot(self, traced_calls: str = ""):
        """Creates the prefix, then restarts the wineserver as a persistent one
        so that Wine's services, and an automatic-start service with them,
        come up once and stay up between commands.

        traced_calls: DLL functions, "dll.function" separated by ";", whose
        calls and returns every later program writes to the standard error
        file (Wine's relay trace, limited to them)."""
        self._run(["wineboot", "-i"], BOOT_TIMEOUT, check=True)
        if traced_calls:
            self.wine("reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                      "/d", traced_calls, "/f")
            # From the next wineserver on, so that the prefix's creation is not traced whole.
            self.env["WINEDEBUG"] += ",trace+relay"
        self.wineserver("-k")
        self.wineserver("-p")

    def wineserver(self, *flags: str):
        self._run(["wineserver", *flags], COMMAND_TIMEOUT)

    def shutdown(self):
        self.wineserver("-k")

    def wine(self, *args: str, timeout: int = COMMAND_TIMEOUT) -> subprocess.CompletedProcess:
        return self._run(["wine", *args], timeout)

    def popen(self, args: list[str], stdout, stderr, timeout: int, stdin=None) -> subprocess.Popen:
        """Starts a Windows program in the background, bounded by timeout."""
        return subprocess.Popen(["timeout", "-k", "5", str(timeout), "wine", *args], env=self.env, stdin=stdin,
                                stdout=stdout, stderr=stderr)

    def traced_calls(self, function: str) -> list[tuple[str, str]]:
        """The relay trace's calls of a traced function so far, as
        (arguments, returned value) in Wine's hexadecimal; see boot()."""
        text = self.stderr_file.read_text(encoding="utf-8", errors="replace")
        pending, calls = {}, []
        name = re.escape(function)
        for thread, arguments, value in re.findall(
                rf"^([0-9a-f]+):(?:Call {name}\(([^)]*)\)|Ret  {name}\(\) retval=([0-9a-f]+))", text, re.M):
            if value:
                calls.append((pending.pop(thread, "?"), value))
            else:
                pending[thread] = arguments
        return calls

    def drive_c(self) -> Path:
        return self.path / "drive_c"

    def map_com_port(self, number: int, target: str):
        link = self.path / "dosdevices" / f"com{number}"
        if link.is_symlink():
            link.unlink()
        link.symlink_to(target)

    def registry_values(self, key: str) -> dict[str, str | int]:
        """The values of a registry key as REG EXPORT writes them; empty when
        the key does not exist."""
        out = self.drive_c() / "export.reg"
        out.unlink(missing_ok=True)
        self.wine("reg", "export", key, "C:\\export.reg", "/y")
        return parse_reg_export(out.read_text(encoding="utf-16")) if out.exists() else {}

    def events(self) -> list[tuple[str, str]]:
        """Event-log messages written so far, as (type, text): type "error"
        for error events, "information" for the others."""
        text = self.stderr_file.read_text(encoding="utf-8", errors="replace")
        found = []
        for level, quoted in re.findall(r'^[0-9a-f]+:(trace|err):eventlog:ReportEventW L"(.*)"$', text, re.M):
            found.append(("error" if level == "err" else "information", decode_debugstr(quoted)))
        return found


def parse_reg_export(text: str) -> dict[str, str | int]:
    values = {}
    for line in re.sub(r"\\\n\s*", "", text).splitlines():
        match = re.fullmatch(r'"((?:[^"\\]|\\.)*)"=(.*)', line)
        if not match:
            continue
        name, data = match[1], match[2]
        if data.startswith('"'):
            values[name] = re.sub(r"\\(.)", r"\1", data[1:-1])
        elif data.startswith("dword:"):
            values[name] = int(data[6:], 16)
        elif data.startswith("hex(2):"):
            raw = bytes(int(b, 16) for b in data[7:].split(","))
            values[name] = raw.decode("utf-16-le").rstrip("\0")
    return values


def decode_debugstr(quoted: str) -> str:
    """Undoes Wine's debugstr_w escaping: \\xxxx for characters outside
    printable ASCII, and C escapes for quotes, backslashes and controls."""
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
    out = []
    i = 0
    while i < len(quoted):
        c = quoted[i]
        if c == "\\" and i + 1 < len(quoted):
            nxt = quoted[i + 1]
            if nxt in simple:
                out.append(simple[nxt])
                i += 2
                continue
            if re.fullmatch(r"[0-9a-fA-F]{4}", quoted[i + 1:i + 5]):
                out.append(chr(int(quoted[i + 1:i + 5], 16)))
                i += 5
                continue
        out.append(c)
        i += 1
    return "".join(out)
