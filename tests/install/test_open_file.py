"""Opening a waveform file on the desktop starts the installed Sonetta playing
it: `gio open` (as file managers do) and `xdg-open` (as a terminal user does)
on the desktop suite's rig, with the staged installation registered as the
package registers it. The player is ended by its Exit button."""

import os
import subprocess
import sys
import tempfile
import unittest

from installation import registered_copy, session_environment
import playing

TONE_HZ = 660

rig, why_not = playing.load_rig()


class OpenFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = rig.Rig().start()

    @classmethod
    def tearDownClass(cls):
        cls.desk.stop()

    def open_and_watch(self, launcher):
        with tempfile.TemporaryDirectory() as tmp:
            root = registered_copy(tmp)
            home = os.path.join(tmp, "home")
            env = session_environment(home, root, base=self.desk.env)
            # A space in the name, so that the file must arrive as one argument.
            wav = os.path.join(tmp, "some tone.wav")
            playing.write_tone(wav, TONE_HZ, 8.0)

            opener = subprocess.Popen([*launcher, wav], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                try:
                    stream = rig.wait_until(lambda: playing.stream_of(env, "sonetta"), 20,
                                            what=f"a sound stream from sonetta after {' '.join(launcher)}")
                except TimeoutError as e:
                    opener.kill()
                    raise AssertionError(f"{e}; {' '.join(launcher)} said: {opener.communicate()[0]}")
                pid = int(stream["application.process.id"])
                try:
                    self.watch(env, root, wav, pid)
                finally:
                    rig.end_processes([pid])
                # xdg-open waits for the program and fails when the program does.
                output, _ = opener.communicate(timeout=10)
                self.assertEqual(opener.returncode, 0, output)
                # The program's output reaches the launcher's: in a sanitizer
                # build, a report there is a failure whoever saw the exit status.
                self.assertIsNone(rig.sanitizer_report(output), output)
            finally:
                if opener.poll() is None:
                    opener.kill()
                opener.communicate()

    def watch(self, env, root, wav, pid):
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), os.path.join(root, "bin/sonetta"))
        self.assertEqual(playing.command_line(pid)[1:], [wav])

        frequency, level = playing.monitor_tone(env, rig.SINK)
        self.assertGreater(level, 0.05, "the sink's monitor is silent")
        self.assertAlmostEqual(frequency, TONE_HZ, delta=TONE_HZ * 0.03)

        window = rig.wait_until(lambda: playing.strip_window(env, pid), 10, what="the strip's window")
        playing.click_exit(env, window)
        status = playing.wait_for_end(pid, 10)
        if status is not None:
            self.assertEqual(status, 0)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "SONETTA.INI")) as f:
            self.assertIn("[Other]", f.read())

    def test_gio_open(self):
        self.open_and_watch(["gio", "open"])

    def test_xdg_open(self):
        self.open_and_watch(["xdg-open"])


if __name__ == "__main__":
    if rig is None:
        print(f"skipped: {why_not}")
        sys.exit(playing.SKIP)
    unittest.main(verbosity=2)
