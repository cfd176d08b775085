"""What the desktop is told of the strip on every way a play ends short of
Stop: a cancelled Open..., an open that fails, an Exit whose settings cannot
be written, the end of the file, a cancelled Save As..., each while its box or
dialog is up and after it. Paused wherever Play goes on from a place in the
file, at that place; Stopped where Play begins the file or nothing is open."""

import os

import desk
from harness import DesktopTest, scenario
from rig import run, wait_until
from test_menu import GAP


class DesktopStatus(DesktopTest):

    def playerctl(self, *args):
        return run(["playerctl", "-p", "sonetta", *args], self.program_env(), check=False).stdout.strip()

    def state(self):
        """(status, position in seconds, title) as a desktop panel reads them."""
        position = self.playerctl("position")
        return (self.playerctl("status"), float(position) if position else None,
                self.playerctl("metadata", "xesam:title"))

    def wait_status(self, expected, what):
        seen = {"now": None}
        def match():
            seen["now"] = self.state()
            return seen["now"][0] == expected and seen["now"]
        try:
            return wait_until(match, 8, 0.1, what)
        except TimeoutError:
            self.fail(f"{what}: the desktop reads {seen['now']}, expected {expected}")

    def menu_entry(self, name):
        g = self.x.geometry(self.main_window())
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        self.press({e.name: e for e in self.popup_menu()}[name])

    def cancel_dialog(self):
        dialog = self.file_dialog()
        self.press(dialog.find("Cancel", "push button"))
        wait_until(lambda: not [w for w in self.top_levels() if w.role in ("dialog", "file chooser")],
                   5, 0.1, "the dialog to close")

    def answer_box(self):
        box = self.wait_box()
        self.press(box["node"].find("OK", "push button"))
        wait_until(lambda: not self.boxes(), 5, 0.1, "the box to close")

    # Each way: what it does once the file plays, and what the desktop reads
    # while its box or dialog is up and after it: (status, where) with where
    # "there" (the place the play stopped), "start", or None (nothing open).

    def open_cancelled(self):
        self.menu_entry("Open...")
        self.file_dialog()
        yield "Paused", "there"
        self.cancel_dialog()
        yield "Paused", "there"

    def open_failed(self):
        broken = os.path.join(self.dir, "not a wave.wav")
        with open(broken, "w") as f:
            f.write("this is text\n" * 20)
        self.playerctl("open", "file://" + broken.replace(" ", "%20"))
        self.wait_box()
        yield "Stopped", None
        self.answer_box()
        yield "Stopped", None

    def exit_failed(self):
        self.click_button("Exit")
        self.wait_box()
        yield "Paused", "there"
        self.answer_box()
        yield "Paused", "there"

    def save_as_cancelled(self):
        self.menu_entry("Save As...")
        self.file_dialog()
        # The file is closed while the dialog is up, and opened again after it.
        yield "Stopped", None
        self.cancel_dialog()
        yield "Stopped", "start"

    def end_of_file(self):
        self.wait_transport(play=True, stop=False, timeout=8, what="at the end of the file")
        yield "Stopped", "end"

    @scenario(timeout=180)
    def test_the_desktop_reads_what_the_strip_shows_on_every_way_a_play_ends(self):
        long_tone = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
        short_tone = desk.make_wav(os.path.join(self.dir, "short tone.wav"), (2, 440))
        cases = [
            ("Open... cancelled", long_tone, self.open_cancelled),
            ("open of a broken file", long_tone, self.open_failed),
            ("Exit with the settings unwritable", long_tone, self.exit_failed),
            ("Save As... cancelled", long_tone, self.save_as_cancelled),
            ("end of the file", short_tone, self.end_of_file),
        ]
        for name, wav, way in cases:
            with self.subTest(name):
                # Each way on a player of its own, ended also where the case failed.
                fifo = way == self.exit_failed
                if fifo:
                    os.mkfifo(self.settings_path)
                try:
                    self.check_way(name, wav, way)
                finally:
                    self.stop_program()
                    if fifo:
                        os.unlink(self.settings_path)

    def check_way(self, name, wav, way):
        self.start(wav, listen=False)
        self.main_window()
        self.wait_status("Playing", f"{name}: playing")
        wait_until(lambda: self.state()[1] > 1.0, 5, 0.1, "a second of play")
        title = os.path.basename(wav)
        there = None
        for step, (status, where) in zip(("while it is up", "after it"), way()):
            now, position, shown = self.wait_status(status, f"{name}, {step}")
            if where is None:
                self.assertEqual(shown, "", f"{name}, {step}: a track is shown")
                continue
            self.assertEqual(shown, title, f"{name}, {step}: the track")
            if where == "there":
                there = there if there is not None else position
                self.assertGreater(position, 1.0, f"{name}, {step}: the place")
                self.assertAlmostEqual(position, there, delta=0.05, msg=f"{name}, {step}: the place moved")
            elif where == "start":
                self.assertEqual(position, 0.0, f"{name}, {step}: the place")
        if there is not None:
            # Play goes on from there, as the desktop was told.
            self.playerctl("play")
            self.wait_status("Playing", f"{name}: Play after it")
            at = self.state()[1]
            self.assertTrue(there <= at < there + 3, f"{name}: Play went on from {at}, not {there}")
