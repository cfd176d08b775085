"""The installed program's answers on the command line: --help and --version
as its only argument, "--" ending the options, and a start where no display lets it in, each with what
it prints and the status it ends with."""

import os
import secrets
import select
import shutil
import signal
import subprocess
import tempfile
import unittest

from installation import installed

SONETTA = installed("bin/sonetta")
VERSION = os.environ["SONETTA_VERSION"]


def run(*arguments, env_changes=None, unset=("DISPLAY", "WAYLAND_DISPLAY")):
    env = dict(os.environ)
    for name in unset:
        env.pop(name, None)
    env.pop("QT_QPA_PLATFORM", None)
    env.update(env_changes or {})
    return subprocess.run([SONETTA, *arguments], env=env, capture_output=True, text=True,
                          timeout=30, stdin=subprocess.DEVNULL)


class Options(unittest.TestCase):
    def test_help_and_version_answer_on_standard_output_without_a_display(self):
        help_text = run("--help")
        self.assertEqual((help_text.returncode, help_text.stderr), (0, ""))
        self.assertTrue(help_text.stdout.startswith("Usage: sonetta [FILE]\n"), help_text.stdout)
        for option in ("--help", "--version", "sonetta -- --help"):
            self.assertIn(option, help_text.stdout)
        version = run("--version")
        self.assertEqual((version.returncode, version.stdout, version.stderr), (0, f"Sonetta {VERSION}\n", ""))

    def test_an_option_beside_another_argument_is_a_file_name(self):
        # Not the usage: the program goes on to open its window, and finds no display.
        # After "--" even the options themselves name files.
        for arguments in (("--help", "tone.wav"), ("tone.wav", "--version"), ("-h",), ("--HELP",),
                          ("--", "--help"), ("--", "--version"), ("--", "--"), ("--help", "--")):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("cannot open the display", result.stderr)


class NoDisplay(unittest.TestCase):
    def assert_one_line_and_status_1(self, result, *said):
        self.assertEqual(result.returncode, 1, f"status {result.returncode}: {result.stderr}")
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("sonetta: cannot open the display"), lines[0])
        for words in said:
            self.assertIn(words, lines[0])

    def test_without_display_set_or_with_one_that_is_not_there(self):
        cases = (
            ({}, ["DISPLAY is not set"]),
            ({"DISPLAY": ":9731"}, [":9731", "no X server answers"]),
            ({"DISPLAY": "not a display"}, ["DISPLAY is not a display name"]),
            ({"DISPLAY": ":9731", "QT_QPA_PLATFORM": "xcb"}, [":9731"]),
            # A Wayland session without XWayland: the program still asks for X11.
            ({"WAYLAND_DISPLAY": "wayland-9731"}, ["DISPLAY is not set"]),
        )
        for changes, said in cases:
            with self.subTest(env=changes):
                self.assert_one_line_and_status_1(run("tone.wav", env_changes=changes), *said)

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xauth"), "Xvfb and xauth are not installed")
    def test_a_server_that_refuses_the_connection(self):
        # An X server that lets in only those who show its cookie; the program has none.
        with tempfile.TemporaryDirectory() as folder:
            cookies = os.path.join(folder, "server-cookies")
            subprocess.run(["xauth", "-f", cookies, "add", ":0", ".", secrets.token_hex(16)],
                           check=True, capture_output=True, timeout=30)
            r, w = os.pipe()
            server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-auth", cookies, "-nolisten", "tcp"],
                                      pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            try:
                number = self.read_display(r)
                empty = os.path.join(folder, "no-cookies")
                open(empty, "w").close()
                result = run("tone.wav", env_changes={"DISPLAY": f":{number}", "XAUTHORITY": empty})
                self.assert_one_line_and_status_1(result, f":{number}", "refused", "Authorization required")
            finally:
                os.close(r)
                server.send_signal(signal.SIGTERM)
                try:
                    server.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait(timeout=10)

    def read_display(self, r):
        text = b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 15)
            self.assertTrue(ready, "Xvfb did not report its display within 15 s")
            chunk = os.read(r, 64)
            self.assertTrue(chunk, "Xvfb ended without reporting a display")
            text += chunk
        return text.decode().strip()


if __name__ == "__main__":
    unittest.main()
