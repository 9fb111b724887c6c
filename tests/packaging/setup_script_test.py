#!/usr/bin/env python3
"""The Windows setup script gives its folder an access list of its own, by
SID, before any program is written there, and refuses a folder of other
programs first. Wine keeps no access lists on files, so the line that sets
them is checked here, in the script itself.

    tests/packaging/setup_script_test.py packaging/windows/ostrel.nsi"""

import re
import sys
import unittest
from pathlib import Path

SCRIPT = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "packaging/windows/ostrel.nsi"


def function_body(text: str, name: str) -> str:
    match = re.search(rf"^Function {name}\b.*?^FunctionEnd", text, re.M | re.S)
    return match.group(0) if match else ""


def section_body(text: str, name: str) -> str:
    match = re.search(rf'^Section "{name}".*?^SectionEnd', text, re.M | re.S)
    return match.group(0) if match else ""


class SetupScriptTest(unittest.TestCase):
    def setUp(self):
        self.text = SCRIPT.read_text(encoding="utf-8")
        self.icacls = [line for line in self.text.splitlines() if "icacls" in line and not line.lstrip().startswith(";")]

    def test_one_icacls_line_sets_the_rights_by_sid_with_nothing_inherited(self):
        self.assertEqual(len(self.icacls), 1, self.icacls)
        args = self.icacls[0].split()
        self.assertIn('"$INSTDIR"', args)
        self.assertIn("/inheritance:r", args)
        self.assertIn("/grant:r", args)
        grants = args[args.index("/grant:r") + 1:]
        grants[-1] = grants[-1].rstrip("'")
        self.assertEqual(sorted(grants), sorted(["*S-1-5-32-544:(OI)(CI)F", "*S-1-5-18:(OI)(CI)F",
                                                 "*S-1-5-32-545:(OI)(CI)RX"]))

    def test_no_group_goes_by_its_name(self):
        for name in ("Administrators", "Users", "SYSTEM", "Authenticated", "Everyone", "Администраторы"):
            self.assertNotIn(name, self.icacls[0])

    def test_a_failure_ends_the_setup_with_its_exit_code(self):
        body = function_body(self.text, "SetFolderRights")
        self.assertRegex(body, r"icacls.*\n\s*Pop \$0\n\s*\$\{If\} \$0 != 0\n\s*!insertmacro FAIL 10 ")

    def test_the_folder_is_checked_then_its_rights_set_before_anything_is_written(self):
        body = section_body(self.text, "ostrel")
        refuse = body.find("Call RefuseFolderOfOtherPrograms")
        rights = body.find("Call SetFolderRights")
        first_write = min(i for i in (body.find("!insertmacro LOG"), body.find("File "), body.find("SetOutPath"))
                          if i >= 0)
        self.assertTrue(0 <= refuse < rights < first_write, (refuse, rights, first_write))

    def test_a_folder_of_other_programs_is_refused_with_its_exit_code(self):
        body = function_body(self.text, "RefuseFolderOfOtherPrograms")
        self.assertIn('!insertmacro FAIL 9 ', body)
        for pattern in ("*.exe", "*.dll"):
            self.assertIn(f'FIND_FOREIGN_PROGRAM "{pattern}"', body)


if __name__ == "__main__":
    unittest.main()
