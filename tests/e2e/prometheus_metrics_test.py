#!/usr/bin/env python3
"""`ostrel /status /prometheus` read by the real consumers of its output:
promtool's check, the Prometheus client library's parser and node_exporter's
textfile collector, and the example units that write the file every 15 s.

    tests/e2e/prometheus_metrics_test.py OSTREL SOURCE_DIR

The real `ostrel` asks a stand-in for the service on its control channel, so
that each answer (a table with every state, a refusal, no service) comes
exactly as the case needs it. The running service itself is driven by the
C++ end-to-end tests."""

import json
import os
import re
import shlex
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from script_checks import Failure, check, fail_on_signals, free_ports, wait_until  # noqa: E402

from prometheus_client.parser import text_string_to_metric_families  # noqa: E402

NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
EXAMPLES = Path("packaging/debian/examples")

# A table with every state an entry can show: clients, a port shared by a
# serial and a TCP entry, a failed listener, a lost serial port, a line that
# repeats an earlier one's port and target, and a target with the
# characters a label value must escape.
STATUS = {
    "service": {"version": "1.4.0", "started": "2026-12-15T18:00:00Z", "table": "/opt/ostrel/cnf_port.cfg",
                "table_loaded": "2026-12-15T18:07:17Z", "clients": 2, "queued_bytes": 512,
                "queue_budget": 67108864},
    "entries": [
        {"entry": 1, "line": "4001;0;1;COM3,19200E81;", "port": 4001, "kind": 1, "target": "COM3,19200E81",
         "listener": {"state": "listening"}, "serial": {"state": "open", "settings": "19200 8E1"},
         "bytes_from_clients": 123, "bytes_to_clients": 456, "serial_losses": 1, "serial_reopens": 1,
         "last_error": None,
         "clients": [{"address": "127.0.0.1", "port": 51234, "since": "2026-12-15T18:07:20Z", "bytes_from": 100,
                      "bytes_to": 400, "queued_bytes": 512},
                     {"address": "127.0.0.1", "port": 51236, "since": "2026-12-15T18:07:21Z", "bytes_from": 23,
                      "bytes_to": 56, "queued_bytes": 0}]},
        {"entry": 2, "line": "4001;0;2;4002;", "port": 4001, "kind": 2, "target": "4002",
         "listener": {"state": "listening", "port": 4001}, "server_listener": {"state": "listening", "port": 4002},
         "serial": None, "bytes_from_clients": 123, "bytes_to_clients": 9,
         "serial_losses": 0, "serial_reopens": 0, "last_error": None, "clients": []},
        {"entry": 3, "line": "502;0;1;/dev/ttyUSB0;", "port": 502, "kind": 1, "target": "/dev/ttyUSB0",
         "listener": {"state": "failed", "reason": "Address already in use"},
         "serial": {"state": "lost", "since": "2026-12-15T18:09:00Z", "reason": "device unplugged"},
         "bytes_from_clients": 0, "bytes_to_clients": 7, "serial_losses": 2, "serial_reopens": 1,
         "last_error": {"time": "2026-12-15T18:09:00Z", "text": "device unplugged"}, "clients": []},
        {"entry": 4, "line": "4001;0;1;COM3,19200E81;", "port": 4001, "kind": 1, "target": "COM3,19200E81",
         "listener": {"state": "listening"}, "serial": {"state": "failed", "reason": "busy"},
         "bytes_from_clients": 123, "bytes_to_clients": 0, "serial_losses": 0, "serial_reopens": 0,
         "last_error": None, "clients": []},
        {"entry": 5, "line": "4003;0;1;\\\\.\\\"COM9\"\n;", "port": 4003, "kind": 1, "target": "\\\\.\\\"COM9\"\n",
         "listener": {"state": "listening"}, "serial": {"state": "failed", "reason": "no such device"},
         "bytes_from_clients": 0, "bytes_to_clients": 0, "serial_losses": 0, "serial_reopens": 0,
         "last_error": None, "clients": []},
    ],
}


class StandIn:
    """Answers each status request on a control socket as `answer` says:
    a JSON object to send, or None to hang up without a word."""

    def __init__(self, folder: Path, answer):
        self.answer = answer
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(str(folder / "ostrel.sock"))
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.server.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(5)
                request = b""
                while not request.endswith(b"\n"):
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                if json.loads(request) != {"version": 1, "request": "status"}:
                    continue
                if self.answer is not None:
                    conn.sendall(json.dumps(self.answer).encode() + b"\n")

    def close(self):
        self.stopping = True
        self.thread.join(5)
        self.server.close()


def run_status(ostrel: Path, runtime: Path, *extra: str) -> subprocess.CompletedProcess:
    env = {**os.environ, "RUNTIME_DIRECTORY": str(runtime)}
    return subprocess.run([str(ostrel), "/status", "/prometheus", *extra], capture_output=True, env=env,
                           timeout=30)


def series(text: str) -> dict[tuple, float]:
    """Every sample of the text by name and labels, through the client
    library's parser; a repeated series or a time stamp fails. An empty label
    is no label for Prometheus (node_exporter adds them where samples of a
    family differ in their label names)."""
    found = {}
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            key = (sample.name, tuple(sorted((k, v) for k, v in sample.labels.items() if v)))
            if key in found:
                raise Failure(f"the series {key} comes twice:\n{text}")
            if sample.timestamp is not None:
                raise Failure(f"the series {key} has a time stamp:\n{text}")
            found[key] = sample.value
    return found


def promtool_accepts(text: str) -> tuple[bool, str]:
    result = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True, timeout=60)
    return result.returncode == 0 and not result.stdout and not result.stderr, result.stdout + result.stderr


class NodeExporter:
    """node_exporter with only its textfile collector, on 127.0.0.1."""

    def __init__(self, folder: Path, log: Path):
        self.port = free_ports(1)[0]
        self.log = open(log, "wb")
        self.process = subprocess.Popen(
            [NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{self.port}", "--collector.disable-defaults",
             "--collector.textfile", f"--collector.textfile.directory={folder}"],
            stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_until(self.answers, 15):
            raise Failure(f"node_exporter did not answer on 127.0.0.1:{self.port}:\n{log.read_text()}")

    def answers(self) -> bool:
        try:
            self.scrape()
            return True
        except OSError:
            return False

    def scrape(self) -> str:
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/metrics", timeout=5) as reply:
            return reply.read().decode()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def ostrel_series(all_series: dict[tuple, float]) -> dict[tuple, float]:
    return {k: v for k, v in all_series.items() if k[0].startswith("ostrel_")}


def check_exposition(name: str, text: str, exporter: NodeExporter, folder: Path) -> dict[tuple, float]:
    """What every output must be: accepted by promtool, parsed whole, and
    served by node_exporter sample for sample."""
    accepted, said = promtool_accepts(text)
    check(accepted, f"{name}: promtool check metrics accepts the output", said + text)
    parsed = series(text)
    check(parsed, f"{name}: the client library's parser reads it, no series twice, no time stamp")
    (folder / "ostrel.prom").write_text(text)
    scraped = series(exporter.scrape())
    check(scraped.get(("node_textfile_scrape_error", ())) == 0.0, f"{name}: node_exporter reads the file")
    # node_exporter drops what it cannot serve (a repeated series) without
    # an error, so every sample is looked for.
    check(ostrel_series(scraped) == parsed, f"{name}: node_exporter serves every sample of the file",
          f"file: {parsed}\nserved: {ostrel_series(scraped)}")
    return parsed


def stand_in_cases(ostrel: Path, work: Path, exporter: NodeExporter, textfiles: Path):
    # (name, what the stand-in answers, or "none" for no channel, or
    #  "stale" for a socket nobody listens on; the exit code; ostrel_up)
    cases = [
        ("running", {"version": 1, "result": STATUS}, 0, 1),
        ("no channel", "none", 3, 0),
        ("stale socket", "stale", 3, 0),
        ("access denied", {"version": 1, "error": {"code": "access-denied", "message": "not for you"}}, 4, 0),
        ("refused", {"version": 1, "error": {"code": "failed", "message": "no snapshot"}}, 4, 0),
        ("other protocol", {"version": 2, "result": STATUS}, 4, 0),
        ("hung up", None, 4, 0),
    ]
    for name, answer, code, up in cases:
        runtime = Path(tempfile.mkdtemp(dir=work, prefix="run-"))
        stand_in = None
        if answer == "stale":
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(str(runtime / "ostrel.sock"))
            s.close()
        elif answer != "none":
            stand_in = StandIn(runtime, answer)
        try:
            result = run_status(ostrel, runtime)
        finally:
            if stand_in:
                stand_in.close()
        text = result.stdout.decode()
        check(result.returncode == code, f"{name}: exit {code}", f"exit {result.returncode}: {result.stderr!r}")
        check(up == 1 or result.stderr, f"{name}: says why on standard error")
        parsed = check_exposition(name, text, exporter, textfiles)
        check(parsed.get(("ostrel_up", ())) == up, f"{name}: ostrel_up {up}")
        if up == 0:
            check(list(parsed) == [("ostrel_up", ())], f"{name}: nothing but ostrel_up", text)
        else:
            running_series(parsed)
            dashboard_queries(text, work)


def running_series(parsed: dict[tuple, float]):
    def value(name: str, **labels):
        return parsed.get((name, tuple(sorted(labels.items()))))

    check(value("ostrel_build_info", version="1.4.0") == 1, "running: the version in ostrel_build_info")
    check(value("ostrel_table_load_time_seconds") == 1797358037, "running: the table's load time in epoch seconds")
    check(value("ostrel_queue_budget_bytes") == 67108864 and value("ostrel_queued_bytes") == 512,
          "running: the queues against their budget")
    com3 = {"port": "4001", "target": "COM3,19200E81"}
    check(value("ostrel_entry_clients", **com3) == 2, "running: clients per entry")
    check(value("ostrel_to_clients_bytes_total", **com3) == 456
          and value("ostrel_to_clients_bytes_total", port="4001", target="4002") == 9,
          "running: a port shared by two entries gives each its own series")
    check(value("ostrel_serial_state", **com3, state="open") == 1
          and value("ostrel_serial_state", **com3, duplicate="2", state="failed") == 1,
          "running: a repeated port and target is told apart by duplicate=\"2\"")
    usb = {"port": "502", "target": "/dev/ttyUSB0"}
    check(value("ostrel_listener_state", **usb, state="failed") == 1
          and value("ostrel_listener_state", **usb, state="listening") == 0, "running: the failed listener")
    check(value("ostrel_serial_state", **usb, state="lost") == 1 and value("ostrel_serial_losses_total", **usb) == 2,
          "running: the lost serial port and its losses")
    check(value("ostrel_serial_state", port="4003", target="\\\\.\\\"COM9\"\n", state="failed") == 1,
          "running: a target with a backslash, quotes and a line break comes back whole")
    check(not any(k[0] == "ostrel_serial_state" and dict(k[1])["target"] == "4002" for k in parsed),
          "running: no serial state for a TCP entry")
    check(value("ostrel_server_listener_state", port="4001", target="4002", state="listening") == 1
          and not any(k[0] == "ostrel_server_listener_state" and dict(k[1])["target"] != "4002" for k in parsed),
          "running: the server side's listener, for the TCP entry alone")
    check(not any(k for k in parsed if "entry" in dict(k[1]) or "address" in dict(k[1])),
          "running: no entry number and no client in the labels")


def docs_queries() -> list[list[str]]:
    """The PromQL blocks of docs/operating.md, one query a line."""
    text = Path("docs/operating.md").read_text()
    return [[q for q in block.splitlines() if q.strip()] for block in re.findall(r"```promql\n(.*?)```", text, re.S)]


def dashboard_queries(text: str, work: Path):
    """The docs' queries parse, and "lines lost right now" finds the lost line
    in what ostrel printed, evaluated by promtool as Prometheus would."""
    blocks = docs_queries()
    check(len(blocks) >= 1 and len(blocks[0]) == 2, "docs: a block with the two queries for lost lines", blocks)
    # promtool reads YAML, and JSON is YAML.
    rules = work / "docs_rules.yml"
    queries = [q for block in blocks for q in block]
    rules.write_text(json.dumps({"groups": [{"name": "docs", "rules": [
        {"record": f"docs:query_{i}", "expr": q} for i, q in enumerate(queries)]}]}))
    result = subprocess.run(["promtool", "check", "rules", str(rules)], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "docs: promtool parses every query of the dashboard", result.stdout + result.stderr)

    samples = [line.rsplit(" ", 1) for line in text.splitlines() if line and not line.startswith("#")]
    lost = [name for name, value in samples if name.startswith("ostrel_serial_state{") and 'state="lost"' in name
            and value == "1"]
    check(len(lost) == 1, "docs: the output has one lost line", text)
    total, which = blocks[0]
    tests = work / "docs_tests.yml"
    tests.write_text(json.dumps({"tests": [{
        "interval": "15s",
        "input_series": [{"series": name, "values": value} for name, value in samples],
        "promql_expr_test": [
            {"expr": total, "eval_time": "0s", "exp_samples": [{"labels": "{}", "value": 1}]},
            {"expr": which, "eval_time": "0s", "exp_samples": [{"labels": lost[0], "value": 1}]},
        ]}]}))
    result = subprocess.run(["promtool", "test", "rules", str(tests)], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "docs: \"lines lost right now\" gives the lost line, and only it",
          result.stdout + result.stderr)


def example_command(service_text: str, ostrel: Path, out: Path) -> list[str]:
    """The example service's ExecStart= as systemd would run it, with this
    build's program and a test folder in place of node_exporter's."""
    env = dict(re.findall(r"^Environment=(\w+)=(\S+)$", service_text, re.M))
    check(env.get("OUT") == "/var/lib/prometheus/node-exporter/ostrel.prom",
          "example: writes into node_exporter's textfile folder")
    env["OUT"] = str(out)
    line = re.search(r"^ExecStart=(.*)$", service_text, re.M)[1]
    line = re.sub(r"\$\{(\w+)\}", lambda m: env[m[1]], line).replace("$$", "$")
    check("/opt/ostrel/ostrel /status /prometheus" in line, "example: runs the packaged program")
    command = shlex.split(line)
    check(command[:2] == ["/bin/sh", "-c"] and len(command) == 3, "example: one shell command", line)
    return command[:2] + [command[2].replace("/opt/ostrel/ostrel", shlex.quote(str(ostrel)))]


def example_timer_writes(ostrel: Path, work: Path, exporter: NodeExporter, textfiles: Path):
    service_text = (EXAMPLES / "ostrel-prometheus.service").read_text()
    out = textfiles / "ostrel.prom"
    command = example_command(service_text, ostrel, out)
    runtime = Path(tempfile.mkdtemp(dir=work, prefix="run-"))
    env = {**os.environ, "RUNTIME_DIRECTORY": str(runtime)}
    old_umask = os.umask(0o022)  # as the unit's UMask=
    try:
        out.unlink(missing_ok=True)
        stand_in = StandIn(runtime, {"version": 1, "result": STATUS})
        try:
            first = subprocess.run(command, env=env, capture_output=True, timeout=60)
        finally:
            stand_in.close()
        check(first.returncode == 0, "example: a run against a running service succeeds", repr(first))
        check(stat.S_IMODE(out.stat().st_mode) & 0o044 == 0o044, "example: node_exporter's user may read the file")
        check(ostrel_series(series(exporter.scrape())).get(("ostrel_up", ())) == 1,
              "example: node_exporter serves ostrel_up 1")
        (runtime / "ostrel.sock").unlink()
        second = subprocess.run(command, env=env, capture_output=True, timeout=60)
        check(second.returncode == 0, "example: a run while the service does not run succeeds too", repr(second))
        check(series(out.read_text()) == {("ostrel_up", ()): 0.0}, "example: the file then says ostrel_up 0")
        check(sorted(p.name for p in textfiles.iterdir()) == ["ostrel.prom"], "example: no temporary file stays")
        broken = command[:2] + [command[2].replace(shlex.quote(str(ostrel)), "/bin/false")]
        third = subprocess.run(broken, env=env, capture_output=True, timeout=60)
        check(third.returncode != 0 and not any(textfiles.iterdir()),
              "example: a run without a complete output fails and leaves no file to claim a state")
    finally:
        os.umask(old_umask)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    fail_on_signals()
    ostrel = Path(sys.argv[1]).resolve()
    os.chdir(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="ostrel-prometheus-") as temp:
        work = Path(temp)
        textfiles = work / "textfile"
        textfiles.mkdir()
        exporter = NodeExporter(textfiles, work / "node_exporter.log")
        try:
            stand_in_cases(ostrel, work, exporter, textfiles)
            example_timer_writes(ostrel, work, exporter, textfiles)
        except Failure as failure:
            print(f"not ok - {failure}", flush=True)
            print((work / "node_exporter.log").read_text()[-4000:], file=sys.stderr)
            return 1
        finally:
            exporter.close()
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
