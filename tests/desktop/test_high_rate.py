"""A 192 kHz, 8-channel, 32-bit float file, as a studio export comes: the sound
server gets the stream in the file's own format, the tone is heard in the
monitor, and the file plays in real time to its end."""

import os

import desk
from harness import DesktopTest, scenario
from rig import run, wait_until

# What is heard and what the server shows: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True


class HighRate(DesktopTest):

    @scenario(timeout=60)
    def test_a_192_khz_8_channel_float_file_is_heard_in_its_own_format_to_its_end(self):
        length = 3.0
        wav = desk.make_wav(os.path.join(self.dir, "studio.wav"), (length, 880), rate=192000, channels=8,
                            float_samples=True)
        self.start(wav)
        start = self.listener.position()
        self.main_window()
        self.listener.wait_tone(880, timeout=8)
        listing = {}

        def in_its_format():
            listing["text"] = run(["pactl", "list", "sink-inputs"], self.program_env(), check=False).stdout
            return "float32le 8ch 192000Hz" in listing["text"]
        try:
            wait_until(in_its_format, 5, 0.1, "the stream in the file's format")
        except TimeoutError:
            self.fail(f"the server shows no float32le 8ch 192000Hz stream:\n{listing.get('text', '')}")

        self.wait_transport(play=True, stop=False, timeout=length + 5, what="at the end of the file")
        self.listener.wait_silence(timeout=5)
        heard = desk.loud_seconds(self.listener.samples(start=start))
        self.assertAlmostEqual(heard, length, delta=0.6, msg=f"{heard:.2f} s of sound heard from a {length} s file")
