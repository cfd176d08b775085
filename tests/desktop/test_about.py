"""About...: the About window, centred on the screen, and the strip taking no
input until OK."""

import os

import desk
from harness import CAPTION, DesktopTest, scenario
from rig import SCREEN_H, SCREEN_W, wait_until
from test_menu import GAP

TEXTS = [CAPTION, "Visit the Sonetta and Rondelle WWW info page at ",
         "for new versions and development plans."]


class About(DesktopTest):

    def about(self):
        for w in self.top_levels():
            if w.name == "About Sonetta":
                return w
        return None

    @scenario(timeout=90)
    def test_about_window_is_centred_and_the_strip_waits_for_ok(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (60, 440))
        self.start(wav)
        win = self.main_window()
        g = self.x.geometry(win)
        self.listener.wait_tone(440, timeout=8)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        self.press({e.name: e for e in self.popup_menu()}["About..."])

        about = wait_until(self.about, 5, 0.1, "the About window")
        xid = wait_until(lambda: [w for w in self.x.windows_of(self.proc.pid)
                                  if self.x.name(w) == "About Sonetta"], 5, 0.1, "the About window on screen")[0]
        a = wait_until(lambda: (a := self.x.geometry(xid)) and a["mapped"] and a, 5, 0.1, "its geometry")
        self.screenshot("about")
        left, right, top, bottom = a["frame"]
        outer_w, outer_h = a["w"] + left + right, a["h"] + top + bottom
        self.assertEqual((a["outer_x"], a["outer_y"]),
                         (max(0, (SCREEN_W - outer_w) // 2), max(0, (SCREEN_H - outer_h) // 2)),
                         f"the About window should be centred; reads {a}")
        labels = [n.name or n.text() for n in about.find_all("label")]
        for text in TEXTS:
            self.assertIn(text, labels, f"texts of the About window: {labels}")
        address = [n.text() for n in about.find_all("text")]
        self.assertTrue(address and address[0].startswith("http"), f"the address box reads {address}")
        self.assertEqual([b.name for b in about.find_all("push button")], ["OK"])
        stacking = self.x.stacking()
        self.assertGreater(stacking.index(win), stacking.index(xid), "the strip stays above the About window")

        # The strip takes no clicks meanwhile: Stop does not pause, no menu opens.
        self.click_button("Stop", win)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        self.assertRaises(TimeoutError, wait_until, self.menu, 1.5, 0.1)
        self.listener.wait_tone(440, timeout=3)
        # Meanwhile the strip's buttons read as disabled.
        self.assertEqual(self.transport(), (False, False), "the strip reads as taking input under About")

        self.press(about.find("OK", "push button"))
        wait_until(lambda: not self.about(), 5, 0.1, "the About window to close")
        self.wait_transport(play=False, stop=True, timeout=3, what="Stop was taken while the About window was up")
        self.click_button("Stop", win)
        self.wait_transport(play=True, stop=False, timeout=3, what="Stop after OK")
        self.listener.wait_silence()
