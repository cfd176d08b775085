"""The stream as the desktop's mixers list it: the file's name, and the
program's name, id and icon, as the sound server shows them."""

import os

import desk
from harness import DesktopTest, scenario
from rig import run, wait_until

# What is heard and what the server shows: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True


class StreamNames(DesktopTest):

    @scenario(timeout=60)
    def test_the_sound_server_lists_the_stream_by_the_file_and_the_program(self):
        wav = desk.make_wav(os.path.join(self.dir, "Evening tune.wav"), (6, 440))
        self.start(wav)
        self.main_window()
        self.listener.wait_tone(440, timeout=8)
        wanted = ['media.name = "Evening tune.wav"', 'application.name = "Sonetta"',
                  'application.id = "sonetta"', 'application.icon_name = "sonetta"', 'media.role = "music"']
        listing = {}

        def listed():
            listing["text"] = run(["pactl", "list", "sink-inputs"], self.program_env(), check=False).stdout
            return all(w in listing["text"] for w in wanted)

        try:
            wait_until(listed, 5, 0.1, "the stream's names at the sound server")
        except TimeoutError:
            missing = [w for w in wanted if w not in listing.get("text", "")]
            self.fail(f"pactl list sink-inputs lacks {missing}:\n{listing.get('text', '')}")
