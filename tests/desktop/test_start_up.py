"""Starting without a file, with a file that is not there, and without a sound
server, and losing the sound server while playing: the boxes the user meets, and
what is left on screen after them."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import desk
from harness import CAPTION, DesktopTest, scenario
from rig import run, wait_until


class StartUp(DesktopTest):

    def only_box(self):
        """The one message box on screen; fails if there are more."""
        box = self.wait_box()
        boxes = self.boxes()
        self.assertEqual(len(boxes), 1, f"boxes on screen: {[(b['caption'], b['texts']) for b in boxes]}")
        return box

    def answer(self, box):
        ok = box["node"].find("OK", "push button")
        self.assertIsNotNone(ok, f"the box has no OK button: {box['buttons']}")
        self.press(ok)
        def closed():
            try:
                return self.proc.poll() is not None or not self.boxes()
            except AssertionError:  # the player ended while we looked
                return True
        wait_until(closed, 5, 0.1, "the box to close")

    def desktop_status(self):
        return run(["playerctl", "-p", "sonetta", "status"], self.program_env(), check=False).stdout.strip()

    def assert_stopped_strip(self):
        win = self.main_window()
        self.wait_transport(play=True, stop=False, what="the strip after the box")
        img = self.screenshot("stopped strip")
        self.assertGreater(self.glyph_dark_pixels("Play", win, img), 10, "Play should show its black picture")
        self.assertEqual(self.glyph_dark_pixels("Stop", win, img), 0, "Stop should show its grey picture")
        return win

    @scenario(timeout=60)
    def test_no_file_open_dialog_cancelled_then_ok_ends_without_a_window(self):
        # The dialog opens in the current folder; it offers waveform files only.
        for name in ("tone.wav", "LOUD.WAV", "notes.txt"):
            open(os.path.join(self.dir, name), "wb").close()
        self.start(watch=True)
        dialog = self.file_dialog()
        filters = [n.name for n in dialog.find_all("combo box")]
        self.assertTrue(any("Windows PCM Waveform" in f for f in filters),
                        f"the open dialog's filter; combo boxes read {filters}")
        def listed():
            names = {n.name for n in self.file_dialog().find_all(pred=lambda n: n.role in ("list item", "table cell"))}
            return names if "tone.wav" in names else None
        names = wait_until(listed, 5, 0.2, "the folder's files in the dialog")
        self.assertIn("LOUD.WAV", names)
        self.assertNotIn("notes.txt", names)
        self.screenshot("open dialog")
        # The desktop knows the player while the start's dialog waits.
        self.assertEqual(self.desktop_status(), "Stopped", "the player on the session bus")
        self.press(dialog.find("Cancel", "push button"))

        box = self.only_box()
        self.assertEqual((box["caption"], box["texts"], box["buttons"]),
                         ("Information", ["You did not specify a file to play!"], ["OK"]))
        self.screenshot("information box")
        self.answer(box)
        self.assertEqual(self.wait_exit(), 0, "exit code after OK")
        # Only the dialog and the box ever reached the screen: not the strip, nor
        # any window too short-lived to be read.
        self.assertEqual(sorted(self.watcher.names(), key=str), sorted([dialog.name, "Information"]),
                         "windows mapped")
        self.assertFalse(os.path.exists(self.settings_path), "no settings are written on this way out")

    @scenario(timeout=60)
    def test_a_signal_while_the_open_dialog_is_up_ends_the_program(self):
        # The session ending before the strip is shown: no answer is waited for.
        self.start()
        self.file_dialog()
        sent = time.monotonic()
        os.kill(self.proc.pid, signal.SIGTERM)
        self.assertEqual(self.wait_exit(10), 0, "the exit code after SIGTERM")
        self.assertLess(time.monotonic() - sent, 3.0, "the program ended soon")
        self.assertFalse(os.path.exists(self.settings_path), "no settings are written on this way out")

    @scenario(timeout=60)
    def test_missing_file_gives_one_warning_naming_it_and_nothing_to_play(self):
        missing = os.path.join(self.dir, "no such file.wav")
        self.start(missing, watch=True)
        box = self.only_box()
        self.assertEqual(box["caption"], "Warning")
        self.assertTrue(any(missing in t for t in box["texts"]),
                        f"the warning should name {missing}; it reads {box['texts']}")
        self.assertEqual(box["buttons"], ["OK"])
        self.screenshot("warning")
        self.assertEqual(self.desktop_status(), "Stopped", "the player on the session bus while the box is up")
        self.answer(box)
        # Nothing is open, so neither Play nor Stop is offered.
        win = self.main_window()
        self.wait_transport(play=False, stop=False, what="the strip after the box")
        img = self.screenshot("nothing open")
        self.assertEqual(self.glyph_dark_pixels("Play", win, img), 0, "Play should show its grey picture")
        self.assertEqual(self.glyph_dark_pixels("Stop", win, img), 0, "Stop should show its grey picture")
        # Nothing else follows: no second box, and only these two windows were mapped.
        self.assertRaises(TimeoutError, self.wait_box, 1.5)
        self.assertEqual(self.watcher.names(), ["Warning", CAPTION])

    @scenario(timeout=60)
    def test_no_sound_server_says_sound_card_busy(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (5, 440))
        self.start(wav, listen=False, PULSE_SERVER=f"unix:{self.dir}/nothing-here", SDL_AUDIODRIVER="pulseaudio")
        box = self.only_box()
        self.assertEqual((box["caption"], box["texts"], box["buttons"]),
                         ("Warning", ["Sound Card Busy!"], ["OK"]))
        self.screenshot("busy")
        self.answer(box)
        self.assert_stopped_strip()

    @scenario(timeout=60)
    def test_a_sound_server_that_goes_away_while_playing_is_reported(self):
        # A server of this test's own, so that ending it leaves the rig's alone; its
        # folder is short, as a socket's path must be.
        own = tempfile.mkdtemp(prefix="sonetta-pa-")
        self.addCleanup(shutil.rmtree, own, True)
        socket = os.path.join(own, "native")
        conf = os.path.join(own, "pulse.pa")
        with open(conf, "w") as f:
            f.write("load-module module-null-sink sink_name=doomed\n"
                    f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n")
        # Away from the rig's session bus and display, where the rig's server is known.
        env = {"PATH": os.environ["PATH"], "HOME": self.home, "XDG_RUNTIME_DIR": own,
               "PULSE_RUNTIME_PATH": os.path.join(own, "run"), "PULSE_SERVER": f"unix:{socket}"}
        server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--system=no", "-F", conf], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: run(["pactl", "info"], env, check=False).returncode == 0, 15, 0.1, "the test's server")
            wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
            self.start(wav, listen=False, PULSE_SERVER=f"unix:{socket}", SDL_AUDIODRIVER="pulseaudio")
            self.main_window()
            wait_until(lambda: "protocol-native" in run(["pactl", "list", "short", "sink-inputs"], env,
                                                        check=False).stdout, 10, 0.1, "the player's stream")
            self.wait_transport(play=False, stop=True, what="playing")
            # What a desktop panel hears of from now on.
            heard = self.follow("status")
            self.assertEqual(heard, ["Playing"])
        finally:
            server.terminate()
            server.wait(timeout=10)

        box = self.only_box()
        # The desktop is told while the box is still up, not once it is answered:
        # paused where the sound stopped, since Play goes on from there.
        wait_until(lambda: heard[-1:] == ["Paused"], 5, 0.05, f"the stop to be announced (heard {heard})")
        status = run(["playerctl", "-p", "sonetta", "status"], self.program_env(), check=False).stdout.strip()
        self.assertEqual(status, "Paused", "the status read while the box is up")
        self.assertTrue(self.boxes(), "the box is still up")
        self.assertEqual(box["caption"], "Warning")
        text = " ".join(box["texts"])
        self.assertIn(f"Cannot go on playing {wav}", text)
        self.assertIn("The sound output was lost", text)
        self.answer(box)
        self.assert_stopped_strip()
