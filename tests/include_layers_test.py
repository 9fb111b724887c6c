"""The folders of service/ are layers: a file includes headers of its own
folder, of a folder below it and of common/, never of a folder above it nor
of a sibling on its level. The configurator sees common/ only, which its
build already enforces (service/ is not on its include path).

Usage: include_layers_test.py SOURCE_DIR"""
import pathlib
import re
import sys
import unittest

# Lowest first; folders on one level may not include each other.
LAYERS = [["platform"], ["io"], ["modbus"], ["log"], ["entries"], ["relay", "gateway"], ["control"], ["host"]]
RANK = {folder: rank for rank, level in enumerate(LAYERS) for folder in level}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, service):
    """The top folder under service/ that path lies in, or None."""
    try:
        parts = path.relative_to(service).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else ""


def resolve(name, including, service, common):
    for base in (including.parent, service, common):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def violations(source_dir):
    source = pathlib.Path(source_dir).resolve()
    service, common = source / "service", source / "common"
    problems = []
    for path in sorted(service.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        own = folder_of(path, service)
        if own not in RANK:
            problems.append(f"{path.relative_to(source)}: outside every layer")
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = resolve(name, path, service, common)
            if target is None:
                continue  # generated, or a system header named with quotes
            other = folder_of(target, service)
            if other is None or other == own:
                continue
            if other not in RANK or RANK[other] > RANK[own] or RANK[other] == RANK[own]:
                problems.append(f"{path.relative_to(source)} includes {name}, of {other or 'the root'}")
    return problems


class TheServiceTree(unittest.TestCase):
    def test_includes_only_downwards(self):
        problems = violations(SOURCE_DIR)
        self.assertEqual(problems, [], "\n".join(problems))


class TheCheck(unittest.TestCase):
    def test_refuses_upward_sideways_and_loose_files(self):
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            tree = pathlib.Path(root)
            files = {
                "common/line.h": "",
                "service/io/port.h": '#include "line.h"\n',
                "service/log/text.h": '#include "io/port.h"\n',
                "service/relay/relay.h": '#include "log/text.h"\n#include "gateway/gateway.h"\n',
                "service/gateway/gateway.h": '#include "io/port.h"\n#include "relay/relay.h"\n',
                "service/control/a.h": '#include "b.h"\n',
                "service/control/b.h": '#include "host/c.h"\n',
                "service/host/c.h": "",
                "service/io/bad.cpp": '#include "port.h"\n#include "relay/relay.h"\n',
                "service/loose.h": "",
            }
            for name, text in files.items():
                (tree / name).parent.mkdir(parents=True, exist_ok=True)
                (tree / name).write_text(text, encoding="utf-8")
            self.assertEqual(violations(tree), [
                "service/control/b.h includes host/c.h, of host",
                "service/gateway/gateway.h includes relay/relay.h, of relay",
                "service/io/bad.cpp includes relay/relay.h, of relay",
                "service/loose.h: outside every layer",
                "service/relay/relay.h includes gateway/gateway.h, of gateway",
            ])


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
