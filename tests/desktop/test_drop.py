"""Files dropped on the strip from a drag source of the suite's own, as from a
file manager: the first local file opens and plays as one chosen with Open...
does, on any part of the strip; a drop that carries no local file, one that
could only move the file, and any drop while the About window is up are refused
(the source hears a refusal, and nothing changes). A name that looks like
markup shows as written in the slider's hint."""

import os
import subprocess
import time
import urllib.parse

import desk
import harness
from harness import BUTTON_LEFT, BUTTON, DesktopTest, scenario
from rig import wait_until
from test_menu import GAP

DRAG_SOURCE = os.environ.get("SONETTA_DRAG_SOURCE")

# Where on the strip a drop lands, in the client area: the gap between Rewind and
# Mode, the middle of Play, the slider row.
ON_GAP = GAP
ON_PLAY = (BUTTON_LEFT["Play"] + BUTTON // 2, BUTTON // 2)


def uri(path):
    return "file://" + urllib.parse.quote(path)


class Drop(DesktopTest):

    def setUp(self):
        super().setUp()
        self.sources = []
        if not DRAG_SOURCE or not os.access(DRAG_SOURCE, os.X_OK):
            self.fail(f"no drag source at {DRAG_SOURCE!r} (SONETTA_DRAG_SOURCE, built with the tests)")

    def tearDown(self):
        for source in self.sources:
            desk.end_helper(source)
        super().tearDown()

    def drag(self, to, *uris, move_only=False, taken=True):
        """Drags `uris` from the drag source onto the screen point `to` and lets
        go; returns what the source says of the drag: copy, move, link or refused.
        A drop expected to be `taken` waits over the target for its yes."""
        # The one before has done its part: the player has read what it dropped.
        for source in self.sources:
            desk.end_helper(source)
        out = os.path.join(self.dir, "drag-source.out")
        with open(out, "w") as f:
            source = subprocess.Popen([DRAG_SOURCE, *(["--move-only"] if move_only else []), *uris],
                                      env=dict(harness.RIG.env, QT_QPA_PLATFORM="xcb"), stdout=f,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
        # It stays until the test ends: the player reads the data from it after the drop.
        self.sources.append(source)
        said = lambda: open(out).read().splitlines()
        wait_until(lambda: "ready" in said(), 10, 0.05, "the drag source")
        win = wait_until(lambda: [w for w in self.x.windows_of(source.pid)
                                  if self.x.name(w) == "drag source"
                                  and (self.x.geometry(w) or {}).get("mapped")], 10, 0.05,
                         "the drag source on screen")[0]
        g = self.x.geometry(win)
        self.x.move(g["x"] + 30, g["y"] + 20)
        self.x.button(True)
        # Across the screen in steps, as a hand moves, then over the target until
        # it has said yes; one that is to say no gets a moment to say it.
        (x0, y0), (x1, y1) = (g["x"] + 30, g["y"] + 20), to
        for i in range(1, 9):
            self.x.move(x0 + (x1 - x0) * i // 8, y0 + (y1 - y0) * i // 8)
            time.sleep(0.05)
        self.x.move(x1 + 1, y1)
        yes = lambda: [line for line in said() if line.startswith("over ") and line != "over refused"]
        if taken:
            wait_until(yes, 5, 0.05, "the strip to take the drag")
        else:
            time.sleep(0.3)
        self.x.button(False)
        ended = wait_until(lambda: [line for line in said() if line.startswith("ended ")], 10, 0.05,
                           "the drag's end")
        return ended[0].split()[1]

    def at(self, win, point):
        g = self.x.geometry(win)
        return g["x"] + point[0], g["y"] + point[1]

    def slider_hint(self, win):
        """The slider's tooltip, as the user hovering over it reads it (Qt shows
        tooltips in the active window only)."""
        self.x.activate(win)
        wait_until(lambda: self.x.active_window() == win, 5, 0.1, "the strip to be active")
        # Where assistive technology finds them: a title bar moves them down.
        self.x.move(*self.button("Play").center())
        wait_until(lambda: not self.tooltips(), 8, 0.1, "no tooltip")
        self.x.move(*self.strip().find("Position", "slider").center())
        return wait_until(self.tooltips, 8, 0.1, "the slider's tooltip")[0].name

    def tooltips(self):
        return [w for w in self.top_levels() if w.role == "tool tip"]

    @scenario(timeout=120)
    def test_the_first_local_file_dropped_plays_as_if_opened(self):
        first = desk.make_wav(os.path.join(self.dir, "first.wav"), (60, 440))
        named = desk.make_wav(os.path.join(self.dir, "<b>x &amp; y.wav"), (60, 660))
        third = desk.make_wav(os.path.join(self.dir, "third.wav"), (60, 880))
        self.write_settings(show_slider=True, move_mode=False)
        self.start(first)
        win = self.main_window()
        self.listener.wait_tone(440, timeout=8)

        # Several things dropped: the web address is passed over, the first file plays.
        said = self.drag(self.at(win, ON_GAP), "https://example.org/a.wav", uri(named), uri(third))
        self.assertEqual(said, "copy", "the strip takes a dropped file as a copy")
        self.listener.wait_tone(660, timeout=8)
        self.wait_transport(play=False, stop=True, what="after the drop")
        # The hint names the dropped file, as written, not as markup.
        self.assertEqual(self.slider_hint(win), named, "what the tooltip shows")
        self.screenshot("the hint of a name with markup")

        # Onto a button, and while a file plays: the dropped one takes its place.
        said = self.drag(self.at(win, ON_PLAY), uri(third))
        self.assertEqual(said, "copy")
        self.listener.wait_tone(880, timeout=8)
        self.assertEqual(self.slider_hint(win), third)

        # Onto the title bar that Mode draws.
        bare = self.x.geometry(win)["h"]
        self.click_button("Mode", win)
        wait_until(lambda: self.x.geometry(win)["h"] > bare + 8, 5, 0.1, "the title bar")
        self.assertEqual(self.drag(self.at(win, (30, 5)), uri(first)), "copy", "a drop on the title bar")
        self.listener.wait_tone(440, timeout=8)
        self.assertEqual(self.slider_hint(win), first)

    @scenario(timeout=120)
    def test_drops_it_cannot_take_are_refused(self):
        playing = desk.make_wav(os.path.join(self.dir, "playing.wav"), (90, 440))
        other = desk.make_wav(os.path.join(self.dir, "other.wav"), (60, 660))
        self.start(playing)
        win = self.main_window()
        self.listener.wait_tone(440, timeout=8)
        cases = [
            ("no local file", dict(uris=["https://example.org/a.wav", "smb://server/share/a.wav"])),
            ("the source offers only a move", dict(uris=[uri(other)], move_only=True)),
        ]
        for label, case in cases:
            with self.subTest(label):
                said = self.drag(self.at(win, ON_GAP), *case["uris"], move_only=case.get("move_only", False),
                                 taken=False)
                self.assertEqual(said, "refused")
                self.assertTrue(os.path.exists(other), "the file offered is still there")

        # While the About window is up the strip takes nothing, a drop neither.
        self.x.click(*self.at(win, GAP), button=3)
        self.press({e.name: e for e in self.popup_menu()}["About..."])
        about = wait_until(lambda: [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                           "the About window")[0]
        self.assertEqual(self.drag(self.at(win, ON_PLAY), uri(other), taken=False), "refused",
                         "a drop with About up")
        self.press(about.find("OK", "push button"))
        wait_until(lambda: not [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                   "the About window to close")

        # All that time the first file went on playing.
        self.listener.wait_tone(440, timeout=3)
        self.wait_transport(play=False, stop=True, what="after the refused drops")
