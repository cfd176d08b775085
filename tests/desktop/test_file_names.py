"""A file whose name is not UTF-8 (Latin-1 "a\\xe9.wav") beside its look-alike
(the same name with a replacement character): given on the command line, asked
for by the desktop (OpenUri) or dropped on the strip, the very file named plays,
told apart by its tone, and the desktop is told its exact bytes; the same under
a UTF-8 locale and under LANG=C."""

import os
import urllib.parse

import desk
import test_drop
from harness import DesktopTest, scenario
from rig import run, wait_until

BUS_NAME = "org.mpris.MediaPlayer2.sonetta"
LATIN = b"a\xe9.wav"
LOOK_ALIKE = "a\ufffd.wav".encode()
PATH_CHARACTERS = "/!$&'()*+,;=:@"


def uri(path):
    return "file://" + urllib.parse.quote(path, safe=PATH_CHARACTERS)


class FileNames(DesktopTest):

    def setUp(self):
        super().setUp()
        self.sources = []

    def tearDown(self):
        for source in self.sources:
            desk.end_helper(source)
        super().tearDown()

    def playerctl(self, *args):
        return run(["playerctl", "-p", "sonetta", *args], self.program_env(), check=False)

    def open_uri(self, address):
        wait_until(lambda: self.playerctl("status").returncode == 0, 10, 0.1, "the player on the bus")
        r = run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", "/org/mpris/MediaPlayer2",
                 "org.mpris.MediaPlayer2.Player.OpenUri", f"string:{address}"], self.program_env(), check=False)
        self.assertEqual(r.returncode, 0, r.stderr)

    def drop(self, address):
        said = test_drop.Drop.drag(self, test_drop.Drop.at(self, self.main_window(), test_drop.ON_GAP), address)
        self.assertEqual(said, "copy")

    @scenario(timeout=190)
    def test_a_latin1_name_plays_itself_by_every_way_in(self):
        other = desk.make_wav(os.path.join(self.dir, "other.wav"), (60, 550))
        ways = {
            "command line": None,
            "OpenUri": self.open_uri,
            "drop": self.drop,
        }
        for lang in ("C.UTF-8", "C"):
            for way, send in ways.items():
                with self.subTest(f"{way} under LANG={lang}"):
                    folder = os.path.join(self.dir, f"{lang}-{way}".replace(" ", "-")).encode()
                    os.makedirs(folder)
                    # Written under plain names, then renamed: sox takes text names.
                    latin = os.path.join(folder, LATIN)
                    os.rename(desk.make_wav(os.path.join(self.dir, "latin.wav"), (60, 440)), latin)
                    os.rename(desk.make_wav(os.path.join(self.dir, "look-alike.wav"), (60, 1000)),
                              os.path.join(folder, LOOK_ALIKE))
                    try:
                        self.play_and_check(latin, send, other, lang)
                    finally:
                        # Each row starts the program anew, in silence.
                        self.stop_program()
                        if self.listener:
                            self.listener.wait_silence()

    def play_and_check(self, latin, send, other, lang):
        mark = self.listener.position() if self.listener else None
        if send is None:
            self.start(latin, LANG=lang)
        else:
            self.start(other, LANG=lang)
            self.listener.wait_tone(550, timeout=8)
            mark = self.listener.position()
            send(uri(latin))
        self.listener.wait_tone(440, timeout=8, since=mark)
        self.assertEqual(self.boxes(), [], "no box")
        wait_until(lambda: self.playerctl("metadata", "xesam:url").stdout.strip() == uri(latin), 5, 0.1,
                   f"the metadata to carry {uri(latin)} "
                   f"(reads {self.playerctl('metadata', 'xesam:url').stdout.strip()})")
        self.assertEqual(self.playerctl("metadata", "xesam:title").stdout.strip(), "a\ufffd.wav")
