#!/usr/bin/env python3
"""The example units that the Debian package brings for node_exporter's
textfile collector: systemd reads them without a word of complaint, and the
service is confined as tightly as the service it watches.

    tests/packaging/example_units_test.py EXAMPLES_DIR"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from script_checks import Failure, check  # noqa: E402

UNITS = ["ostrel-prometheus.service", "ostrel-prometheus.timer"]
MAX_EXPOSURE = 2.0


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    examples = Path(sys.argv[1])
    try:
        with tempfile.TemporaryDirectory(prefix="ostrel-units-") as temp:
            # verify takes a unit's name from its file and looks for the units
            # it names beside it; only these two are there.
            for unit in UNITS:
                (Path(temp) / unit).write_bytes((examples / unit).read_bytes())
            paths = [str(Path(temp) / unit) for unit in UNITS]
            # It exits 0 on a directive it ignores, so its words count too.
            result = subprocess.run(["systemd-analyze", "verify", "--man=no", *paths], capture_output=True,
                                    text=True, timeout=120)
            said = result.stdout + result.stderr
            check(result.returncode == 0 and not said.strip(), "systemd-analyze verify takes both units", said)
            result = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager", paths[0]],
                                    capture_output=True, text=True, timeout=120)
            exposure = re.search(r"Overall exposure level for \S+: (\d+\.\d)", result.stdout)
            check(exposure is not None and float(exposure[1]) <= MAX_EXPOSURE,
                  f"the service's exposure is at most {MAX_EXPOSURE}", result.stdout + result.stderr)
            timer = (examples / UNITS[1]).read_text()
            check(re.search(r"^OnUnitActiveSec=15s$", timer, re.M) and re.search(r"^AccuracySec=1s$", timer, re.M),
                  "the timer starts the service every 15 s, to the second")
    except Failure as failure:
        print(f"not ok - {failure}", flush=True)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
