"""No tracked file holds what an unfinished merge leaves: a line that opens
(`<<<<<<< `) or closes (`>>>>>>> `) a conflict, or a bare `=======` between
the two. Files with a NUL byte are data and are not read as text.

Usage: conflict_markers_test.py SOURCE_DIR"""
import os
import subprocess
import sys
import unittest

OPEN, CLOSE, MIDDLE = b"<<<<<<< ", b">>>>>>> ", b"======="


def markers(data: bytes) -> list[int]:
    """The 1-based numbers of the lines that are conflict markers."""
    if b"\0" in data:
        return []
    found, opened = [], None
    for number, line in enumerate(data.split(b"\n"), 1):
        line = line.rstrip(b"\r")
        if line.startswith(OPEN):
            found.append(number)
            opened = number
        elif line.startswith(CLOSE):
            found.append(number)
            opened = None
        elif line == MIDDLE and opened is not None:
            found.append(number)
    return found


def tracked_files(root: str) -> list[str]:
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
    return [name.decode() for name in listed.split(b"\0") if name]


class TheMarkerRule(unittest.TestCase):
    def test_cases(self):
        cases = [
            (b"a\n<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> main\nb\n", [2, 4, 6]),
            (b"<<<<<<< HEAD\r\nx\r\n=======\r\ny\r\n>>>>>>> main\r\n", [1, 3, 5]),
            # A Markdown heading underline is not a marker.
            (b"Title\n=======\n", []),
            (b"=======\n>>>>>>> other\n", [2]),
            (b"<<<<<<<no space\n>>>>>>>\n", []),
            (b"x <<<<<<< HEAD\n", []),
            (b"<<<<<<< HEAD\0binary\n", []),
            (b"", []),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(markers(data), expected)


class TheTree(unittest.TestCase):
    def test_no_tracked_file_holds_a_marker(self):
        root = sys.argv[1]
        names = tracked_files(root)
        self.assertTrue(names, "git lists no file")
        problems = []
        for name in names:
            path = os.path.join(root, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                problems += [f"{name}:{n}" for n in markers(f.read())]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
