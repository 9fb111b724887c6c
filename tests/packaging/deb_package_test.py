#!/usr/bin/env python3
"""The Debian packages: their contents, dependencies and maintainer scripts,
lintian, and installation, removal and purge on this machine.

    tests/packaging/deb_package_test.py BUILD_DIR DIST_DIR

BUILD_DIR is the Linux build the packages came from (its version and the
unit-text helper); DIST_DIR holds the packages. Installing needs root and a
machine without ostrel: where the package, a Varnel unit or ostrel's folders
are already there, that part is skipped. What the test installs it removes,
the service's user included when the test made it."""

import os
import pwd
import grp
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "windows"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import fd_reading  # noqa: E402
from script_checks import Failure, check, free_ports, wait_until  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parent.parent.parent
PROGRAM_DIR = Path("/opt/ostrel")
LOG_DIR = Path("/var/log/ostrel")
UNIT = "Varnel.service"
UNIT_DIRS = [Path(d) for d in ("/etc/systemd/system", "/run/systemd/system", "/lib/systemd/system",
                                "/usr/lib/systemd/system")]
WANTS_LINK = Path("/etc/systemd/system/multi-user.target.wants") / UNIT
SERVICE_FILES = {
    "opt/ostrel/ostrel",
    "opt/ostrel/log_service.txt",
    "opt/ostrel/error_s.log",
    "opt/ostrel/audit.log",
    "lib/systemd/system/Varnel.service",
    "usr/lib/sysusers.d/ostrel.conf",
    "usr/share/doc/ostrel/changelog.gz",
    "usr/share/doc/ostrel/copyright",
    "usr/share/doc/ostrel/examples/ostrel-prometheus.service",
    "usr/share/doc/ostrel/examples/ostrel-prometheus.timer",
    "usr/share/lintian/overrides/ostrel",
}
CONFIGURATOR_FILES = {
    "opt/ostrel/Conf_ostrel",
    "usr/share/applications/ostrel-configurator.desktop",
    "usr/share/polkit-1/actions/org.ostrel.configurator.policy",
    "usr/share/doc/ostrel-configurator/changelog.gz",
    "usr/share/doc/ostrel-configurator/copyright",
    "usr/share/lintian/overrides/ostrel-configurator",
}
POLKIT_DTD = "/usr/share/polkit-1/policyconfig-1.dtd"


def run(*command: str, timeout: int = 120, check_rc: bool = True) -> subprocess.CompletedProcess:
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                            text=True, env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    if check_rc and result.returncode != 0:
        raise Failure(f"{' '.join(command)} failed with {result.returncode}:\n{result.stdout}")
    return result


def control(deb: Path) -> dict[str, str]:
    fields = {}
    for line in run("dpkg-deb", "-f", str(deb)).stdout.splitlines():
        match = re.match(r"([A-Za-z-]+): (.*)", line)
        if match:
            fields[match[1]] = match[2]
    return fields


def depends(fields: dict[str, str]) -> list[str]:
    return [d.strip() for d in fields.get("Depends", "").split(",") if d.strip()]


def extract(deb: Path, into: Path) -> set[str]:
    run("dpkg-deb", "-x", str(deb), str(into))
    return {str(p.relative_to(into)) for p in into.rglob("*") if p.is_symlink() or p.is_file()}


def lists_opt_itself(deb: Path) -> bool:
    """Whether the package's data names the folder /opt, which would make dpkg
    try to remove /opt at a purge."""
    return any(line.split()[-1] in ("./opt/", "./opt")
               for line in run("dpkg-deb", "-c", str(deb)).stdout.splitlines() if line.strip())


def is_stripped(binary: Path) -> bool:
    return ".symtab" not in run("readelf", "-S", "-W", str(binary)).stdout


def desktop_value(text: str, key: str) -> str | None:
    match = re.search(rf"^{re.escape(key)}=(.*)$", text, re.M)
    return match[1] if match else None


def package_state(name: str) -> str:
    """dpkg's state of a package: "installed", "config-files", ... or "" when unknown."""
    result = run("dpkg-query", "-W", "-f=${db:Status-Status}", name, check_rc=False)
    return result.stdout.strip() if result.returncode == 0 else ""


def user_exists(name: str) -> bool:
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


class DebPackageTest:
    def __init__(self, build_dir: Path, dist: Path, work: Path):
        self.build_dir = build_dir
        self.work = work
        cache = (build_dir / "CMakeCache.txt").read_text()
        self.version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M)[1]
        self.service_deb = dist / f"ostrel_{self.version}_amd64.deb"
        self.configurator_deb = dist / f"ostrel-configurator_{self.version}_amd64.deb"
        self.unit_helper = build_dir / "packaging" / "debian" / "ostrel_unit_text"

    # --- the files themselves -------------------------------------------

    def service_package(self):
        check(self.service_deb.exists(), f"{self.service_deb.name} is there")
        fields = control(self.service_deb)
        check(fields.get("Package") == "ostrel" and fields.get("Version") == self.version,
              f"it is ostrel {self.version}, the version of the build", fields)
        deps = depends(fields)
        for wanted in ("adduser", "init-system-helpers"):
            check(any(d.startswith(wanted) for d in deps), f"ostrel depends on {wanted}", deps)
        check(any(d.startswith("libc6 ") for d in deps) and any(d.startswith("libstdc++6 ") for d in deps),
              "the libraries the service links come from the shared-library dependencies", deps)
        check(not any("qt" in d.lower() for d in deps), "the service package needs no Qt", deps)

        check(not lists_opt_itself(self.service_deb), "the service package does not own /opt")
        check("mkdir -m 0755 /opt" in run("dpkg-deb", "-I", str(self.service_deb), "preinst").stdout,
              "its preinst makes /opt where there is none")

        root = self.work / "service"
        files = extract(self.service_deb, root)
        check(files == SERVICE_FILES, "the service package holds its program, unit, log links and documents",
              sorted(files ^ SERVICE_FILES))
        check(not any(f.endswith("cnf_port.cfg") for f in files), "and no table")
        check(is_stripped(root / "opt/ostrel/ostrel"), "the program is stripped")
        for log in ("log_service.txt", "error_s.log", "audit.log"):
            link = root / "opt/ostrel" / log
            check(link.is_symlink() and os.readlink(link) == str(LOG_DIR / log),
                  f"{log} beside the program is a link into {LOG_DIR}")

        packaged_unit = (root / "lib/systemd/system" / UNIT).read_text()
        installed_unit = run(str(self.unit_helper), str(PROGRAM_DIR / "ostrel")).stdout
        check(packaged_unit == installed_unit,
              "the packaged unit is the text that `ostrel /install` writes for /opt/ostrel/ostrel",
              f"packaged:\n{packaged_unit}\n/install:\n{installed_unit}")
        check('ExecStart="/opt/ostrel/ostrel"\n' in packaged_unit, "the unit starts /opt/ostrel/ostrel",
              packaged_unit)

        sysusers = (root / "usr/lib/sysusers.d/ostrel.conf").read_text()
        check(sysusers == (SOURCE_DIR / "service/host/linux/ostrel.sysusers.conf").read_text(),
              "the package's sysusers entry is the one /install uses")

        changelog = run("gzip", "-dc", str(root / "usr/share/doc/ostrel/changelog.gz")).stdout
        check(changelog.startswith(f"ostrel ({self.version}) "), "the changelog starts with this version",
              changelog[:200])

        scripts = self.work / "service-control"
        run("dpkg-deb", "-e", str(self.service_deb), str(scripts))
        for name in ("postinst", "prerm", "postrm"):
            path = scripts / name
            check(path.exists() and os.access(path, os.X_OK), f"the maintainer script {name} is there")
        postinst = (scripts / "postinst").read_text()
        check("deb-systemd-helper" in postinst and "deb-systemd-invoke" in postinst and "adduser" in postinst,
              "postinst makes the user and enables and starts the unit through the Debian helpers")

    def configurator_package(self):
        check(self.configurator_deb.exists(), f"{self.configurator_deb.name} is there")
        fields = control(self.configurator_deb)
        check(fields.get("Package") == "ostrel-configurator" and fields.get("Version") == self.version,
              f"it is ostrel-configurator {self.version}", fields)
        deps = depends(fields)
        check(f"ostrel (= {self.version})" in deps, "the configurator depends on ostrel of the same version", deps)
        check(not lists_opt_itself(self.configurator_deb), "the configurator package does not own /opt")
        check("pkexec" in deps, "and on pkexec", deps)
        check(any(d.startswith("libqt6widgets6") for d in deps),
              "and on Qt Widgets, from the shared-library dependencies", deps)

        root = self.work / "configurator"
        files = extract(self.configurator_deb, root)
        check(files == CONFIGURATOR_FILES,
              "the configurator package holds its program, desktop entry, polkit action and documents",
              sorted(files ^ CONFIGURATOR_FILES))
        check(is_stripped(root / "opt/ostrel/Conf_ostrel"), "the configurator is stripped")

        desktop = root / "usr/share/applications/ostrel-configurator.desktop"
        result = run("desktop-file-validate", str(desktop), check_rc=False)
        check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate accepts the entry",
              result.stdout)
        check(desktop_value(desktop.read_text(), "Exec") == "pkexec /opt/ostrel/Conf_ostrel",
              "the entry starts the configurator through pkexec")

        policy = root / "usr/share/polkit-1/actions/org.ostrel.configurator.policy"
        result = run("xmllint", "--noout", "--nonet", "--dtdvalid", POLKIT_DTD, str(policy), check_rc=False)
        check(result.returncode == 0, "xmllint finds the polkit action valid against polkit's DTD", result.stdout)
        text = policy.read_text()
        check('<annotate key="org.freedesktop.policykit.exec.path">/opt/ostrel/Conf_ostrel</annotate>' in text,
              "the action names the configurator's path")
        check('<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' in text,
              "and lets it open its window")
        defaults = re.search(r"<defaults>(.*?)</defaults>", text, re.S)
        answers = re.findall(r"<allow_\w+>(\w+)</allow_\w+>", defaults.group(1) if defaults else "")
        check(len(answers) == 3 and set(answers) == {"auth_admin"},
              "every start asks for an administrator's password, none is kept", text)

    def lintian(self):
        result = run("lintian", "--fail-on", "error", "--display-info", str(self.service_deb),
                     str(self.configurator_deb), timeout=600, check_rc=False)
        print(result.stdout, end="")
        check(result.returncode == 0 and not re.search(r"^E: ", result.stdout, re.M), "lintian reports no error")

    # --- installation on this machine -----------------------------------

    def reasons_to_skip_installing(self) -> list[str]:
        reasons = []
        if os.geteuid() != 0:
            reasons.append("not root")
        for name in ("ostrel", "ostrel-configurator"):
            if package_state(name) not in ("", "not-installed"):
                reasons.append(f"the package {name} is on this machine ({package_state(name)})")
        for directory in UNIT_DIRS:
            if (directory / UNIT).exists() or (directory / UNIT).is_symlink():
                reasons.append(f"{directory / UNIT} exists")
        for path in (PROGRAM_DIR, LOG_DIR):
            if path.exists():
                reasons.append(f"{path} exists")
        return reasons

    def install_remove_purge(self):
        reasons = self.reasons_to_skip_installing()
        if reasons:
            print(f"skip - installing the packages: {'; '.join(reasons)}", flush=True)
            return
        user_was_there = user_exists("ostrel")
        try:
            self.install()
            self.packaged_service_relays()
            self.remove_keeps_table_and_logs()
            self.purge()
        finally:
            self.put_back(user_was_there)

    def install(self):
        run("dpkg", "-i", str(self.service_deb), timeout=300)
        check(package_state("ostrel") == "installed",
              "ostrel installs" + ("" if Path("/run/systemd/system").is_dir() else " without a running systemd"))
        user = pwd.getpwnam("ostrel")
        check(user.pw_uid < 1000 and user.pw_shell in ("/usr/sbin/nologin", "/bin/false"),
              "it creates the system user ostrel, without a login", user)
        check(grp.getgrgid(user.pw_gid).gr_name == "ostrel", "with a group of its own")
        stat = LOG_DIR.stat()
        check(LOG_DIR.is_dir() and stat.st_uid == user.pw_uid, f"{LOG_DIR} exists and belongs to ostrel")
        check(WANTS_LINK.is_symlink() and os.readlink(WANTS_LINK) == f"/lib/systemd/system/{UNIT}",
              "the unit is enabled for multi-user.target", WANTS_LINK)
        check(not (PROGRAM_DIR / "cnf_port.cfg").exists(), "no table comes with the package")
        if Path("/run/systemd/system").is_dir():
            active = run("systemctl", "is-active", UNIT, check_rc=False).stdout.strip()
            check(active == "active", "systemd runs here, and the service was started", active)

        run("dpkg", "-i", str(self.configurator_deb), timeout=300)
        check(package_state("ostrel-configurator") == "installed", "ostrel-configurator installs beside it")
        check(os.access(PROGRAM_DIR / "Conf_ostrel", os.X_OK), "the configurator sits beside the service")
        refused = run("dpkg", "-r", "ostrel", check_rc=False)
        check(refused.returncode != 0 and package_state("ostrel") == "installed",
              "ostrel cannot be removed while the configurator needs it", refused.stdout)

    def packaged_service_relays(self):
        """The installed program, started by hand as its user: it reads the
        table beside it and writes its log through the link into /var/log."""
        device_port, server_port = free_ports(2)
        table = f"{device_port};0;2;{server_port};packaged;\n".encode()
        (PROGRAM_DIR / "cnf_port.cfg").write_bytes(table)
        self.table = table
        process = subprocess.Popen(["setpriv", "--reuid=ostrel", "--regid=ostrel", "--init-groups",
                                    str(PROGRAM_DIR / "ostrel")], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            log = LOG_DIR / "log_service.txt"
            check(wait_until(lambda: log.exists() and b"ServiceExecute" in log.read_bytes(), 20),
                  f"the packaged service, run as ostrel, logs into {log}")
            with socket.create_connection(("127.0.0.1", device_port), timeout=5) as device, \
                    socket.create_connection(("127.0.0.1", server_port), timeout=5) as server:
                payload = bytes(range(256))
                received = b""
                deadline = time.monotonic() + 10
                # Until the service has taken the server's connection, it drops what it relays.
                while payload not in received and time.monotonic() < deadline:
                    device.sendall(payload)
                    received += fd_reading.read_exactly(server.fileno(), len(payload), 0.5)
                check(payload in received, "and relays between the ports of its table")
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def remove_keeps_table_and_logs(self):
        run("dpkg", "-r", "ostrel-configurator", "ostrel", timeout=300)
        states = package_state("ostrel"), package_state("ostrel-configurator")
        # ostrel keeps what its purge deletes; the configurator leaves nothing.
        check(states[0] == "config-files" and states[1] in ("", "not-installed"), "both packages are removed",
              states)
        for gone in ("ostrel", "Conf_ostrel", "log_service.txt", "error_s.log", "audit.log"):
            check(not (PROGRAM_DIR / gone).exists() and not (PROGRAM_DIR / gone).is_symlink(),
                  f"{PROGRAM_DIR / gone} is gone")
        check(not Path(f"/lib/systemd/system/{UNIT}").exists(), "the unit is gone")
        mask = Path("/etc/systemd/system") / UNIT
        check(mask.is_symlink() and os.readlink(mask) == "/dev/null",
              "and masked until purge, as the Debian helpers leave a removed unit")
        check((PROGRAM_DIR / "cnf_port.cfg").read_bytes() == self.table, "removal keeps the table unchanged")
        check(b"ServiceExecute" in (LOG_DIR / "log_service.txt").read_bytes(), "and the logs")
        check(user_exists("ostrel"), "and the user")

        run("dpkg", "-i", str(self.service_deb), timeout=300)
        check((PROGRAM_DIR / "cnf_port.cfg").read_bytes() == self.table, "installing again finds the table")
        check(WANTS_LINK.is_symlink(), "and enables the unit again")

    def purge(self):
        run("dpkg", "-P", "ostrel", "ostrel-configurator", timeout=300)
        check(package_state("ostrel") in ("", "not-installed"), "purge removes ostrel completely")
        check(not (PROGRAM_DIR / "cnf_port.cfg").exists(), "purge removes the table")
        check(not LOG_DIR.exists(), "and the logs")
        check(not PROGRAM_DIR.exists(), f"and {PROGRAM_DIR}, now empty")
        check(not WANTS_LINK.is_symlink(), "and the unit's enablement")
        check(not any((d / UNIT).exists() or (d / UNIT).is_symlink() for d in UNIT_DIRS),
              "no Varnel unit (nor its mask) is left")
        check(user_exists("ostrel"), "purge keeps the user")
        check(Path("/opt").is_dir(), "and /opt, which is not the packages' own")

    def put_back(self, user_was_there: bool):
        """Removes what the test installed, should a check have stopped it
        half-way, and the user it made."""
        for name in ("ostrel-configurator", "ostrel"):
            if package_state(name) not in ("", "not-installed"):
                run("dpkg", "-P", name, timeout=300, check_rc=False)
        shutil.rmtree(PROGRAM_DIR, ignore_errors=True)
        shutil.rmtree(LOG_DIR, ignore_errors=True)
        if not user_was_there and user_exists("ostrel"):
            run("userdel", "ostrel", check_rc=False)
            try:
                grp.getgrnam("ostrel")
                run("groupdel", "ostrel", check_rc=False)
            except KeyError:
                pass


def main() -> int:
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} BUILD_DIR DIST_DIR", file=sys.stderr)
        return 2
    work = Path(tempfile.mkdtemp(prefix="ostrel-deb-"))
    try:
        test = DebPackageTest(Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), work)
        test.service_package()
        test.configurator_package()
        test.lintian()
        test.install_remove_purge()
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"not ok - {e}", flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("all Debian package checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
