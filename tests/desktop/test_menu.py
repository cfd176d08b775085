"""The right-click menu: which entries it offers, the same from the keyboard
(Menu, Shift+F10), and Save As..., which writes a byte-for-byte copy of the file
being played."""

import filecmp
import os

import desk
from harness import DesktopTest, scenario
from rig import wait_until

# A right-click in the 3-pixel gap between Rewind and Mode.
GAP = (52, 8)


class Menu(DesktopTest):

    def open_menu(self, win):
        # The menu is known only by the event that tells it shows: the strip's
        # accessibility bridge must be up before the click (it may come later
        # than the window, on a loaded machine or under a sanitizer).
        self.strip()
        g = self.x.geometry(win)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        return self.popup_menu()

    def close_menu(self):
        self.x.key("Escape")
        wait_until(lambda: self.menu() is None, 3, 0.1, "the menu to close")

    @scenario(timeout=90)
    def test_menu_offers_save_as_only_with_a_file_open(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        cases = [
            ("a file playing", wav, ["Open...", "Save As...", "Slider", "About..."]),
            ("no file open", os.path.join(self.dir, "missing.wav"), ["Open...", "Slider", "About..."]),
        ]
        for label, path, expected in cases:
            with self.subTest(label):
                self.start(path, listen=False)
                if not os.path.exists(path):
                    box = self.wait_box()
                    self.press(box["node"].find("OK", "push button"))
                    # The transport reads the same with the box up, and a right
                    # click then goes to a strip that the box still blocks.
                    wait_until(lambda: not self.boxes(), 5, 0.1, "the box to close")
                win = self.main_window()
                # Playing: Stop is offered; with nothing open, neither is.
                self.wait_transport(play=False, stop=label != "no file open", what="before the menu")
                entries = self.open_menu(win)
                self.screenshot(f"menu with {label}")
                self.assertEqual([e.name for e in entries], expected)
                self.close_menu()
                self.stop_program()

    @scenario(timeout=60)
    def test_menu_key_and_shift_f10_open_the_same_menu(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        self.wait_transport(play=False, stop=True, what="before the menu")
        by_mouse = [e.name for e in self.open_menu(win)]
        self.close_menu()
        for keys in ("shift+F10", "Menu"):
            with self.subTest(keys):
                self.x.activate(win)
                wait_until(lambda: self.x.active_window() == win, 5, 0.1, "the strip to be active")
                self.x.key(keys)
                self.assertEqual([e.name for e in self.popup_menu()], by_mouse)
                self.screenshot(f"menu by {keys}")
                self.close_menu()

    @scenario(timeout=90)
    def test_save_as_writes_an_identical_copy_and_keeps_the_source(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        target = os.path.join(self.dir, "copy of the tone.wav")
        self.start(wav)
        win = self.main_window()
        self.listener.wait_tone(440, timeout=8)

        entries = {e.name: e for e in self.open_menu(win)}
        self.press(entries["Save As..."])
        dialog = self.file_dialog()
        field = dialog.find("File name:", "text")
        self.assertEqual(os.path.basename(field.text() or ""), "sound1.wav", "the name the save dialog proposes")
        self.screenshot("save dialog")
        self.press(field)
        self.x.key("ctrl+a")
        self.x.type(target)
        self.x.key("Return")

        wait_until(lambda: os.path.exists(target) and os.path.getsize(target) == os.path.getsize(wav),
                   10, 0.1, f"the copy {target}")
        self.assertTrue(filecmp.cmp(wav, target, shallow=False), "the copy differs from the source")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["home", "sonetta.log", "tone.wav",
                                                                os.path.basename(target)]),
                         "files in the folder after Save As")
        # The source is open again, stopped; Play plays it.
        self.wait_transport(play=True, stop=False, what="after Save As")
        self.listener.wait_silence()
        self.click_button("Play", win)
        self.listener.wait_tone(440, timeout=8)
        self.assertIn("Save As...", [e.name for e in self.open_menu(win)])
        self.close_menu()

    @scenario(timeout=60)
    def test_slider_entry_shows_the_slider_row(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        entries = {e.name: e for e in self.open_menu(win)}
        self.assertNotIn("checked", entries["Slider"].states)
        self.press(entries["Slider"])
        try:
            wait_until(lambda: (self.x.geometry(win)["w"], self.x.geometry(win)["h"]) == (105, 41), 5, 0.1)
        except TimeoutError:
            self.fail(f"with the slider row the client should be 105 x 41; reads {self.x.geometry(win)}")
        slider = wait_until(lambda: (s := self.strip().find("Position", "slider")) and s.showing and s,
                            5, 0.1, "the slider named Position")
        g = self.x.geometry(win)
        self.assertEqual(slider.extents(), (g["x"] + 3, g["y"] + 21, 97, 18), "where the slider is")
        entries = {e.name: e for e in self.open_menu(win)}
        self.assertIn("checked", entries["Slider"].states, "the Slider entry carries its check mark")
        self.close_menu()
