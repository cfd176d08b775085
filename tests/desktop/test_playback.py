"""Playing a file to its end, and Stop, which pauses: what the user sees on the
buttons and hears from the sound server."""

import os

import desk
from harness import DesktopTest, scenario
from rig import wait_until

# What is heard and what the server shows: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True


class Playback(DesktopTest):

    @scenario(timeout=60)
    def test_play_to_the_end_enables_play_and_play_starts_again(self):
        wav = desk.make_wav(os.path.join(self.dir, "short.wav"), (1.5, 1000))
        self.start(wav)
        win = self.main_window()
        self.listener.wait_tone(1000, timeout=8, since=0)
        self.wait_transport(play=True, stop=False, timeout=8, what="after the end of the file")
        img = self.screenshot("after the end")
        self.assertGreater(self.glyph_dark_pixels("Play", win, img), 10, "Play should be drawn enabled")
        self.assertEqual(self.glyph_dark_pixels("Stop", win, img), 0, "Stop should be drawn disabled")
        self.listener.wait_silence()

        heard_from = self.listener.position()
        self.click_button("Play", win)
        self.wait_transport(play=False, stop=True, timeout=3, what="after Play")
        self.listener.wait_tone(1000, timeout=8, since=heard_from)
        self.wait_transport(play=True, stop=False, timeout=8, what="after the second end")

    @scenario(timeout=60)
    def test_stop_pauses_and_play_continues_from_there(self):
        length = 4.0
        wav = desk.make_wav(os.path.join(self.dir, "four seconds.wav"), (length, 440))
        self.start(wav)
        start = self.listener.position()
        win = self.main_window()
        self.listener.wait_tone(440, timeout=8)

        self.click_button("Stop", win)
        self.wait_transport(play=True, stop=False, timeout=3, what="after Stop")
        self.listener.wait_silence(timeout=5)
        # Paused, not ending: the monitor stays quiet for a while.
        mark = self.listener.position()
        wait_until(lambda: self.listener.position() - mark > desk.RATE * 1.5, 5, what="1.5 s of recording")
        quiet = self.listener.samples(start=mark)
        self.assertLess(desk.rms(quiet), 30, f"after Stop the monitor carries {desk.describe(quiet)}")

        self.click_button("Play", win)
        self.wait_transport(play=False, stop=True, timeout=3, what="after Play")
        self.listener.wait_tone(440, timeout=8)
        self.wait_transport(play=True, stop=False, timeout=length + 4, what="at the end of the file")
        self.listener.wait_silence(timeout=5)
        # Continued, not started again: the file was heard once in all.
        heard = desk.loud_seconds(self.listener.samples(start=start))
        self.assertAlmostEqual(heard, length, delta=0.6,
                               msg=f"{heard:.2f} s of sound heard from a {length} s file")
