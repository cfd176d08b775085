"""The position slider, shown from the settings file: its place, and dragging
its thumb, which moves playback."""

import os
import time

import desk
from harness import DesktopTest, scenario
from rig import wait_until

# What is heard and what the server shows: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True


def value_past(slider, least, timeout):
    """The slider's value once it is past `least`, or as it stands when
    `timeout` seconds have passed without that (for the caller to judge)."""
    def past():
        v = slider.value()
        return v if v > least else None
    try:
        return wait_until(past, timeout, 0.05, f"the slider past {least}")
    except TimeoutError:
        return slider.value()


class Slider(DesktopTest):

    @scenario(timeout=60)
    def test_slider_from_settings_and_a_drag_moves_playback(self):
        self.write_settings(show_slider=True, move_mode=False)
        # Five seconds of 440 Hz, then five of 1 kHz: what is heard tells where playback is.
        wav = desk.make_wav(os.path.join(self.dir, "two tones.wav"), (5, 440), (5, 1000))
        self.start(wav)
        win = self.main_window()
        g = self.x.geometry(win)
        self.assertEqual((g["outer_x"], g["outer_y"], g["w"], g["h"]), (1, 20, 105, 42), f"window reads {g}")
        slider = wait_until(lambda: self.strip().find("Position", "slider"), 5, 0.1, "the slider named Position")
        sx, sy, sw, sh = slider.extents()
        self.assertEqual((sx, sy, sw, sh), (g["x"] + 3, g["y"] + 21, 97, 18), "where the slider is")
        self.listener.wait_tone(440, timeout=8)

        # The thumb follows playback; grab it where it is and drag it to three quarters.
        # The timer moves it ten times a second to the place the sound server
        # reports as heard, and a reader's question gets that place, also between
        # the steps that assistive technology is not told of. On a loaded machine
        # the tone may be on the monitor before the first step that finds a place
        # past 0 has run: the thumb is waited for, within the first tone.
        value = value_past(slider, 0, 3)
        self.assertGreater(value, 0, "the slider follows playback: the thumb stands at 0 3 s after the tone")
        grab = sx + 6 + round(value / 10000 * (sw - 12))
        self.x.move(grab, sy + sh // 2)
        self.x.button(True)
        for x in range(grab, sx + round(sw * 0.75), 4):
            self.x.move(x, sy + sh // 2)
            time.sleep(0.02)
        self.x.button(False)
        # The strip takes the drag's steps as its event loop comes to them, and a
        # reader's question over the accessibility bus may be answered before the
        # last of them on a loaded machine: the thumb's place is the one it comes
        # to rest at.
        moved = value_past(slider, 6000, 5)
        self.assertGreater(moved, 6000, f"the thumb was dragged from {value} but stands at {moved}")
        self.listener.wait_tone(1000, timeout=6)
        self.assertEqual(self.transport(), (False, True), "playing after the drag")
