"""Open... and Save As... each propose the last path confirmed in them, folder
and name, whatever the other did since; the first Save As proposes "sound1.wav"
beside the file that is open. Afterwards the home folder holds only what the
program writes there (its settings) and what the sound library keeps."""

import filecmp
import os

import desk
from harness import DesktopTest, scenario
from rig import wait_until
from test_menu import GAP


class DialogPaths(DesktopTest):

    def menu_entry(self, win, name):
        g = self.x.geometry(win)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        return {e.name: e for e in self.popup_menu()}[name]

    def keyboard_on_name_field(self):
        """The dialog's name field, once what is typed goes there: the dialog
        has the keyboard (file_dialog waits for that) and the field its focus."""
        dialog = self.file_dialog()

        def ready():
            field = dialog.find("File name:", "text")
            return field is not None and "focused" in field.states and field
        return wait_until(ready, 5, 0.05, "the keyboard on the dialog's name field")

    def run_dialog(self, win, entry, typed=None):
        """Chooses the menu entry and confirms its dialog, with `typed` in the
        name field, or as proposed; returns the name the dialog proposed."""
        self.press(self.menu_entry(win, entry))
        field = self.keyboard_on_name_field()
        proposed = field.text() or ""
        if typed is not None:
            self.press(field)
            self.x.key("ctrl+a")
            self.x.type(typed)
        self.x.key("Return")
        wait_until(lambda: not [w for w in self.top_levels() if w.find("File name:", "text")], 5, 0.1,
                   "the dialog to close")
        return proposed

    @scenario(timeout=180)
    def test_each_dialog_proposes_its_own_last_path(self):
        folders = {name: os.path.join(self.dir, name) for name in "ABC"}
        for folder in folders.values():
            os.makedirs(folder)
        x = desk.make_wav(os.path.join(folders["A"], "x.wav"), (60, 440))
        y = desk.make_wav(os.path.join(folders["B"], "y.wav"), (60, 660))
        c = os.path.join(folders["C"], "c.wav")
        self.start(x)
        win = self.main_window()
        self.listener.wait_tone(440, timeout=8)

        # Each step: the menu entry, what is typed (None: the proposal as it
        # stands), the name proposed, and what must follow, checked by content.
        def plays(freq):
            return lambda: self.listener.wait_tone(freq, timeout=8)

        def wrote(path, source):
            def check():
                wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == os.path.getsize(source),
                           10, 0.1, f"the copy {path}")
                self.assertTrue(filecmp.cmp(path, source, shallow=False), f"{path} is not a copy of {source}")
            return check

        steps = [
            ("first Save As, beside the open file", "Save As...", None, "sound1.wav",
             wrote(os.path.join(folders["A"], "sound1.wav"), x)),
            ("Open... of another folder", "Open...", y, "", plays(660)),
            ("Save As... into a third folder", "Save As...", c, "sound1.wav", wrote(c, y)),
            ("Open... as proposed", "Open...", None, "y.wav", plays(660)),
            ("Save As... as proposed", "Save As...", None, "c.wav", wrote(c, y)),
        ]
        for label, entry, typed, proposed, then in steps:
            with self.subTest(label):
                if entry == "Save As..." and os.path.exists(c):
                    os.unlink(c)
                if entry == "Open...":
                    self.listener.wait_silence()
                seen = self.run_dialog(win, entry, typed)
                self.assertEqual(os.path.basename(seen), proposed, "the name proposed")
                then()
                self.assertEqual(self.boxes(), [], "no box after the dialog")
        self.screenshot("after the dialogs")
        self.assertFalse(os.path.exists(os.path.join(folders["C"], "y.wav")))

        # Exit writes the settings; nothing else the program made stays in the home folder.
        self.click_button("Exit", win)
        self.assertEqual(self.wait_exit(), 0)
        kept = sorted(os.path.relpath(os.path.join(top, name), self.home)
                      for top, _, names in os.walk(self.home) for name in names)
        expected = [os.path.join(".config", "SONETTA.INI")]
        self.assertEqual([k for k in kept if k != os.path.join(".config", "pulse", "cookie")], expected,
                         f"files in the home folder: {kept}")
