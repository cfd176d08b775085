"""The first run with a file: where the strip appears and how it looks to the
window manager, that the file is heard, and the settings that Exit leaves."""

import configparser
import os

import desk
from harness import BUTTON, BUTTON_LEFT, DesktopTest, scenario
from rig import wait_until


class FirstRun(DesktopTest):

    def assert_strip_at(self, win, corner):
        g = self.x.geometry(win)
        self.assertEqual((g["outer_x"], g["outer_y"]), corner, f"outer top-left of the strip; window reads {g}")
        self.assertEqual((g["w"], g["h"]), (105, 17), f"client size of the strip; window reads {g}")
        return g

    @scenario(timeout=60)
    def test_first_run_plays_the_file_and_exit_saves_the_settings(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone 440.wav"), (30, 440))
        self.assertFalse(os.path.exists(self.settings_path))
        self.start(wav)
        win = self.main_window()
        g = self.assert_strip_at(win, (20, 1))

        # A bare strip that stays on top: no frame from the window manager, none asked for.
        self.assertEqual(g["frame"], (0, 0, 0, 0), "the window manager framed the strip")
        motif = self.x.motif_hints(win)
        self.assertTrue(motif and motif[0] & 2 and motif[2] == 0,
                        f"_MOTIF_WM_HINTS should ask for no decorations; reads {motif}")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(win))

        # Assistive technology finds the six buttons by name, where they are drawn.
        strip = self.strip()
        # Without a title bar, Mode's button is the one that shows it.
        place = {"Show title bar": "Mode"}
        buttons = [b for b in strip.find_all("push button") if b.showing]
        self.assertEqual([place.get(b.name, b.name) for b in buttons], list(BUTTON_LEFT),
                         f"the strip's buttons as assistive technology reads them:\n{strip.dump()}")
        for b in buttons:
            left = BUTTON_LEFT[place.get(b.name, b.name)]
            self.assertEqual(b.extents(), (g["x"] + left, g["y"], BUTTON, BUTTON), f"where {b.name} is on screen")
        self.wait_transport(play=False, stop=True, what="while the file plays")

        # The sound server gets the player's stream, and the monitor carries the tone.
        pid = str(self.proc.pid)
        streams = wait_until(lambda: [s for s in desk.sink_inputs(self.x.env)
                                      if s.get("application.process.id") == pid], 10, 0.1,
                             "the player's stream on the sound server")
        self.assertEqual(len(streams), 1, f"streams of the player: {streams}")
        self.listener.wait_tone(440, timeout=8)

        self.click_button("Exit", win)
        self.assertEqual(self.wait_exit(), 0, "exit code after Exit")
        ini = configparser.ConfigParser()
        ini.optionxform = str
        with open(self.settings_path) as f:
            text = f.read()
        ini.read_string(text)
        self.assertEqual(dict(ini["Other"]) if ini.has_section("Other") else None,
                         {"ShowSlider": "0", "MoveMode": "0"}, f"SONETTA.INI reads:\n{text}")

        # With the settings file there, the strip starts at (1, 20).
        self.start(wav)
        self.assert_strip_at(self.main_window(), (1, 20))
