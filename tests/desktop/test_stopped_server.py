"""A sound server that stops answering under the strip (SIGSTOP: it is there,
its socket takes connections, nothing answers), as a hung server does: Play
says at once that the sound card is busy, the strip goes on answering the
mouse, and once the server answers again Play plays, and no stream is left."""

import os
import signal
import time

import desk
import harness
from harness import DesktopTest, scenario
from rig import wait_until

# What is heard and what the server shows: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True


class StoppedServer(DesktopTest):

    def play_button_top(self):
        return self.button("Play").extents()[1]

    @scenario(timeout=90)
    def test_play_fails_fast_and_the_strip_answers_while_the_server_is_stopped(self):
        wav = desk.make_wav(os.path.join(self.dir, "short.wav"), (1.0, 660))
        self.start(wav)
        win = self.main_window()
        self.listener.wait_tone(660, timeout=8, since=0)
        self.wait_transport(play=True, stop=False, timeout=8, what="after the end of the file")
        time.sleep(1.0)  # longer than the output is kept after the end: Play needs the server
        top = self.play_button_top()

        # The process that serves the PulseAudio protocol: pulseaudio, or pipewire-pulse.
        server = harness.RIG.protocol_server()
        os.kill(server.pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            self.click_button("Play", win)
            # The strip says what it waits for after half a second, then the box.
            box = wait_until(lambda: [b for b in self.boxes() if b["caption"] == "Warning"], 10, 0.1,
                             "the warning box")[0]
            waited = time.monotonic() - started
            self.assertEqual((box["caption"], box["texts"]), ("Warning", ["Sound Card Busy!"]))
            # The play gives up after two seconds; the rest is the suite looking.
            self.assertLess(waited, 5.0, f"the box came {waited:.1f} s after Play")
            self.screenshot("busy while the server is stopped")
            self.press(box["node"].find("OK", "push button"))
            wait_until(lambda: not self.boxes(), 5, 0.1, "the box to close")
            self.wait_transport(play=True, stop=False, timeout=3, what="after the busy box")

            started = time.monotonic()
            self.click_button("Mode", win)
            wait_until(lambda: self.play_button_top() > top + 10, 5, 0.05,
                       "the title bar (the buttons move down under it)")
            answered = time.monotonic() - started
            self.assertLess(answered, 2.0, f"Mode took {answered:.1f} s while the server was stopped")
            self.screenshot("title bar while the server is stopped")
        finally:
            os.kill(server.pid, signal.SIGCONT)

        heard_from = self.listener.position()
        self.press(self.button("Play"))  # where it is now, under the title bar
        # The play is known by its tone in the monitor's recording, which is kept:
        # on a loaded machine the one-second play may be over before the buttons
        # are first looked at.
        self.listener.wait_tone(660, timeout=8, since=heard_from)
        self.wait_transport(play=True, stop=False, timeout=8, what="at the end of the file played after the stop")
        # The play given up on while the server was stopped leaves no stream behind
        # once the server answers again, nor does the one that played.
        streams = {}

        def none_left():
            streams["now"] = desk.sink_inputs(harness.RIG.env)
            return not streams["now"]
        try:
            wait_until(none_left, 5, 0.1, "the player's streams to be gone")
        except TimeoutError:
            self.fail(f"streams left on the server after the play ended: {streams['now']}")
