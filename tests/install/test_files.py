"""The files `cmake --install` puts under DESTDIR: exactly the expected ones,
with the right modes, and each of them usable by the tool that reads it."""

import filecmp
import gzip
import os
import shutil
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ET

from installation import DESTDIR, EXPECTED_FILES, PREFIX, ROOT, SOURCE_DIR, WAVE_TYPES, installed

VERSION = os.environ["SONETTA_VERSION"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class InstalledFiles(unittest.TestCase):
    def test_exactly_the_expected_files_with_their_modes(self):
        found = {}
        for folder, _, files in os.walk(DESTDIR):
            for name in files:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, ROOT)] = os.stat(path).st_mode & 0o7777
        self.assertEqual({k: oct(v) for k, v in found.items()},
                         {k: oct(v) for k, v in EXPECTED_FILES.items()},
                         f"files under {DESTDIR}{PREFIX}")

    def test_program_is_a_stripped_hardened_executable(self):
        with open(installed("bin/sonetta"), "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        sections = subprocess.run(["readelf", "-SW", installed("bin/sonetta")], capture_output=True,
                                  text=True, timeout=30, check=True).stdout
        for section in (".symtab", ".debug_info", ".comment"):
            with self.subTest(section=section):
                self.assertNotIn(section, sections)
        # Position-independent, its relocations bound at start and then read-only.
        header = subprocess.run(["readelf", "-hdlW", installed("bin/sonetta")], capture_output=True,
                                text=True, timeout=30, check=True).stdout
        self.assertRegex(header, r"Type:\s+DYN")
        self.assertRegex(header, r"\(FLAGS\).*\bBIND_NOW\b")
        self.assertRegex(header, r"\(FLAGS_1\).*\bPIE\b")
        self.assertIn("GNU_RELRO", header)

    def test_desktop_entry_validates(self):
        result = subprocess.run(["desktop-file-validate", installed("share/applications/sonetta.desktop")],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Hints are not failures, but the entry should give none either.
        self.assertEqual(result.stdout + result.stderr, "")

    def test_theme_icons_have_their_folders_sizes(self):
        for size in (48, 32):
            with self.subTest(size=size):
                path = installed(f"share/icons/hicolor/{size}x{size}/apps/sonetta.png")
                self.assertEqual(png_size(path), (size, size))

    def test_scalable_icon_is_square_svg(self):
        root = ET.parse(installed("share/icons/hicolor/scalable/apps/sonetta.svg")).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        x, y, w, h = (float(v) for v in root.get("viewBox").split())
        self.assertEqual(w, h)

    @unittest.skipUnless(shutil.which("appstreamcli"), "appstreamcli is not installed")
    def test_appstream_description_validates(self):
        path = installed("share/metainfo/org.example.sonetta.metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", path],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Not even a pedantic remark: the summary line is all it prints.
        self.assertEqual(result.stdout.strip().splitlines(), ["\u2714 Validation was successful."])
        # It describes this program as installed: its entry, its types, this version.
        root = ET.parse(path).getroot()
        self.assertEqual(root.findtext("launchable"), "sonetta.desktop")
        self.assertEqual([m.text for m in root.iter("mediatype")], WAVE_TYPES)
        self.assertEqual(root.find("releases/release").get("version"), VERSION)
        # Its licences: the program's, and one the metadata may be shared under.
        self.assertEqual(root.findtext("project_license"), "MIT")
        self.assertIn(root.findtext("metadata_license"), ("MIT", "CC0-1.0", "FSFAP"))

    def test_changelog_names_this_version_first(self):
        with gzip.open(installed("share/doc/sonetta/changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertTrue(first.startswith(f"sonetta ({VERSION}) "), first)

    def test_copyright_is_machine_readable_and_carries_the_licence_text(self):
        with open(installed("share/doc/sonetta/copyright")) as f:
            paragraphs = [self.fields(p) for p in f.read().strip().split("\n\n")]
        header, files, licence = paragraphs
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "Sonetta")
        self.assertEqual((files["Files"], files["Copyright"], files["License"]),
                         ("*", "2026 The Sonetta developers", "MIT"))
        # The stand-alone licence paragraph: its name, then the text of LICENSE
        # from the permission notice on, in DEP-5's continuation form.
        name, *text = licence["License"].split("\n")
        self.assertEqual(name, "MIT")
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            source = f.read()
        self.assertIn("Copyright (c) 2026 The Sonetta developers\n", source)
        notice = source[source.index("Permission is hereby granted"):].rstrip("\n")
        self.assertEqual("\n".join("" if line == "." else line for line in text), notice)

    @staticmethod
    def fields(paragraph):
        """One DEP-5 paragraph: each field's value, continuation lines joined by
        newlines with their one leading space taken off."""
        fields = {}
        for line in paragraph.split("\n"):
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        return fields

    def test_readme_names_the_licence(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("\n## Licence\n"):]
        self.assertIn("MIT", section)
        self.assertIn("LICENSE", section)

    def test_readme_is_the_projects(self):
        self.assertTrue(filecmp.cmp(installed("share/doc/sonetta/README.md"),
                                    os.path.join(SOURCE_DIR, "README.md"), shallow=False))


@unittest.skipUnless(shutil.which("groff"), "groff is not installed")
class ManualPage(unittest.TestCase):
    def render(self, *options):
        with gzip.open(installed("share/man/man1/sonetta.1.gz"), "rt") as f:
            page = f.read()
        return subprocess.run(["groff", "-man", "-Tutf8", "-ww", *options], input=page,
                              capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, LANG="C.UTF-8"))

    def test_renders_without_warnings(self):
        result = self.render("-z")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")

    def test_has_the_sections_a_reader_looks_for(self):
        # Plain text: no bold by overstriking, no underlines, no colours.
        text = self.render("-P-cbou").stdout
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS"):
            with self.subTest(heading=heading):
                self.assertRegex(text, rf"(?m)^{heading}$")
        self.assertRegex(text, r"sonetta \[--\] \[FILE\]")
        self.assertIn("SONETTA.INI", text)

    def test_carries_the_projects_version_and_the_options(self):
        text = self.render("-P-cbou").stdout
        self.assertIn(f"Sonetta {VERSION}", text)
        self.assertNotIn("@", text)
        for words in ("--help", "--version", "sonetta -- --help", "status 1"):
            with self.subTest(words=words):
                self.assertIn(words, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
