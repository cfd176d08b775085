"""Starting without a file, with a file that is not there, and without a sound
server: the boxes the user meets, and what is left on screen after them."""

import os

import desk
from harness import CAPTION, DesktopTest, scenario
from rig import wait_until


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
    def test_missing_file_gives_one_warning_naming_it_and_a_stopped_strip(self):
        missing = os.path.join(self.dir, "no such file.wav")
        self.start(missing, watch=True)
        box = self.only_box()
        self.assertEqual(box["caption"], "Warning")
        self.assertTrue(any(missing in t for t in box["texts"]),
                        f"the warning should name {missing}; it reads {box['texts']}")
        self.assertEqual(box["buttons"], ["OK"])
        self.screenshot("warning")
        self.answer(box)
        self.assert_stopped_strip()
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
