"""The Mode button: a title bar without buttons comes and goes while the strip's
outer top-left corner stays put and the file goes on playing."""

import os
import time

import desk
from harness import CAPTION, DesktopTest, scenario
from rig import wait_until


class Modes(DesktopTest):

    def measure(self, win):
        """The strip as the user sees it: its outer box (frame included, whoever
        draws it) and the box of its six buttons."""
        g = self.x.geometry(win)
        left, right, top, bottom = g["frame"]
        outer = (g["outer_x"], g["outer_y"], g["w"] + left + right, g["h"] + top + bottom)
        px, py, pw, ph = self.button("Play").extents()
        ex, ey, ew, eh = self.button("Exit").extents()
        return outer, (px, py, ex + ew - px, max(ph, eh))

    def wait_look(self, win, titled):
        """Waits for the strip with or without its title bar; returns
        (outer box, button box, border width, title bar height)."""
        seen = {}
        def settled():
            outer, strip = seen["now"] = self.measure(win)
            border = strip[0] - outer[0]
            title = strip[1] - outer[1] - border
            right = outer[0] + outer[2] - strip[0] - strip[2]
            below = outer[1] + outer[3] - strip[1] - strip[3]
            if strip[2:] != (105, 17) or right != border or below != border or not 0 <= border <= 4:
                return None
            if titled and title > 10 or not titled and (border, title) == (0, 0):
                return outer, strip, border, title
            return None
        try:
            return wait_until(settled, 5, 0.1, "the strip to settle")
        except TimeoutError:
            self.fail(f"expected the strip {'with' if titled else 'without'} a title bar around 105 x 17 of "
                      f"buttons; (outer box, buttons' box) reads {seen.get('now')}")

    def assert_title_bar_without_buttons(self, win, look, label):
        """Looks at the title bar: the caption is drawn in it and nothing else,
        no button at either end."""
        self.assertEqual(self.x.name(win), CAPTION)
        outer, strip, border, title = look
        img = self.screenshot(label)
        # The band under the title bar's (possibly rounded) top edge, inside its side edges.
        rows = [[img.px(x, y) for x in range(strip[0] + 2, strip[0] + strip[2] - 2)]
                for y in range(outer[1] + border + 3, strip[1] - 2)]
        def drawn(p, ground):
            return max(abs(a - b) for a, b in zip(p, ground)) > 24
        grounds = [max(set(row), key=row.count) for row in rows]  # each row's background
        busy = [i for i in range(len(rows[0])) if any(drawn(r[i], g) for r, g in zip(rows, grounds))]
        self.assertTrue(busy and busy[-1] - busy[0] > 30, f"no caption is drawn in the title bar (busy columns {busy})")
        islands = sum(1 for a, b in zip(busy, busy[1:]) if b - a > 8) + 1  # wider than a space
        left_gap, right_gap = busy[0], len(rows[0]) - 1 - busy[-1]
        self.assertEqual(islands, 1, f"more than the caption is drawn in the title bar (busy columns {busy})")
        self.assertTrue(left_gap >= 3 and right_gap >= 3,
                        f"something is drawn at an end of the title bar (busy columns {busy} of {len(rows[0])})")
        # Its rounded top corners show the frame's colour, not black.
        top = outer[1] + border
        corners = {"left": img.region(strip[0], top, 4, 4), "right": img.region(strip[0] + strip[2] - 4, top, 4, 4)}
        for side, region in corners.items():
            black = [(x, y) for y, row in enumerate(region) for x, p in enumerate(row) if desk.dark(p, 30)]
            self.assertEqual(black, [], f"black pixels in the title bar's top {side} corner (x, y in it)")

    @scenario(timeout=60)
    def test_mode_adds_a_title_bar_and_mode_again_removes_it(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav)
        win = self.main_window()
        bare = self.wait_look(win, titled=False)
        self.assertEqual(bare[0][:2], (20, 1))
        self.listener.wait_tone(440, timeout=8)
        places = desk.PlaceWatcher(self.x, win)
        self.addCleanup(places.stop)

        self.click_button("Mode", win)
        titled = self.wait_look(win, titled=True)
        self.assertEqual(titled[0][:2], bare[0][:2], f"the outer top-left moved: before {bare}, after {titled}")
        self.assertEqual(titled[1][1] - bare[1][1], titled[2] + titled[3],
                         "the buttons move down by the title bar (and the frame's top edge)")
        self.assert_title_bar_without_buttons(win, titled, "with title bar")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(win))
        self.listener.wait_tone(440, timeout=3)  # the switch does not interrupt playback

        # Mode again, on the Mode button where it is now.
        self.x.click(titled[1][0] + 54 + 8, titled[1][1] + 8)
        again = self.wait_look(win, titled=False)
        self.assertEqual(again[:2], bare[:2], f"the strip should be back where it was: before {bare}, now {again}")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(win))
        self.listener.wait_tone(440, timeout=3)
        # Not even for a moment: a frame of the window manager's that comes and
        # goes during a switch can leave the strip shifted by that frame.
        inside, screen = places.places()
        self.assertEqual(set(inside), {(0, 0)}, f"the window manager framed the strip; inside its frame at {inside}")
        self.assertEqual(set(screen), {(20, 1)}, f"the strip was reported at {screen}")

    @scenario(timeout=60)
    def test_the_title_bar_drags_the_strip_and_mode_off_keeps_the_new_place(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        self.wait_look(win, titled=False)
        self.click_button("Mode", win)
        outer, strip, border, title = self.wait_look(win, titled=True)

        # Grab the title bar beside the caption and drag it 150 right and 100 down.
        x, y = outer[0] + 10, outer[1] + border + title // 2
        self.x.move(x, y)
        self.x.button(True)
        for step in range(1, 11):
            self.x.move(x + 15 * step, y + 10 * step)
            time.sleep(0.03)
        self.x.button(False)
        # The window manager may still be working through the motion when the
        # button is up (on a busy machine it lags): the place that counts is
        # the one the strip comes to rest at, not the first step away.
        def at_rest():
            first = self.wait_look(win, titled=True)
            time.sleep(0.2)
            second = self.wait_look(win, titled=True)
            return first[0][:2] != outer[:2] and first == second and second
        moved = wait_until(at_rest, 5, 0.1, "the strip to move and come to rest")
        self.assertEqual(moved[0][:2], (outer[0] + 150, outer[1] + 100), f"dragged from {outer} to {moved}")

        self.x.click(moved[1][0] + 54 + 8, moved[1][1] + 8)
        bare = self.wait_look(win, titled=False)
        self.assertEqual(bare[0][:2], moved[0][:2], "Mode off keeps the outer top-left where the user put it")

    @scenario(timeout=60)
    def test_minimize_and_restore_keeps_place_and_stays_on_top(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav)
        win = self.main_window()
        before = self.wait_look(win, titled=False)
        self.listener.wait_tone(440, timeout=8)
        self.click_button("Minimize", win)
        wait_until(lambda: not self.x.geometry(win)["mapped"], 5, 0.1, "the strip to leave the screen")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.x.net_wm_state(win))
        self.listener.wait_tone(440, timeout=3)  # minimised, it goes on playing

        # What a task bar does when its button is chosen.
        self.x.activate(win)
        wait_until(lambda: self.x.geometry(win)["mapped"], 5, 0.1, "the strip to come back")
        self.assertEqual(self.wait_look(win, titled=False)[:2], before[:2], "the strip came back elsewhere")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(win))
        self.click_button("Stop", win)
        self.wait_transport(play=True, stop=False, timeout=3, what="Stop after the restore")

    @scenario(timeout=60)
    def test_title_bar_from_the_settings_file(self):
        self.write_settings(show_slider=False, move_mode=True)
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        look = self.wait_look(win, titled=True)
        self.assertEqual(look[0][:2], (1, 20), f"the strip reads {look}")
        self.assert_title_bar_without_buttons(win, look, "title bar from settings")
