#!/usr/bin/env python3
"""Rewrites a .deb so that its data no longer lists the folder ./opt/ itself.

CPack writes an entry for every parent folder of what it installs. For /opt
that makes the package an owner of /opt, so dpkg tries to remove /opt when
the package is purged. The folders below /opt stay ours; the package's
preinst makes /opt on a system that has none.

    leave_opt_unowned.py PACKAGE.deb
"""
import io
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

SHARED_FOLDER = "./opt"


def rewritten_data(member: Path) -> bytes:
    compression = {".gz": "gz", ".xz": "xz", ".bz2": "bz2", ".tar": ""}[member.suffix]
    out = io.BytesIO()
    with tarfile.open(member, "r:" + compression if compression else "r:") as source, \
            tarfile.open(fileobj=out, mode="w:" + compression if compression else "w:",
                         format=source.format) as target:
        for info in source:
            if info.name.rstrip("/") == SHARED_FOLDER and info.isdir():
                continue
            target.addfile(info, source.extractfile(info) if info.isreg() else None)
    return out.getvalue()


def main() -> int:
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PACKAGE.deb", file=sys.stderr)
        return 2
    deb = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["ar", "x", str(deb)], cwd=work, check=True)
        members = subprocess.run(["ar", "t", str(deb)], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout.split()
        data = next(m for m in members if m.startswith("data.tar"))
        (Path(work) / data).write_bytes(rewritten_data(Path(work) / data))
        rebuilt = Path(work) / deb.name
        # dpkg wants the members in their original order.
        subprocess.run(["ar", "rc", str(rebuilt), *members], cwd=work, check=True)
        rebuilt.replace(deb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
