"""Every relative link and image in the project's Markdown pages points to a
file that exists, and every #anchor to a heading of that page, so that the
pages can be split and moved without leaving dead links behind.

Usage: doc_links_test.py SOURCE_DIR"""
import os
import re
import sys
import tempfile
import unittest

SKIPPED_DIRS = {".git", "node_modules"}
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def markdown_files(root):
    for folder, dirs, files in os.walk(root):
        # Build trees hold copies and generated pages, not the project's own.
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(text):
    """The lines outside fenced and indented code blocks."""
    in_fence = False
    for line in text.splitlines():
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence or line.startswith("    ") or line.startswith("\t"):
            continue
        yield line


def anchors(path):
    """The anchors a Markdown renderer gives the page's headings: lower case,
    punctuation dropped, blanks as hyphens, repeats numbered."""
    seen = {}
    result = set()
    with open(path, encoding="utf-8") as f:
        for line in prose_lines(f.read()):
            m = HEADING.match(line)
            if not m:
                continue
            slug = re.sub(r"[^\w\- ]", "", m.group(2).lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def broken_links(root):
    problems = []
    for page in sorted(markdown_files(root)):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for line in prose_lines(text):
            # Code spans may show link syntax without being links.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue  # an address on the web or mailto:
                file_part, _, anchor = target.partition("#")
                where = os.path.relpath(page, root)
                dest = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
                if not os.path.exists(dest):
                    problems.append(f"{where}: {target}: no such file")
                elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
                    problems.append(f"{where}: {target}: no such heading")
    return problems


class TheProjectsPages(unittest.TestCase):
    def test_every_link_resolves(self):
        problems = broken_links(SOURCE_DIR)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_pages_readers_are_sent_to_exist(self):
        # A checker that found no page would pass an empty tree.
        pages = {os.path.relpath(p, SOURCE_DIR) for p in markdown_files(SOURCE_DIR)}
        for page in ["README.md", "docs/operating.md", "docs/configurator.md",
                     "docs/development.md", "docs/testing.md", "bench/README.md"]:
            self.assertIn(page, pages)


class TheChecker(unittest.TestCase):
    def test_reports_dead_files_and_headings_only(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            os.makedirs(os.path.join(root, "build", "docs"))
            with open(os.path.join(root, "docs", "a.md"), "w", encoding="utf-8") as f:
                f.write("# Page A\n\n## The table `cnf_port.cfg`\n\n## Windows\n\n### Windows\n")
            with open(os.path.join(root, "build", "docs", "copy.md"), "w", encoding="utf-8") as f:
                f.write("[gone](nowhere.md)\n")
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
                f.write("\n".join([
                    "[fine](docs/a.md#the-table-cnf_portcfg) [second](docs/a.md#windows-1)",
                    "[web](https://example.org/x) `[code](nowhere.md)`",
                    "    [indented code](nowhere.md)",
                    "```",
                    "[fenced](nowhere.md)",
                    "```",
                    "[dead file](docs/b.md) ![dead image](docs/a.png)",
                    "[dead heading](docs/a.md#page-b) [third](docs/a.md#windows-2)",
                    "[own heading](#nothing)",
                ]) + "\n")
            self.assertEqual(broken_links(root), [
                "README.md: docs/b.md: no such file",
                "README.md: docs/a.png: no such file",
                "README.md: docs/a.md#page-b: no such heading",
                "README.md: docs/a.md#windows-2: no such heading",
                "README.md: #nothing: no such heading",
            ])


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
