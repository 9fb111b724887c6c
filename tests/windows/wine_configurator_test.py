#!/usr/bin/env python3
"""Conf_ostrel.exe, the Windows configurator, driven from outside under Wine
in a headless X server: the mouse and keyboard through xdotool, the window
read through window_probe.exe (messages sent to it), the table checked byte
for byte on disk.

    xvfb-run -a -s "-screen 0 1920x1200x24" \\
        tests/windows/wine_configurator_test.py build-win/configurator/Conf_ostrel.exe \\
        [--service build-win/service/ostrel.exe [--monitor-screenshot PNG]] [--screenshot PNG]

With --service, the service is also installed beside the configurator, and
the window shows its lines' state; then a gateway entry on a COM port with
pymodbus's slave, whose monitor shows a pymodbus master's requests live.

First, without Wine, the executable's imports and manifest are checked. Every
Wine call is bounded in time, the prefix lives under /tmp and is removed at
the end, and its wineserver is always shut down."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from modbus_line import PYTHON, ModbusLine  # noqa: E402
from script_checks import Failure, check, free_ports, wait_until  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

HERE = Path(__file__).resolve().parent
CAPTION = "Конфигуратор Орвилан. Quendrix V 1.00"
# The Wine desktop the window opens on, and a laptop's that the window at
# 144 DPI does not fit.
DESKTOP = ("ostrel", "1920x1200")
SMALL_DESKTOP = ("ostrel-laptop", "1280x800")
INSTALL_DIR = "Program Files\\ostrel"  # a blank in the path, as on real systems
ANSI = "cp1251"

# The window at 96 DPI: where it opens, its outer size, the grid's columns
# and rows (each followed by a one-pixel line). Sizes scale with the DPI, the
# position does not.
POSITION = (139, 80)
OUTER_SIZE = (1029, 611)
COLUMN_WIDTHS = [20, 163, 2, 183, 198, 243]
ROW_HEIGHT = 20
TOOL_BUTTON = (55, 49)
ADD_ROW, DELETE_ROW, SAVE, APPLY, MONITOR = 0, 1, 2, 3, 4

GRID_ID, STATUS_ID, KIND_PICKER_ID, PORT_PICKER_ID, LINE_PICKER_ID, EDITOR_ID = 101, 102, 103, 104, 105, 1
LINE_PICKER_WIDTH = 130
LINE_PICKER = "Настройки линии"
SERIALCOMM = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7

NUMBERS_ONLY = "В этом столбце допускается только целое число."
SAVE_BEFORE_CLOSE = "Таблица соединений изменена. Сохранить изменения?"
HINTS = ["Добавить строку", "Удалить строку", "Сохранить"]
MONITOR_HINT = "Монитор"
# The monitor window's controls, and the COM port of its gateway's line.
MONITOR_PAUSE_ID, MONITOR_SAVE_ID, MONITOR_LINES_ID, MONITOR_STATUS_ID = 300, 302, 303, 304
SAVE_AS = "Сохранить как…"
MONITOR_COM = 15
# No service runs in the test's prefix: Apply is off, and says why.
APPLY_HINT_NO_SERVICE = "Применить к работающему сервису (недоступно: сервис не запущен)"
LINE_NO_SERVICE = "Состояние неизвестно: сервис не запущен"
APPLY_HINT = "Применить к работающему сервису"
SERVICE = "Varnel"
KIND_SERIAL = "СОМ-порт"
KIND_TCP = "ТСР IP соединение"

# DLLs every Windows since 7 has; the program must need no other.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "advapi32.dll",
               "msvcrt.dll", "shell32.dll"}
# Functions newer than Windows 7: looked up at run time, never imported.
LATE_FUNCTIONS = {"GetDpiForWindow", "GetDpiForMonitor", "AdjustWindowRectExForDpi", "GetSystemMetricsForDpi",
                  "SetProcessDpiAwarenessContext", "EnableNonClientDpiScaling"}

CALL_TIMEOUT = 30
WINDOW_TIMEOUT = 60


def table_bytes(lines: list[str], extra: bytes = b"") -> bytes:
    return b"".join(line.encode(ANSI) + b"\r\n" for line in lines) + extra


# A table as the Windows configurator writes it: Cyrillic comments, and one
# comment holding every byte above 0x7F, 0x98 (no character in Windows-1251)
# included, so that nothing on the way may change one.
HIGH_BYTES = bytes(range(0x80, 0x100))
CP1251_TABLE = table_bytes(["4001;0;1;COM3;котельная;", "4002;0;2;5002;насосная, ввод №2;"]) + \
    b"4003;0;1;COM12;" + HIGH_BYTES + b";\r\n"
FIVE_ROWS = ["4001;0;1;COM3;котельная;", "4002;0;2;5002;насосная;", "4003;0;1;COM4;счётчики, ввод 1;",
             "4004;0;2;5004;счётчики, ввод 2;", "4005;0;1;COM12;резерв;"]


# ---- without Wine ----

def check_executable(exe: Path):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True, text=True,
                          timeout=CALL_TIMEOUT, check=True).stdout
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    check(dlls and dlls <= SYSTEM_DLLS, "the executable needs no DLL beyond the system's", sorted(dlls))
    imported = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M))
    check(imported and not imported & LATE_FUNCTIONS, "no DPI function of newer Windows is imported",
          sorted(imported & LATE_FUNCTIONS))
    check("subsystem" in dump.lower() and re.search(r"Subsystem\s+0*2\s", dump), "a windowed program, not a console one")
    manifest = manifest_of(exe)
    check(b'level="requireAdministrator"' in manifest, "the manifest asks for administrator rights")
    check(b"Microsoft.Windows.Common-Controls" in manifest and b'version="6.0.0.0"' in manifest,
          "the manifest asks for the common controls version 6")
    check(b"PerMonitorV2" in manifest and b"true/pm" in manifest, "the manifest declares per-monitor DPI awareness")


def manifest_of(exe: Path) -> bytes:
    data = exe.read_bytes()
    start = data.find(b"<assembly")
    end = data.find(b"</assembly>", start)
    if start < 0 or end < 0:
        raise Failure("the executable holds no manifest")
    return data[start:end]


def build_probe(directory: Path) -> Path:
    probe = directory / "window_probe.exe"
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-Wall", "-Wextra", "-DUNICODE", "-D_UNICODE",
                    str(HERE / "window_probe.cpp"), "-static", "-lgdi32", "-luser32", "-lshell32", "-o", str(probe)],
                   check=True, timeout=300)
    return probe


def png_from_bmp(bmp: bytes) -> bytes:
    offset = struct.unpack_from("<I", bmp, 10)[0]
    width, height = struct.unpack_from("<ii", bmp, 18)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bmp[offset + y * stride:offset + y * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


# ---- the window ----

class Child:
    def __init__(self, fields: list[str]):
        self.id = int(fields[1])
        self.cls = fields[2]
        self.visible = fields[3] == "1"
        self.rect = tuple(int(v) for v in fields[4:8])
        self.client_origin = (int(fields[8]), int(fields[9]))
        self.text = " ".join(fields[10:])


class Window:
    def __init__(self, text: str):
        self.rect = None
        self.children: list[Child] = []
        for line in text.splitlines():
            fields = line.split(" ")
            if fields[0] == "window":
                self.rect = tuple(int(v) for v in fields[1:5])
            elif fields[0] == "child":
                self.children.append(Child(fields))

    def child(self, control_id: int, cls: str | None = None) -> Child:
        for c in self.children:
            if c.id == control_id and (cls is None or c.cls == cls):
                return c
        raise Failure(f"no control {control_id} in the window")


class ConfiguratorTest:
    def __init__(self, exe: Path, root: Path, screenshot: Path | None, only: list[str] | None = None,
                 service: Path | None = None, monitor_screenshot: Path | None = None):
        self.wine = WinePrefix(root, os.environ.get("DISPLAY"))
        self.root = root
        self.source_exe = exe
        self.screenshot = screenshot
        self.monitor_screenshot = monitor_screenshot
        self.only = only
        self.service = service
        self.service_installed = False
        self.dir = self.wine.drive_c() / INSTALL_DIR.replace("\\", "/")
        self.table = self.dir / "cnf_port.cfg"
        self.app = None
        self.holder = None
        self.dpi = 96
        self.desktop = DESKTOP
        # The field shown at each place, as the operator dragged the columns.
        self.order = list(range(len(COLUMN_WIDTHS)))

    def scaled(self, pixels: int) -> int:
        """A 96-DPI size at the screen's DPI, rounded as Windows' MulDiv does."""
        return (pixels * self.dpi + 48) // 96

    # -- plumbing --

    def probe(self, *args: str) -> str:
        result = self.wine.wine("C:\\window_probe.exe", f"--desktop={self.desktop[0]}", *args, timeout=CALL_TIMEOUT)
        return result.stdout.decode("utf-8", "replace")

    def window(self) -> Window:
        out = self.probe("find", CAPTION)
        if not out.startswith("window"):
            raise Failure("the configurator's window is gone", out)
        return Window(out)

    def start(self, table: bytes | None, desktop: tuple[str, str] = DESKTOP):
        """Starts the program on a table, or on the table as it is (None),
        on a Wine desktop of that name and size."""
        if table is not None:
            self.table.write_bytes(table)
        self.order = list(range(len(COLUMN_WIDTHS)))
        self.desktop = desktop
        self.app = self.wine.popen(["explorer", f"/desktop={desktop[0]},{desktop[1]}",
                                    f"C:\\{INSTALL_DIR}\\Conf_ostrel.exe"],
                                   subprocess.DEVNULL, subprocess.DEVNULL, WINDOW_TIMEOUT * 5)
        found = wait_until(lambda: self.probe("find", CAPTION).startswith("window"), WINDOW_TIMEOUT)
        if not found:
            raise Failure(f"no window captioned {CAPTION!r} appeared")

    def stop(self):
        if self.app is not None:
            self.probe("quit", CAPTION)
            try:
                self.app.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass  # explorer keeps the desktop; the prefix shutdown ends it
            self.app = None
        self.release()

    def hold_table(self):
        """A second program opens the table and shares it with nobody, until
        release() closes its standard input."""
        self.holder = self.wine.popen(["C:\\window_probe.exe", "hold", f"C:\\{INSTALL_DIR}\\cnf_port.cfg", "120"],
                                      subprocess.PIPE, subprocess.DEVNULL, 150, stdin=subprocess.PIPE)
        line = self.holder.stdout.readline().decode().strip()
        if line != "held":
            raise Failure("the helper could not hold the table", line)

    def release(self):
        if self.holder is not None:
            self.holder.stdin.close()
            try:
                self.holder.wait(timeout=CALL_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.holder.terminate()  # timeout passes it on to the Wine process
                self.holder.wait(timeout=CALL_TIMEOUT)
            self.holder = None

    def xdotool(self, *args: str):
        subprocess.run(["xdotool", *args], check=True, timeout=CALL_TIMEOUT, env=os.environ)

    def click(self, x: int, y: int):
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.3)

    def key(self, *keys: str):
        self.xdotool("key", "--delay", "100", *keys)
        time.sleep(0.3)

    def type_text(self, text: str):
        self.xdotool("type", "--delay", "100", text)
        time.sleep(0.3)

    def cell_rect(self, window: Window, column: int, row: int) -> tuple[int, int, int, int]:
        """The rectangle on the screen (left, top, right, bottom) of the cell
        of field column, wherever it shows, with the grid scrolled to its
        start; each column keeps its width when it moves."""
        gx, gy = window.child(GRID_ID).client_origin
        widths = [self.scaled(COLUMN_WIDTHS[field]) for field in self.order]
        place = self.order.index(column)
        left = gx + sum(w + 1 for w in widths[:place])
        top = gy + (self.scaled(ROW_HEIGHT) + 1) * row
        return left, top, left + widths[place], top + self.scaled(ROW_HEIGHT)

    def drag(self, start: tuple[int, int], end: tuple[int, int]):
        self.xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        time.sleep(0.2)
        # In steps, as a hand moves: the window sees the way, not a jump.
        for step in range(1, 6):
            x = start[0] + (end[0] - start[0]) * step // 5
            y = start[1] + (end[1] - start[1]) * step // 5
            self.xdotool("mousemove", str(x), str(y))
            time.sleep(0.1)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)

    def cell_centre(self, column: int, row: int) -> tuple[int, int]:
        left, top, right, bottom = self.cell_rect(self.window(), column, row)
        return (left + right) // 2, (top + bottom) // 2

    def click_cell(self, column: int, row: int):
        left, top, right, bottom = self.cell_rect(self.window(), column, row)
        self.click((left + right) // 2, (top + bottom) // 2)

    def tool_button_centre(self, index: int) -> tuple[int, int]:
        x, y = self.window().child(100).client_origin
        width, height = self.scaled(TOOL_BUTTON[0]), self.scaled(TOOL_BUTTON[1])
        return x + index * width + width // 2, y + height // 2

    def press_tool_button(self, index: int):
        self.click(*self.tool_button_centre(index))

    def list_item(self, index: int) -> tuple[int, int, int, int] | None:
        out = self.probe("listitem", CAPTION, str(index)).strip()
        return tuple(int(v) for v in out.split()[1:5]) if out.startswith("item ") else None

    def list_open(self) -> bool:
        """Whether the list of one of the window's pickers shows open."""
        return self.list_item(0) is not None

    def choose(self, picker_id: int, words: str, press: tuple[int, int] | None = None):
        """Opens a picker's list with a click at press (or takes it open, as
        it is after a click on its cell or a choice in the settings list)
        and clicks the item that begins with words, a mark before it aside."""
        items = self.probe("items", CAPTION, str(picker_id)).splitlines()
        index = next((i for i, item in enumerate(items) if item.removeprefix("• ").startswith(words)), None)
        check(index is not None, f"the list of picker {picker_id} holds «{words}»", items)
        if press is not None:
            self.click(*press)
        rect = wait_until(lambda: self.list_item(index), 10)
        check(rect is not None, f"the list of picker {picker_id} is open")
        self.click(rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)

    def escape_from_the_list(self):
        """Escape in an open list closes the list, not its picker."""
        check(wait_until(self.list_open, 10), "the list is open")
        self.key("Escape")
        check(wait_until(lambda: not self.list_open(), 10), "Escape closes the open list")

    def status(self) -> str:
        return self.window().child(STATUS_ID).text

    def status_parts(self) -> list[tuple[tuple[int, int, int, int], str]]:
        """Each part of the status bar: its screen rectangle (x, y, w, h) and its text."""
        parts = []
        for line in self.probe("parts", CAPTION, str(STATUS_ID)).splitlines():
            fields = line.split(" ")
            if fields[0] == "part":
                parts.append((tuple(int(v) for v in fields[1:5]), " ".join(fields[5:])))
        return parts

    def shown(self, what: str) -> str | None:
        """The probe's answer about a tooltip or box, when one is shown."""
        out = self.probe(what, CAPTION).strip()
        return out if out.startswith(what + " ") else None

    def box(self) -> str | None:
        out = wait_until(lambda: self.shown("box"), 15)
        return out[4:].strip() if out else None

    def answer(self, button: int):
        check(self.probe("press", CAPTION, str(button)).startswith("pressed"), f"button {button} of the box pressed")
        wait_until(lambda: self.probe("box", CAPTION).startswith("none"), 15)

    def leftovers(self) -> list[str]:
        return sorted(p.name for p in self.dir.iterdir() if p.name not in ("Conf_ostrel.exe", "cnf_port.cfg"))

    # -- cases --

    def run(self):
        self.wine.boot()
        self.dir.mkdir(parents=True)
        shutil.copy(self.source_exe, self.dir / "Conf_ostrel.exe")
        shutil.copy(build_probe(self.root), self.wine.drive_c() / "window_probe.exe")
        # The DPI case goes last: it restarts Wine with another screen DPI.
        cases = [self.window_and_editing, self.pickers, self.line_settings, self.gateway_by_the_pickers,
                 self.cut_text_and_the_status_bar, self.dragging_and_closing, self.encodings,
                 self.failed_save_keeps_the_table, self.unread_table_is_not_replaced, self.delete_twice]
        if self.service is not None:
            cases += [self.beside_the_installed_service, self.monitor_of_a_gateway]
        cases.append(self.at_150_percent)
        for case in cases:
            if self.only and case.__name__ not in self.only:
                continue
            print(f"# {case.__name__}", flush=True)
            try:
                case()
            finally:
                self.stop()
                self.remove_service()

    def window_and_editing(self):
        self.start(CP1251_TABLE)
        self.window_and_picker(KIND_TCP)
        self.key("Escape")
        check(self.window().child(KIND_PICKER_ID).visible, "Escape in the open list leaves the picker")
        self.key("Escape")
        check(not self.window().child(KIND_PICKER_ID).visible, "Escape on the closed picker closes it")

        # Each toolbar button shows its hint while the pointer rests on it.
        for index, hint in enumerate(HINTS):
            x, y = self.tool_button_centre(index)
            self.xdotool("mousemove", str(x - 5), str(y))
            self.xdotool("mousemove", str(x), str(y))
            tip = wait_until(lambda: self.shown("tip"), 10)
            check(tip == f"tip {hint}", f"the toolbar button {index + 1} shows the hint «{hint}»", tip)
        self.xdotool("mousemove", "5", "5")
        self.live_state_without_a_service()
        self.click_cell(3, 2)
        check(self.window().child(KIND_PICKER_ID).visible and wait_until(self.list_open, 10),
              "a click on the same cell opens it again, list and all")
        self.escape_from_the_list()
        self.key("Escape")

        # Tab passes over the time-out column, 2 pixels wide, to the kind,
        # whose picker opens closed for the keys.
        self.click_cell(1, 1)
        self.key("Tab")
        picker = self.window().child(KIND_PICKER_ID)
        left, top, _, _ = self.cell_rect(self.window(), 3, 1)
        check(picker.visible and picker.rect[:2] == (left + 1, top + 1),
              "Tab from the port passes over the hidden time-out column", picker.rect)
        check(not self.list_open(), "a picker reached by Tab shows its list closed")
        self.key("Escape")

        # Escape in the cell editor puts the text back.
        self.click_cell(5, 1)
        self.key("End")
        self.type_text("xyz")
        check(self.window().child(EDITOR_ID, "Edit").text == "котельнаяxyz", "text typed into the comment is taken")
        self.key("Escape")
        check(self.window().child(EDITOR_ID, "Edit").text == "котельная", "Escape puts the comment back")

        # A letter typed into a port cell is refused and the status bar says why.
        self.click_cell(1, 1)
        self.key("End")
        self.type_text("a")
        editor = self.window().child(EDITOR_ID, "Edit")
        check(editor.visible and editor.text == "4001", "a letter typed into the port cell is refused", editor.text)
        check(self.status() == NUMBERS_ONLY, "the status bar says why", self.status())
        self.type_text("7")
        check(self.window().child(EDITOR_ID, "Edit").text == "40017", "a digit typed there is taken")
        self.key("BackSpace")

        # Saved back byte for byte, with the count in the status bar.
        self.press_tool_button(SAVE)
        check(wait_until(lambda: "3" in self.status(), 10), "the status bar reports the save", self.status())
        check(self.table.read_bytes() == CP1251_TABLE, "a Windows-1251 table is saved back byte for byte",
              self.table.read_bytes())
        check(self.leftovers() == [], "nothing else is left in the folder", self.leftovers())

    def hover_tip(self, x: int, y: int, timeout: float = 10) -> str | None:
        """The tip shown while the pointer rests at x, y; None when none
        shows within timeout seconds."""
        self.xdotool("mousemove", "5", "5")
        time.sleep(0.2)
        self.xdotool("mousemove", str(x - 3), str(y))
        self.xdotool("mousemove", str(x), str(y))
        return wait_until(lambda: self.shown("tip"), timeout)

    def cell_tip(self, column: int, row: int, timeout: float = 10) -> str | None:
        left, top, right, bottom = self.cell_rect(self.window(), column, row)
        tip = self.hover_tip((left + right) // 2, (top + bottom) // 2, timeout)
        self.xdotool("mousemove", "5", "5")
        return tip.removeprefix("tip ") if tip else None

    def whole_status(self, part: int) -> str:
        """What a part of the status bar says in full: its tip when its text is cut off."""
        (x, y, w, h), text = self.status_parts()[part]
        if not text.endswith("…"):
            return text
        tip = self.hover_tip(x + w // 3, y + h // 2) or ""
        self.xdotool("mousemove", "5", "5")
        return tip.removeprefix("tip ")

    def status_parts_side_by_side(self, what: str):
        parts = self.status_parts()
        check(len(parts) == 2 and parts[0][0][0] + parts[0][0][2] <= parts[1][0][0] and parts[1][0][2] > 0,
              f"{what}: the status bar's two parts lie side by side", parts)

    def live_state_without_a_service(self):
        # The fourth button, after the three: the service's answer (no pipe)
        # comes back while the window goes on working, and its hint says so.
        x, y = self.tool_button_centre(APPLY)
        tip = wait_until(lambda: (lambda t: t if t == f"tip {APPLY_HINT_NO_SERVICE}" else None)(self.hover_tip(x, y)),
                         20)
        check(tip == f"tip {APPLY_HINT_NO_SERVICE}", "the fourth toolbar button shows why Apply is off", tip)
        # A line's fixed cell says its state in words.
        left, top, right, bottom = self.cell_rect(self.window(), 0, 1)
        tip = self.hover_tip((left + right) // 2, (top + bottom) // 2) or ""
        check(tip.startswith(f"tip {LINE_NO_SERVICE}"), "the first line's fixed cell says the service does not run",
              tip)
        self.xdotool("mousemove", "5", "5")

    def install_service(self, table: bytes):
        shutil.copy(self.service, self.dir / "ostrel.exe")
        self.table.write_bytes(table)
        exe = f"C:\\{INSTALL_DIR}\\ostrel.exe"
        check(self.wine.wine(exe, "/install", "/silent", timeout=CALL_TIMEOUT).returncode == 0, "the service installs")
        self.service_installed = True
        check(self.wine.wine("net", "start", SERVICE, timeout=CALL_TIMEOUT).returncode == 0, "the service starts")

    def beside_the_installed_service(self):
        incoming, server = free_ports(2)
        # A comment in the ANSI code page, as the Windows configurator saves
        # it: the service's status carries it as UTF-8, and the row still
        # finds its entry.
        self.install_service(f"{incoming};0;2;{server};счётчик;\r\n".encode(ANSI))
        self.start(None)
        # The service runs the window's own table: Apply is on.
        x, y = self.tool_button_centre(APPLY)
        tip = wait_until(lambda: (lambda t: t if t == f"tip {APPLY_HINT}" else None)(self.hover_tip(x, y)), 20)
        check(tip == f"tip {APPLY_HINT}", "Apply is on beside the running service, with its plain hint", tip)
        left, top, right, bottom = self.cell_rect(self.window(), 0, 1)
        tip = self.hover_tip((left + right) // 2, (top + bottom) // 2) or ""
        check(tip.startswith(f"tip Работает. Входящий порт {incoming} слушает"),
              "the line's fixed cell says it listens", tip)
        self.xdotool("mousemove", "5", "5")
        # Apply on the unchanged table: the service reads it again and keeps
        # what it runs; the status bar says so.
        self.press_tool_button(APPLY)
        status = wait_until(lambda: (lambda t: t if t.startswith("Применено: ") else None)(self.status()), 30)
        check(status is not None and status.startswith("Применено: без изменений"),
              "Apply reloads the service and the status bar says nothing changed", status or self.status())

    def ask(self, port: int, *write: int) -> str:
        """pymodbus's read of registers 20..29 of unit 1, or its write of one
        register, through the gateway on port."""
        asked = subprocess.run([PYTHON, str(HERE / "pymodbus_ask.py"), str(port), "tcp", "1", *map(str, write)],
                               capture_output=True, timeout=CALL_TIMEOUT)
        return asked.stdout.decode(errors="replace")

    def monitor_of_a_gateway(self):
        """The fifth button opens the monitor of the current row's gateway
        entry, on a COM port where pymodbus's slave answers; a pymodbus
        master's read and write show in it live, in words."""
        line = ModbusLine(units=(1,))
        try:
            self.wine.map_com_port(MONITOR_COM, line.path)
            said = line.wait_ready()
            check(not said, "pymodbus serves slave 1 on the far end of the gateway's line", said)
            (port,) = free_ports(1)
            self.install_service(f"{port};0;1;COM{MONITOR_COM},19200E81,modbus-tcp,timeout=500;счётчики;\r\n"
                                 .encode(ANSI))
            self.start(None)
            x, y = self.tool_button_centre(MONITOR)
            tip = wait_until(lambda: (lambda t: t if t == f"tip {MONITOR_HINT}" else None)(self.hover_tip(x, y)), 20)
            check(tip == f"tip {MONITOR_HINT}", "the fifth toolbar button is the monitor's", tip)
            self.click_cell(5, 1)
            self.key("Escape")
            self.press_tool_button(MONITOR)
            caption = f"Монитор: строка 1, порт {port}, шлюз Modbus"
            check(wait_until(lambda: self.probe("find", caption).startswith("window"), WINDOW_TIMEOUT),
                  "the monitor opens, captioned with the row, the port and the gateway")

            def monitor() -> Window:
                return Window(self.probe("find", caption))

            def lines() -> str:
                return monitor().child(MONITOR_LINES_ID).text

            # Until a read shows, the trace may not have reached the service.
            shown = wait_until(lambda: "read holding registers at 20, quantity 10" in (self.ask(port) and lines()), 60)
            check(shown, "a master's read shows in the monitor", lines())
            self.ask(port, 5, 1234)
            check(wait_until(lambda: "unit 1: write single register at 5 = 1234 -> done" in lines(), 30),
                  "the master's write shows in words with its register and value", lines())
            status = monitor().child(MONITOR_STATUS_ID).text
            check(status.startswith("Трассировка идёт: получено "), "the status counts what came", status)
            # The grid goes on: the main window answers while the monitor runs.
            check(self.window().child(STATUS_ID) is not None, "the main window answers beside the monitor")

            pause = monitor().child(MONITOR_PAUSE_ID)
            check(pause.text == "Пауза", "the monitor's first button pauses", pause.text)
            centre = (pause.client_origin[0] + pause.rect[2] // 2, pause.client_origin[1] + pause.rect[3] // 2)
            self.click(*centre)
            check(wait_until(lambda: monitor().child(MONITOR_PAUSE_ID).text == "Продолжить", 10),
                  "paused, the button resumes")
            frozen = lines()
            self.ask(port, 6, 66)
            check(wait_until(lambda: "ждут показа 1" in monitor().child(MONITOR_STATUS_ID).text, 30),
                  "a pause keeps receiving and says what waits", monitor().child(MONITOR_STATUS_ID).text)
            check(lines() == frozen, "a pause shows nothing new")
            if self.monitor_screenshot is not None:
                self.click(*centre)
                check(wait_until(lambda: "write single register at 6 = 66" in lines(), 10), "resumed")
                for register in range(7, 10):
                    self.ask(port, register, register * 11)
                self.ask(port)
                wait_until(lambda: "at 9 = 99" in lines(), 10)
                self.probe("shot", caption, "C:\\monitor.bmp")
                self.monitor_screenshot.write_bytes(png_from_bmp((self.wine.drive_c() / "monitor.bmp").read_bytes()))
                print(f"# monitor saved as {self.monitor_screenshot}")
            else:
                self.click(*centre)
                check(wait_until(lambda: "write single register at 6 = 66" in lines(), 10),
                      "resumed, what waited shows")
            capture = self.save_the_capture(caption, monitor())
            status = wait_until(lambda: (lambda t: t if "Захват записан в " in t else None)(
                monitor().child(MONITOR_STATUS_ID).text), 10)
            check(status is not None and "monitor.pcap" in status, "the status says where the capture went",
                  monitor().child(MONITOR_STATUS_ID).text)
            capture.unlink()
            self.probe("close", caption)
            check(wait_until(lambda: not self.probe("find", caption).startswith("window"), 15),
                  "the monitor closes by itself, the main window stays")
            self.window()
        finally:
            line.close()

    def save_the_capture(self, caption: str, monitor: Window):
        """«Сохранить как…» in the system's own box: the capture that tshark
        reads the master's write from."""
        save = monitor.child(MONITOR_SAVE_ID)
        check(save.text == SAVE_AS, "the monitor's third button saves", save.text)
        self.click(save.client_origin[0] + save.rect[2] // 2, save.client_origin[1] + save.rect[3] // 2)
        # A dialog of the monitor's thread, as a message box is.
        check(wait_until(lambda: self.probe("box", caption).startswith("box "), WINDOW_TIMEOUT),
              "the system's save box opens")
        capture = self.wine.drive_c() / "monitor.pcap"
        self.key("ctrl+a")
        self.type_text("C:\\monitor.pcap")
        self.key("Return")
        check(wait_until(lambda: capture.exists() and capture.stat().st_size > 24, 15), "the capture is written")
        decoded = subprocess.run(["tshark", "-r", str(capture), "-Y", "modbus.func_code == 6", "-T", "fields",
                                  "-e", "modbus.reference_num", "-e", "modbus.data"],
                                 capture_output=True, timeout=CALL_TIMEOUT).stdout.decode(errors="replace")
        # 1234 is 0x04d2: tshark gives a write's value as its data bytes.
        check("5\t04d2" in decoded, "tshark reads the master's write from the capture", decoded)
        return capture

    def remove_service(self):
        if not self.service_installed:
            return
        self.service_installed = False
        self.wine.wine("net", "stop", SERVICE, timeout=CALL_TIMEOUT)
        self.wine.wine(f"C:\\{INSTALL_DIR}\\ostrel.exe", "/uninstall", "/silent", timeout=CALL_TIMEOUT)

    def window_and_picker(self, kind_in_row_2: str):
        window = self.window()
        size = (self.scaled(OUTER_SIZE[0]), self.scaled(OUTER_SIZE[1]))
        check(window.rect == (*POSITION, *size), f"at {self.dpi} DPI the window opens at 139, 80 with the outer size "
              f"{size[0]} by {size[1]}", window.rect)
        # The kind picker opens over the cell clicked, with the cell's text.
        self.click_cell(3, 2)
        window = self.window()
        picker = window.child(KIND_PICKER_ID)
        left, top, right, bottom = self.cell_rect(window, 3, 2)
        expected = (left + 1, top + 1, right - left + 1, bottom - top + 1)
        check(picker.visible and picker.rect == expected, "the kind picker lies over the cell clicked",
              f"picker {picker.rect}, expected {expected}")
        check(picker.text == kind_in_row_2, "the kind picker shows the cell's text", picker.text)
        check(wait_until(self.list_open, 10), "a click on a kind cell opens its list")

    def at_150_percent(self):
        """The same window on a screen of 144 DPI: every size 1.5 times."""
        self.wine.wine("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144",
                       "/f")
        # The DPI is read when the wineserver and its desktop start.
        self.wine.shutdown()
        self.wine.wineserver("-p")
        self.dpi = 144
        self.start(table_bytes(FIVE_ROWS))
        self.window_and_picker(KIND_TCP)
        self.escape_from_the_list()
        self.key("Escape")
        self.status_parts_side_by_side("at 144 DPI")
        self.stop()

        # Texts cut off at this DPI still show whole in their tips.
        gateway = "COM6,19200E81,modbus-tcp,timeout=500,broadcast"
        self.start(table_bytes([f"502;0;1;{gateway};счётчики;", "4001;0;2;5004;резерв;"]))
        tip = self.cell_tip(4, 1)
        check(tip == gateway, "at 144 DPI a target cut off by its column shows whole in its tip", tip)
        tip = self.cell_tip(4, 2, timeout=3)
        check(tip is None, "at 144 DPI a target that fits shows no tip", tip)
        tip = self.cell_tip(4, 0) or ""
        check("COM3,19200E81,rs485" in tip and "modbus-rtu" in tip, "at 144 DPI the target's header explains the field",
              tip)
        self.stop()

        # On a laptop's screen of 1280 by 800 the window at 144 DPI would be
        # 1544 by 917: it opens shrunk to the screen's work area instead.
        self.start(table_bytes(FIVE_ROWS), SMALL_DESKTOP)
        work = tuple(int(v) for v in self.probe("workarea", CAPTION).split()[1:5])
        width, height = min(self.scaled(OUTER_SIZE[0]), work[2]), min(self.scaled(OUTER_SIZE[1]), work[3])
        expected = (min(max(POSITION[0], work[0]), work[0] + work[2] - width),
                    min(max(POSITION[1], work[1]), work[1] + work[3] - height), width, height)
        window = self.window()
        check(width < self.scaled(OUTER_SIZE[0]) and window.rect == expected,
              "on a 1280 by 800 screen at 144 DPI the window is moved and shrunk into the work area",
              f"{window.rect}, work area {work}, expected {expected}")
        bar = window.child(STATUS_ID)
        x, y, w, h = bar.rect
        check(bar.visible and work[0] <= x and work[1] <= y and x + w <= work[0] + work[2] and
              y + h <= work[1] + work[3], "its status bar is on the screen", bar.rect)
        self.status_parts_side_by_side("on the laptop's screen")
        self.click_cell(3, 2)
        picker = self.window().child(KIND_PICKER_ID)
        check(picker.visible and picker.text == KIND_TCP, "the window works there: the kind picker opens", picker.text)

    def pickers(self):
        # Ports that Windows reports come first, in the order of their numbers.
        for device, port in (("\\Device\\Serial9", "COM10"), ("\\Device\\Serial1", "COM2")):
            self.wine.wine("reg", "add", SERIALCOMM, "/v", device, "/t", "REG_SZ", "/d", port, "/f")
        reported = [v for v in self.wine.registry_values(SERIALCOMM).values() if isinstance(v, str)]
        self.start(table_bytes(FIVE_ROWS))
        self.click_cell(4, 1)
        picker = self.window().child(PORT_PICKER_ID)
        check(picker.visible and picker.text == "COM3", "in a serial row the port picker opens with the cell's port")
        items = self.probe("items", CAPTION, str(PORT_PICKER_ID)).splitlines()
        by_number = sorted(set(reported), key=lambda name: (name.rstrip("0123456789"), int(name[3:] or 0)))
        others = [f"COM{n}" for n in range(1, 39) if f"COM{n}" not in reported]
        check({"COM2", "COM10"} <= set(reported) and items == by_number + others and len(set(items)) == len(items),
              "the port list: the ports in SERIALCOMM by number, then the others of COM1 to COM38, each once", items)
        check(self.list_open(), "a click on a serial target opens the port list")
        # Typing into the open list's field closes the list and is taken as typed.
        self.key("ctrl+a")
        self.type_text("COM7")
        check(not self.list_open(), "typing closes the port list")
        self.key("Return")
        check(not self.window().child(PORT_PICKER_ID).visible, "Enter takes a port typed into the picker")

        # Down in the kind picker moves to the row below and changes nothing.
        self.click_cell(3, 3)
        self.escape_from_the_list()
        self.key("Down")
        picker = self.window().child(KIND_PICKER_ID)
        left, top, _, _ = self.cell_rect(self.window(), 3, 4)
        check(picker.visible and picker.rect[:2] == (left + 1, top + 1) and picker.text == KIND_TCP,
              "Down in the kind picker opens it on the row below", picker.rect)
        self.key("Escape")
        self.press_tool_button(SAVE)
        expected = table_bytes(["4001;0;1;COM7;котельная;", *FIVE_ROWS[1:]])
        wait_until(lambda: self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "only the port chosen changed in the saved table",
              self.table.read_bytes().decode(ANSI))

    def line_settings(self):
        rows = ["4001;0;1;COM3,19200E81;котельная;", "4002;0;2;5002;насосная;"]
        self.start(table_bytes(rows))
        self.click_cell(4, 1)
        window = self.window()
        port, line = window.child(PORT_PICKER_ID), window.child(LINE_PICKER_ID)
        check(port.visible and port.text == "COM3,19200E81", "the port picker opens with the whole Target", port.text)
        beside = (port.rect[0] + port.rect[2], port.rect[1], self.scaled(LINE_PICKER_WIDTH), port.rect[3])
        check(line.visible and line.rect == beside and line.text == LINE_PICKER,
              "the settings picker lies right after the port picker and says what it is for",
              f"{line.rect} {line.text!r}, expected {beside}")

        # A port picked from the list, open since the click, keeps the
        # settings after the name.
        self.choose(PORT_PICKER_ID, "COM4")
        check(wait_until(lambda: not self.window().child(PORT_PICKER_ID).visible, 10),
              "a port chosen from the list closes the picker")
        self.press_tool_button(SAVE)
        expected = table_bytes(["4001;0;1;COM4,19200E81;котельная;", rows[1]])
        wait_until(lambda: self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "COM4 picked on COM3,19200E81 is saved as COM4,19200E81",
              self.table.read_bytes().decode(ANSI))

        # The settings picker writes what is chosen, by a click on its field,
        # and stays open with the port picker, its list open again, for the
        # next choice.
        self.click_cell(4, 1)
        self.escape_from_the_list()
        lx, ly, lw, lh = self.window().child(LINE_PICKER_ID).rect
        self.choose(LINE_PICKER_ID, "8O1", (lx + lw // 3, ly + lh // 2))
        check(wait_until(lambda: self.window().child(PORT_PICKER_ID).text == "COM4,19200O81", 10),
              "the frame chosen is written after the port", self.window().child(PORT_PICKER_ID).text)
        line = self.window().child(LINE_PICKER_ID)
        check(line.visible and line.text == LINE_PICKER, "the settings picker stays open", line.text)
        check(wait_until(self.list_open, 10), "its list opens again for the next choice")
        check(self.status() == "СОМ-порт «COM4»: 19200 бод, нечётность, 8 бит данных, 1 стоповый бит.",
              "the status bar says the new line", self.status())
        self.choose(LINE_PICKER_ID, "rtscts")
        check(wait_until(lambda: self.window().child(PORT_PICKER_ID).text == "COM4,19200O81,rtscts", 10),
              "an option chosen from the list left open is written after the line",
              self.window().child(PORT_PICKER_ID).text)
        self.escape_from_the_list()
        focus = self.probe("focus", CAPTION).split()
        check(focus[-1:] == [str(LINE_PICKER_ID)] and self.window().child(PORT_PICKER_ID).visible,
              "the settings picker keeps the focus, beside the port picker", focus)

        # Tab leads from the settings picker to the port's text and back.
        self.key("Tab")
        focus = self.probe("focus", CAPTION).split()
        check(focus[-1:] == [str(PORT_PICKER_ID)] and self.window().child(LINE_PICKER_ID).visible,
              "Tab in the settings picker goes back to the port picker", focus)
        self.key("Tab")
        focus = self.probe("focus", CAPTION).split()
        check(focus[-1:] == [str(LINE_PICKER_ID)], "Tab in the port picker goes to the settings picker", focus)
        self.key("Tab")

        # The text typed in the port picker, here a plain name over the whole
        # Target, is what the settings go after, though the focus left it for
        # the settings picker.
        self.key("ctrl+a")
        self.type_text("COM9")
        self.choose(LINE_PICKER_ID, "57600", (lx + lw // 3, ly + lh // 2))
        check(wait_until(lambda: self.window().child(PORT_PICKER_ID).text == "COM9,57600N81", 10),
              "the settings go after the text typed", self.window().child(PORT_PICKER_ID).text)
        self.escape_from_the_list()
        self.key("Escape")
        window = self.window()
        check(not window.child(PORT_PICKER_ID).visible and not window.child(LINE_PICKER_ID).visible,
              "Escape closes both pickers")
        self.press_tool_button(SAVE)
        expected = table_bytes(["4001;0;1;COM9,57600N81;котельная;", rows[1]])
        wait_until(lambda: self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "the settings chosen are saved",
              self.table.read_bytes().decode(ANSI))

        # Settings typed that do not parse are saved, with a warning in a box.
        self.click_cell(4, 1)
        self.escape_from_the_list()
        self.key("End")
        self.type_text(",turbo")
        self.key("Return")
        self.press_tool_button(SAVE)
        warning = ("Строка 1, столбец 4: настройки линии в «COM9,57600N81,turbo» не разобраны: "
                   "неизвестный параметр «turbo»")
        text = self.box() or ""
        check(warning in text, "a save warns of settings that do not parse, in a box", text)
        self.answer(IDOK)

    def gateway_by_the_pickers(self):
        """A Modbus gateway entry made with the lists alone, its port typed."""
        self.start(b"")
        self.click_cell(1, 1)
        self.type_text("502")
        self.click_cell(3, 1)
        self.choose(KIND_PICKER_ID, KIND_SERIAL)
        self.click_cell(4, 1)
        self.choose(PORT_PICKER_ID, "COM3")
        check(wait_until(lambda: not self.window().child(PORT_PICKER_ID).visible, 10), "a port chosen closes the list")
        self.click_cell(4, 1)
        self.escape_from_the_list()
        lx, ly, lw, lh = self.window().child(LINE_PICKER_ID).rect
        self.choose(LINE_PICKER_ID, "19200", (lx + lw // 3, ly + lh // 2))
        for item in ("8E1", "modbus-tcp"):
            check(wait_until(self.list_open, 10), f"the settings list is open again before «{item}»")
            self.choose(LINE_PICKER_ID, item)
        check(wait_until(lambda: self.window().child(PORT_PICKER_ID).text == "COM3,19200E81,modbus-tcp", 10),
              "the gateway's mode is written", self.window().child(PORT_PICKER_ID).text)
        check(wait_until(self.list_open, 10), "the settings list is open again")
        items = [item.removeprefix("• ") for item in self.probe("items", CAPTION, str(LINE_PICKER_ID)).splitlines()]
        check(all(any(item.startswith(w) for item in items) for w in ("timeout=500", "guard=50", "broadcast")) and
              not any(item.startswith("xonxoff") for item in items),
              "a gateway line is offered its timeouts, its quiets after an answer and broadcast, and no xonxoff", items)
        for item in ("timeout=500", "guard=50"):
            self.choose(LINE_PICKER_ID, item)
            check(wait_until(self.list_open, 10), f"the settings list is open again after «{item}»")
        self.choose(LINE_PICKER_ID, "broadcast")
        target = "COM3,19200E81,modbus-tcp,timeout=500,broadcast,guard=50"
        check(wait_until(lambda: self.window().child(PORT_PICKER_ID).text == target, 10),
              "every choice is written after the port", self.window().child(PORT_PICKER_ID).text)
        # The open list holds the mouse: closed, it lets the status bar's tip show.
        self.escape_from_the_list()
        said = self.whole_status(0)
        check(said == "СОМ-порт «COM3»: 19200 бод, чётность, 8 бит данных, 1 стоповый бит, шлюз Modbus TCP, "
              "ожидание ответа 500 мс, пауза после ответа 50 мс, широковещательная запись.",
              "the status bar says the gateway's line", said)
        self.key("Escape")
        self.press_tool_button(SAVE)
        expected = f"502;;1;{target};;\r\n".encode(ANSI)
        wait_until(lambda: self.table.exists() and self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "the gateway entry is saved", self.table.read_bytes())

    def cut_text_and_the_status_bar(self):
        gateway = "COM6,19200E81,modbus-tcp,timeout=500,broadcast"
        self.start(table_bytes([f"502;0;1;{gateway};счётчики;", "4001;0;2;COM3;насосная;", "4001;0;2;5004;резерв;"]))
        # A target its column cuts off shows whole in its tip; one that fits has none.
        tip = self.cell_tip(4, 1)
        check(tip == gateway, "a target cut off by its column shows whole in its tip", tip)
        tip = self.cell_tip(4, 3, timeout=3)
        check(tip is None, "a target that fits shows no tip", tip)
        # The target's header says what the field holds.
        tip = self.cell_tip(4, 0) or ""
        check("COM3,19200E81,rs485" in tip and "modbus-rtu" in tip and "modbus-tcp" in tip,
              "the target's header explains the field in its tip", tip)

        # A double click on the line after the target's header fits the column
        # to its widest text: the gateway's target shows whole.
        _, top, right, bottom = self.cell_rect(self.window(), 4, 0)
        self.xdotool("mousemove", str(right), str((top + bottom) // 2), "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.3)
        left, top, _, bottom = self.cell_rect(self.window(), 4, 1)
        self.click(left + 8, (top + bottom) // 2)
        picker = self.window().child(PORT_PICKER_ID)
        check(picker.visible and picker.rect[2] - 1 > self.scaled(COLUMN_WIDTHS[4]),
              "a double click on the line after the header widens the column to its widest text", picker.rect)
        self.escape_from_the_list()
        self.key("Escape")
        tip = self.hover_tip(left + 8, (top + bottom) // 2, timeout=3)
        self.xdotool("mousemove", "5", "5")
        check(tip is None, "the gateway's target, whole now, shows no tip", tip)

        # A save with warnings lists them all in a box; the status bar's
        # message, too long for its part, is cut off there and whole in its tip.
        self.press_tool_button(SAVE)
        text = self.box() or ""
        warnings = ["Строка 2: порт ТСР «COM3» не число; служба этот порт не откроет.",
                    "Входящий порт 4001 указан в нескольких строках: 2, 3."]
        check(all(f"\n• {w}" in text.replace("\\n", "\n") for w in warnings), "the box lists every warning", text)
        self.answer(IDOK)
        self.status_parts_side_by_side("after a save with warnings")
        shown = self.status_parts()[0][1]
        check(shown.endswith("…"), "the long message is cut off in its part", shown)
        said = self.whole_status(0)
        check(said == "Таблица соединений сохранена, записей: 3. Внимание: " + " ".join(warnings),
              "the cut message shows whole in its tip", said)
        check(self.status_parts()[1][1] == "Сервис не запущен.", "the service's part shows whole beside it",
              self.status_parts()[1][1])

    def dragging_and_closing(self):
        self.start(table_bytes(FIVE_ROWS))
        # The comment's header dragged onto the target's place: the comment
        # shows there with its own width, the target after it, and each stays
        # its field.
        self.drag(self.cell_centre(5, 0), self.cell_centre(4, 0))
        self.order = [0, 1, 2, 3, 5, 4]
        self.click_cell(5, 1)
        editor = self.window().child(EDITOR_ID, "Edit")
        left, top, right, _ = self.cell_rect(self.window(), 5, 1)
        check(editor.visible and editor.text == "котельная" and editor.rect[0] == left + 2 and
              editor.rect[2] == right - left - 2, "the comment moved to the fourth place keeps its text and width",
              f"{editor.rect} {editor.text!r}, cell {left}..{right}")
        self.click_cell(4, 1)
        picker = self.window().child(PORT_PICKER_ID)
        left, top, right, bottom = self.cell_rect(self.window(), 4, 1)
        check(picker.visible and picker.rect == (left + 1, top + 1, right - left + 1, bottom - top + 1),
              "the port picker opens over the target in its new place", picker.rect)
        self.escape_from_the_list()
        self.key("Escape")
        # Row 1 dragged by its left cell to the third place.
        self.drag(self.cell_centre(0, 1), self.cell_centre(0, 3))
        self.press_tool_button(SAVE)
        expected = table_bytes([FIVE_ROWS[1], FIVE_ROWS[2], FIVE_ROWS[0], FIVE_ROWS[3], FIVE_ROWS[4]])
        wait_until(lambda: self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "a dragged column is saved as its field, a dragged row in its "
              "new place", self.table.read_bytes().decode(ANSI))

        # The time-out column pulled open by its border: Tab now stops in it.
        left, top, right, bottom = self.cell_rect(self.window(), 2, 0)
        self.drag((right, (top + bottom) // 2), (right + 60, (top + bottom) // 2))
        self.click_cell(1, 1)
        self.key("Tab")
        editor = self.window().child(EDITOR_ID, "Edit")
        check(editor.visible and editor.text == "0" and editor.rect[2] > 50,
              "once the time-out column is wide, Tab stops in it", f"{editor.rect} {editor.text!r}")

        # Closing with an unsaved edit asks first; Cancel keeps the window.
        self.type_text("5")
        self.probe("close", CAPTION)
        question = self.box()
        check(question == SAVE_BEFORE_CLOSE, "closing with unsaved edits asks whether to save them", question)
        self.answer(IDCANCEL)
        check(self.probe("find", CAPTION).startswith("window"), "Cancel keeps the window open")

    def encodings(self):
        # A table of plain ASCII gets Cyrillic in the ANSI code page; a UTF-8
        # table stays UTF-8.
        for what, start, encoding in (("a plain ASCII table", b"4001;0;2;5001;plain;\r\n", ANSI),
                                      ("a UTF-8 table", "4001;0;2;5001;котельная;\r\n".encode("utf-8"), "utf-8")):
            self.start(start)
            self.click_cell(5, 1)
            self.key("End")
            self.type_text("ёж")
            self.press_tool_button(SAVE)
            expected = start.replace(b";\r\n", "ёж;\r\n".encode(encoding))
            wait_until(lambda: self.table.read_bytes() == expected, 10)
            check(self.table.read_bytes() == expected, f"Cyrillic typed into {what} is saved in {encoding}",
                  self.table.read_bytes())
            self.stop()

    def failed_save_keeps_the_table(self):
        self.start(CP1251_TABLE)
        self.click_cell(5, 1)
        self.key("End")
        self.type_text("x")
        editor = self.window().child(EDITOR_ID, "Edit")
        check(editor.text == "котельнаяx", "a letter typed into the comment is taken", editor.text)
        self.hold_table()
        self.press_tool_button(SAVE)
        text = self.box()
        check(text is not None and "cnf_port.cfg" in text, "a save that cannot replace the table says so", text)
        self.answer(IDOK)
        check(self.table.read_bytes() == CP1251_TABLE, "the old table is left whole")
        check(self.leftovers() == [], "no half-written file is left beside it", self.leftovers())
        self.release()
        self.press_tool_button(SAVE)
        wait_until(lambda: self.table.read_bytes() != CP1251_TABLE, 10)
        check(self.table.read_bytes() == CP1251_TABLE.replace("котельная;".encode(ANSI), "котельнаяx;".encode(ANSI)),
              "once the table is free, the same save goes through", self.table.read_bytes())

    def unread_table_is_not_replaced(self):
        original = table_bytes(FIVE_ROWS)
        self.table.write_bytes(original)
        self.hold_table()
        self.start(None)
        text = self.box()
        check(text is not None and "cnf_port.cfg" in text, "a table that cannot be read is reported at start", text)
        self.answer(IDOK)
        self.release()
        self.press_tool_button(SAVE)
        question = self.box()
        check(question is not None and "cnf_port.cfg" in question,
              "Save asks before it replaces a table that was not read", question)
        self.answer(IDNO)
        check(self.table.read_bytes() == original, "No keeps the table as it was")

    def delete_twice(self):
        self.start(table_bytes(FIVE_ROWS))
        if self.screenshot is not None:
            # The open list is a window of its own, which the window's picture
            # would show black: the picker is drawn closed.
            self.click_cell(3, 3)
            self.escape_from_the_list()
            self.probe("shot", CAPTION, "C:\\window.bmp")
            self.screenshot.write_bytes(png_from_bmp((self.wine.drive_c() / "window.bmp").read_bytes()))
            print(f"# window saved as {self.screenshot}")
            self.key("Escape")
        self.click_cell(5, 2)
        self.press_tool_button(DELETE_ROW)
        self.press_tool_button(DELETE_ROW)
        self.press_tool_button(SAVE)
        expected = table_bytes([FIVE_ROWS[0], FIVE_ROWS[3], FIVE_ROWS[4]])
        wait_until(lambda: self.table.read_bytes() == expected, 10)
        check(self.table.read_bytes() == expected, "Delete pressed twice on row 2 removes rows 2 and 3",
              self.table.read_bytes().decode(ANSI))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", type=Path)
    parser.add_argument("--screenshot", type=Path, help="also save the window, with the kind picker open, as PNG")
    parser.add_argument("--case", action="append", help="run only this case (again for more)")
    parser.add_argument("--service", type=Path, help="ostrel.exe, to install beside the configurator")
    parser.add_argument("--monitor-screenshot", type=Path, help="with --service, also save the monitor window as PNG")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run under xvfb-run", file=sys.stderr)
        return 2
    check_executable(args.exe)
    root = Path(tempfile.mkdtemp(prefix="ostrel-wine-conf-"))
    test = ConfiguratorTest(args.exe.resolve(), root, args.screenshot.resolve() if args.screenshot else None, args.case,
                            args.service.resolve() if args.service else None,
                            args.monitor_screenshot.resolve() if args.monitor_screenshot else None)
    try:
        test.run()
        print("all passed")
        return 0
    except Failure as failure:
        print(f"not ok - {failure}", flush=True)
        return 1
    finally:
        try:
            test.stop()
            test.remove_service()
        finally:
            test.wine.shutdown()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
