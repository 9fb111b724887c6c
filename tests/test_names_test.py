"""Every test that ctest lists has a name that stays the same from build to
build and that ctest's regular expressions can select: [A-Za-z0-9_] between
the separators, and a parameter printed by its case's PrintTo as a name of the
same letters, never as a dump of its bytes. No two tests share a name.

Usage: test_names_test.py CTEST BUILD_DIR"""
import re
import subprocess
import sys
import unittest

LISTED = re.compile(r"^\s*Test\s+#\d+: (.*)$")
NAME = re.compile(r"^[A-Za-z0-9_]+(?:[/.][A-Za-z0-9_]+)*(?:  # GetParam\(\) = [A-Za-z0-9_]+)?$")


def listed_names(ctest_output):
    return [m.group(1).rstrip() for m in map(LISTED.match, ctest_output.splitlines()) if m]


def bad_names(names):
    problems = [f"not a stable name: {name}" for name in names if not NAME.match(name)]
    seen = set()
    for name in names:
        if name in seen:
            problems.append(f"listed twice: {name}")
        seen.add(name)
    return problems


class TheBuildsTests(unittest.TestCase):
    def test_have_stable_distinct_names(self):
        output = subprocess.run([CTEST, "-N", "--test-dir", BUILD_DIR], capture_output=True, text=True,
                                timeout=120, check=True).stdout
        names = listed_names(output)
        self.assertIn("test_names", names, "ctest listed nothing of this build:\n" + output)
        problems = bad_names(names)
        self.assertEqual(problems, [], "\n".join(problems))


class TheCheck(unittest.TestCase):
    def test_refuses_byte_dumps_odd_letters_and_repeats(self):
        output = "\n".join([
            "Test project /somewhere/build",
            "  Test   #1: Suite.Plain",
            "  Test   #2: Cases/Suite.Param/0  # GetParam() = RootOnly",
            "  Test   #3: Cases/Suite.Param/1  # GetParam() = 48-byte object <8E-E8 22-19>",
            "  Test   #4: Folders/Suite.Param/2  # GetParam() = \"etc/systemd/system\"",
            "  Test   #5: Suite.Plain",
            "  Test  #10: Signals/Suite.Stop/Term  # GetParam() = 15",
            "  Test  #11: doc_links",
            "  Test  #12: Suite.With space",
            "",
            "Total Tests: 8",
        ])
        self.assertEqual(bad_names(listed_names(output)), [
            "not a stable name: Cases/Suite.Param/1  # GetParam() = 48-byte object <8E-E8 22-19>",
            "not a stable name: Folders/Suite.Param/2  # GetParam() = \"etc/systemd/system\"",
            "not a stable name: Suite.With space",
            "listed twice: Suite.Plain",
        ])


if __name__ == "__main__":
    CTEST, BUILD_DIR = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
