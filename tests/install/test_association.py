"""The file association, from a staged installation registered as the package
registers it (update-desktop-database only, no user choice), in a session
with a fresh HOME: both the freedesktop.org tools and GIO, which file managers
use, name Sonetta for waveform files."""

import os
import subprocess
import tempfile
import unittest

from installation import WAVE_TYPES, registered_copy, session_environment
from playing import write_tone


class Association(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = registered_copy(cls.tmp.name)
        cls.env = session_environment(os.path.join(cls.tmp.name, "home"), cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def query(self, *args):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, f"{' '.join(args)}: {result.stderr}")
        return result.stdout.strip()

    def test_registration_lists_every_wave_type(self):
        with open(os.path.join(self.root, "share/applications/mimeinfo.cache")) as f:
            cache = f.read().splitlines()
        for mime in WAVE_TYPES:
            with self.subTest(mime=mime):
                self.assertIn(f"{mime}=sonetta.desktop;", cache)

    def test_xdg_mime_default_for_every_wave_type(self):
        for mime in WAVE_TYPES:
            with self.subTest(mime=mime):
                self.assertEqual(self.query("xdg-mime", "query", "default", mime), "sonetta.desktop")

    def test_a_wave_file_gets_sonetta(self):
        # The way xdg-open goes: the file's type, then that type's default.
        path = os.path.join(self.tmp.name, "short tone.wav")
        write_tone(path, 440, 0.1)
        mime = self.query("xdg-mime", "query", "filetype", path)
        self.assertIn(mime, WAVE_TYPES)
        self.assertEqual(self.query("xdg-mime", "query", "default", mime), "sonetta.desktop")

    def test_gio_default_application(self):
        out = self.query("gio", "mime", "audio/x-wav")
        self.assertRegex(out.splitlines()[0], r"^Default application for .audio/x-wav.: sonetta\.desktop$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
