"""Save As onto a slow disk (the suite's own FUSE file system, written at
2 MB/s): the progress window shows soon after the copy starts, the strip repaints and the
desktop's media controls answer while the copy runs, Cancel leaves the target
as it was, and a copy left to finish is identical to the source."""

import filecmp
import os
import signal
import subprocess
import time

import desk
from harness import DesktopTest, scenario
from rig import _die_with_parent, run, wait_until
from test_menu import GAP

SLOW_FS = os.environ.get("SONETTA_SLOW_FS", "")
CAPTION = "Saving a copy"


class SlowDisk:
    """The slow file system over a folder of its own, mounted until stop()."""

    def __init__(self, root, write_rate):
        self.backing = os.path.join(root, "backing")
        self.path = os.path.join(root, "slow")
        self.control = os.path.join(root, "control")
        os.makedirs(self.backing)
        os.makedirs(self.path)
        self.set(write_rate=write_rate)
        self.proc = subprocess.Popen([SLOW_FS, self.backing, self.path, self.control],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent)
        wait_until(lambda: os.path.ismount(self.path), 10, 0.02, "the slow disk to mount")

    def set(self, **values):
        with open(self.control + ".new", "w") as f:
            for name, value in values.items():
                f.write(f"{name}={value}\n")
        os.replace(self.control + ".new", self.control)

    def stop(self):
        self.set()
        desk.end_helper(self.proc)


class SaveProgress(DesktopTest):

    def setUp(self):
        super().setUp()
        # As the C++ tests' slow disk does: a user who may not open /dev/fuse
        # cannot mount it either.
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("no /dev/fuse here: the slow disk cannot be mounted")
        if not SLOW_FS:
            self.skipTest("the slow disk was not built (libfuse3-dev is missing)")
        self.disk = SlowDisk(self.dir, write_rate=2_000_000)
        self.addCleanup(self.disk.stop)

    def save_as(self, win, target):
        """Chooses Save As... and types the target; returns when it is confirmed."""
        g = self.x.geometry(win)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        entries = {e.name: e for e in self.popup_menu()}
        self.press(entries["Save As..."])
        field = self.file_dialog().find("File name:", "text")
        self.press(field)
        self.x.key("ctrl+a")
        self.x.type(target)
        self.x.key("Return")
        return time.monotonic()

    def find_progress(self):
        for w in self.top_levels():
            if w.name == CAPTION:
                return w
        return None

    def progress_window(self, timeout=5):
        return wait_until(self.find_progress, timeout, 0.02, "the progress window")

    def progress_closed(self, timeout):
        wait_until(lambda: self.find_progress() is None, timeout, 0.1, "the progress window to close")

    @staticmethod
    def label_texts(window):
        return [n.name or "" for n in window.find_all("label")]

    def x_window(self, caption):
        for win in self.x.windows_of(self.proc.pid):
            if self.x.name(win) == caption:
                return win
        return None

    def media_status(self):
        started = time.monotonic()
        r = run(["playerctl", "-p", "sonetta", "status"], self.program_env(), check=False)
        return r.stdout.strip(), time.monotonic() - started

    def strip_image(self, win):
        g = self.x.geometry(win)
        return self.x.screenshot().region(g["x"], g["y"], g["w"], g["h"])

    @scenario(timeout=150)
    def test_a_slow_copy_shows_its_progress_and_cancel_keeps_the_old_file(self):
        # 12 MB: about six seconds onto the slow disk.
        wav = desk.make_wav(os.path.join(self.dir, "long.wav"), (60, 440), rate=48000)
        old = b"the copy made last week\n"
        with open(os.path.join(self.disk.backing, "copy.wav"), "wb") as f:
            f.write(old)
        target = os.path.join(self.disk.path, "copy.wav")
        self.start(wav, listen=False)
        win = self.main_window()
        self.wait_transport(play=False, stop=True, what="before Save As")

        confirmed = self.save_as(win, target)
        window = self.progress_window()
        shown_after = time.monotonic() - confirmed
        # About half a second after the copy starts on a quiet machine; the bound
        # is the copy's (about six seconds), since a loaded machine may hold the
        # UI thread's timer back. The half second itself is the unit test's.
        self.assertLess(shown_after, 3.0, "the progress window shows while the copy runs")
        wait_until(lambda: any(" of " in t for t in self.label_texts(window)), 3, 0.1,
                   "the bytes copied of the total")
        self.screenshot("progress window")
        self.assertIn("Copying to copy.wav", self.label_texts(window))
        self.assertTrue(window.find("Progress", "progress bar"), "a named progress bar")
        cancel = window.find("Cancel", "push button")
        self.assertTrue(cancel, "a Cancel button")

        # The desktop's media controls answer: the status at once, a command with
        # the strip's "no input" refusal.
        status, took = self.media_status()
        self.assertEqual(status, "Stopped")
        self.assertLess(took, 2.0)
        r = run(["playerctl", "-p", "sonetta", "play"], self.program_env(), check=False)
        self.assertNotEqual(r.returncode, 0, "Play through the media controls while the copy runs")

        # The strip repaints: taken off the screen and put back, it is drawn as it was.
        before = self.strip_image(win)
        run(["xdotool", "windowunmap", str(win)], self.program_env())
        wait_until(lambda: self.strip_image(win) != before, 3, 0.1, "the strip to leave the screen")
        run(["xdotool", "windowmap", str(win)], self.program_env())
        wait_until(lambda: self.strip_image(win) == before, 3, 0.1, "the strip to be painted again")

        self.press(cancel)
        self.progress_closed(10)
        self.assertFalse(self.boxes(), "no box after a cancel")
        with open(os.path.join(self.disk.backing, "copy.wav"), "rb") as f:
            self.assertEqual(f.read(), old, "the old file is as it was")
        # The copy, let go as its window closed, removes its temporary at its next chunk.
        wait_until(lambda: sorted(os.listdir(self.disk.backing)) == ["copy.wav"], 5, 0.1,
                   "no temporary file left")
        self.wait_transport(play=True, stop=False, what="after the cancel")

    @scenario(timeout=150)
    def test_a_signal_during_a_staged_copy_ends_the_program_and_leaves_no_temporary(self):
        # As at log-out (SIGTERM), Ctrl+C (SIGINT), a terminal gone (SIGHUP): the
        # program ends as the window system's close ends it, settings unwritten.
        wav = desk.make_wav(os.path.join(self.dir, "long.wav"), (60, 440), rate=48000)
        old = b"the copy made last week\n"
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                with open(os.path.join(self.disk.backing, "copy.wav"), "wb") as f:
                    f.write(old)
                self.write_settings(show_slider=True, move_mode=False)
                with open(self.settings_path, "rb") as f:
                    settings = f.read()
                self.start(wav, listen=False)
                win = self.main_window()
                self.wait_transport(play=False, stop=True, what="before Save As")
                self.save_as(win, os.path.join(self.disk.path, "copy.wav"))
                window = self.progress_window()
                wait_until(lambda: any(" of " in t and not t.startswith("0 ") for t in self.label_texts(window)),
                           5, 0.1, "some bytes copied")
                self.assertTrue([n for n in os.listdir(self.disk.backing) if n != "copy.wav"],
                                "the copy writes a temporary beside its target")
                sent = time.monotonic()
                os.kill(self.proc.pid, sig)
                self.assertEqual(self.wait_exit(10), 0, f"the exit code after {sig.name}")
                self.assertLess(time.monotonic() - sent, 3.0, "the program ended soon")
                self.assertEqual(sorted(os.listdir(self.disk.backing)), ["copy.wav"], "no temporary file is left")
                with open(os.path.join(self.disk.backing, "copy.wav"), "rb") as f:
                    self.assertEqual(f.read(), old, "the old file is as it was")
                with open(self.settings_path, "rb") as f:
                    self.assertEqual(f.read(), settings, "no settings written")

    @scenario(timeout=150)
    def test_a_slow_copy_left_to_finish_is_identical(self):
        # 6 MB: about three seconds.
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440), rate=48000)
        target = os.path.join(self.disk.path, "finished.wav")
        self.start(wav, listen=False)
        win = self.main_window()
        self.wait_transport(play=False, stop=True, what="before Save As")
        self.save_as(win, target)
        self.progress_window()
        self.progress_closed(20)
        self.assertFalse(self.boxes(), "no box after the copy")
        self.assertTrue(filecmp.cmp(wav, os.path.join(self.disk.backing, "finished.wav"), shallow=False),
                        "the copy differs from the source")
        self.assertEqual(sorted(os.listdir(self.disk.backing)), ["finished.wav"])
        self.wait_transport(play=True, stop=False, what="after Save As")
