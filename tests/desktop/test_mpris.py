"""The desktop's media controls, as media keys and player panels use them:
playerctl (and dbus-send for what playerctl does not offer) on the rig's
session bus, heard on the sound server's monitor and seen on the strip."""

import os
import re
import time
import xml.etree.ElementTree as ElementTree

import desk
from harness import DesktopTest, scenario
from rig import run, wait_until
from test_menu import GAP

BUS_NAME = "org.mpris.MediaPlayer2.sonetta"


class MediaControls(DesktopTest):

    def playerctl(self, *args, check=True):
        r = run(["playerctl", "-p", "sonetta", *args], self.program_env(), check=False)
        if check and r.returncode != 0:
            self.fail(f"playerctl {' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    def call(self, method):
        """A method of the root interface, which playerctl does not offer."""
        return run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", "/org/mpris/MediaPlayer2",
                    f"org.mpris.MediaPlayer2.{method}"], self.program_env(), check=False)

    def status(self):
        return self.playerctl("status", check=False).stdout.strip()

    def wait_status(self, expected, timeout=8):
        seen = {"now": None}
        def match():
            seen["now"] = self.status()
            return seen["now"] == expected
        try:
            wait_until(match, timeout, 0.1, f"status {expected}")
        except TimeoutError:
            self.fail(f"playerctl status reads {seen['now']!r}, expected {expected!r}")

    def position(self):
        return float(self.playerctl("position").stdout.strip())

    def set_property(self, name, signature, value):
        """A property Set as any client sends it: (return code, error text)."""
        r = run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", "/org/mpris/MediaPlayer2",
                 "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                 f"string:{name}", f"variant:{signature}:{value}"], self.program_env(), check=False)
        return r.returncode, r.stderr.strip()

    def volume(self):
        return float(self.playerctl("volume").stdout.strip())

    def wait_volume(self, expected, what):
        seen = {"now": None}
        def match():
            seen["now"] = self.volume()
            return abs(seen["now"] - expected) < 0.005
        try:
            wait_until(match, 5, 0.1, what)
        except TimeoutError:
            self.fail(f"{what}: playerctl volume reads {seen['now']}, expected {expected}")

    def our_stream(self):
        """The player's stream on the sound server: (index, volume percentages)."""
        r = run(["pactl", "list", "sink-inputs"], self.program_env())
        for block in r.stdout.split("Sink Input #")[1:]:
            if 'application.name = "Sonetta"' in block:
                percents = [int(p) for p in re.findall(r"(\d+)%", block.split("Volume:", 1)[1].split("\n", 1)[0])]
                return int(block.split("\n", 1)[0]), percents
        return None

    def wait_stream_volume(self, percent, what):
        seen = {"now": None}
        def match():
            seen["now"] = self.our_stream()
            return seen["now"] and seen["now"][1] and all(p == percent for p in seen["now"][1])
        try:
            wait_until(match, 5, 0.1, what)
        except TimeoutError:
            self.fail(f"{what}: the stream reads {seen['now']}, expected {percent} %")

    def start_playing(self, wav, freq, **env):
        self.start(wav, **env)
        # Where the recording stood when the player started, for counting what it played.
        self.started_at = self.listener.position()
        win = self.main_window()
        self.listener.wait_tone(freq, timeout=8)
        # The service comes up with the windows; the desktop sees it playing.
        self.wait_status("Playing")
        return win

    @scenario(timeout=90)
    def test_play_pause_pauses_and_continues_from_the_same_place_and_status_follows_the_end(self):
        length = 4.0
        wav = desk.make_wav(os.path.join(self.dir, "four seconds.wav"), (length, 440))
        self.start_playing(wav, 440)

        self.playerctl("play-pause")
        self.wait_transport(play=True, stop=False, timeout=3, what="after play-pause")
        self.listener.wait_silence(timeout=5)
        self.wait_status("Paused")
        paused_at = self.position()
        self.assertGreater(paused_at, 0)
        mark = self.listener.position()
        wait_until(lambda: self.listener.position() - mark > desk.RATE * 1.5, 5, what="1.5 s of recording")
        self.assertLess(desk.rms(self.listener.samples(start=mark)), 30, "paused, the monitor should be quiet")
        self.assertAlmostEqual(self.position(), paused_at, delta=0.05, msg="the position moved while paused")

        self.playerctl("play-pause")
        self.wait_transport(play=False, stop=True, timeout=3, what="after the second play-pause")
        self.listener.wait_tone(440, timeout=8)
        self.wait_status("Playing", timeout=3)
        heard = self.follow("status")
        # The end of the file, by itself: the desktop is told.
        self.wait_transport(play=True, stop=False, timeout=length + 4, what="at the end of the file")
        wait_until(lambda: heard[-1:] == ["Stopped"], 3, 0.05, f"the end to be announced (heard {heard})")
        self.assertEqual(heard, ["Playing", "Stopped"])
        self.wait_status("Stopped", timeout=3)
        self.listener.wait_silence(timeout=5)
        heard = desk.loud_seconds(self.listener.samples(start=self.started_at))
        self.assertAlmostEqual(heard, length, delta=0.6,
                               msg=f"{heard:.2f} s of sound heard from a {length} s file: not continued")

    @scenario(timeout=90)
    def test_metadata_and_position_tell_the_file_and_a_position_seeks(self):
        # Four seconds of 440 Hz, then four of 1 kHz: what is heard tells where playback is.
        wav = desk.make_wav(os.path.join(self.dir, "two tones.wav"), (4, 440), (4, 1000))
        self.start_playing(wav, 440)

        r = self.playerctl("metadata", "--format", "{{xesam:title}}|{{xesam:url}}|{{mpris:length}}")
        self.assertEqual(r.stdout.strip(),
                         f"two tones.wav|file://{self.dir.replace(' ', '%20')}/two%20tones.wav|8000000")
        print("\n$ playerctl -p sonetta metadata\n" + self.playerctl("metadata").stdout
              + "$ playerctl -p sonetta status\n" + self.playerctl("status").stdout, flush=True)
        at = self.position()
        self.assertTrue(0 < at < 4, f"position {at} while the first tone plays")
        # The program's own introspection, as a client's parser reads it: both
        # interfaces, and the Player's properties.
        r = run(["dbus-send", "--session", "--print-reply=literal", f"--dest={BUS_NAME}", "/org/mpris/MediaPlayer2",
                 "org.freedesktop.DBus.Introspectable.Introspect"], self.program_env(), check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        interfaces = {i.get("name"): i for i in ElementTree.fromstring(r.stdout.strip()).iter("interface")}
        self.assertLessEqual({"org.mpris.MediaPlayer2", "org.mpris.MediaPlayer2.Player"}, set(interfaces))
        self.assertIn("Metadata", [p.get("name") for p in interfaces["org.mpris.MediaPlayer2.Player"].iter("property")])

        mark = self.listener.position()
        self.playerctl("position", "5")
        self.listener.wait_tone(1000, timeout=6, since=mark)
        self.assertGreaterEqual(self.position(), 5.0)
        self.assertEqual(self.transport(), (False, True), "playing after the seek")

    @scenario(timeout=90)
    def test_open_plays_another_file_and_stop_stops_it(self):
        first = desk.make_wav(os.path.join(self.dir, "first.wav"), (30, 440))
        second = desk.make_wav(os.path.join(self.dir, "second take.wav"), (30, 1000))
        self.start_playing(first, 440)

        mark = self.listener.position()
        self.playerctl("open", "file://" + second.replace(" ", "%20"))
        self.listener.wait_tone(1000, timeout=8, since=mark)
        wait_until(lambda: self.playerctl("metadata", "xesam:title").stdout.strip() == "second take.wav", 5, 0.1,
                   "the second file in the metadata")
        self.wait_status("Playing")

        self.playerctl("stop")
        self.wait_transport(play=True, stop=False, timeout=3, what="after stop")
        self.listener.wait_silence(timeout=5)
        self.wait_status("Stopped")

        # Only local files: a web address is refused and changes nothing.
        r = self.playerctl("open", "http://example.org/a.wav", check=False)
        self.assertNotEqual(r.returncode, 0, "a web address was taken")
        self.assertEqual(self.boxes(), [], "a refused address showed a box")
        self.wait_status("Stopped")

    @scenario(timeout=90)
    def test_the_desktops_stop_stops_and_play_begins_the_file_again(self):
        # Three seconds of 440 Hz, then 1 kHz: what is heard tells where playback is.
        wav = desk.make_wav(os.path.join(self.dir, "two tones.wav"), (3, 440), (20, 1000))
        self.start_playing(wav, 440)
        self.listener.wait_tone(1000, timeout=8)

        heard = self.follow("status")
        self.playerctl("stop")
        self.wait_transport(play=True, stop=False, timeout=3, what="after the desktop's stop")
        self.listener.wait_silence(timeout=5)
        self.wait_status("Stopped")
        wait_until(lambda: heard[-1:] == ["Stopped"], 3, 0.05, f"the stop to be announced (heard {heard})")
        self.assertEqual(self.position(), 0.0, "the place after the desktop's stop")

        mark = self.listener.position()
        self.playerctl("play")
        self.wait_transport(play=False, stop=True, timeout=3, what="after the desktop's play")
        self.listener.wait_tone(440, timeout=8, since=mark)
        self.wait_status("Playing")
        self.assertLess(self.position(), 3.0, "played from the beginning")

    @scenario(timeout=90)
    def test_a_seek_with_the_slider_row_hidden_leaves_its_timer_off(self):
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
        self.start_playing(wav, 440)
        slider = self.strip().find("Position", "slider")
        self.assertIsNotNone(slider, "the hidden slider on the accessibility bus")
        self.assertEqual(slider.value(), 0, "the hidden thumb before the seek")
        self.playerctl("position", "5")
        wait_until(lambda: self.position() >= 5.0, 5, 0.1, "the seek")
        at = slider.value()
        self.assertAlmostEqual(at, 5000, delta=300, msg="the thumb goes where the seek went")
        # No tick moves the thumb of a row nobody sees.
        time.sleep(1.5)
        self.assertEqual(slider.value(), at, "the hidden thumb moved after the seek")
        self.assertGreater(self.position(), 6.0, "still playing")

    @scenario(timeout=120)
    def test_volume_is_the_streams_own_both_ways_and_holds_for_the_run(self):
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (60, 440))
        second = desk.make_wav(os.path.join(self.dir, "second.wav"), (60, 1000))
        self.start_playing(wav, 440)
        self.assertEqual(self.volume(), 1.0)
        loud = desk.rms(self.listener.samples(0.5))
        heard = self.follow("volume")

        # Set by the desktop: the stream's own volume, on the mixer's scale; what
        # is set outside 0..1 is taken to its nearer end.
        for asked, reads, percent in ((0.5, 0.5, 50), (1.5, 1.0, 100), (-0.25, 0.0, 0), (0.25, 0.25, 25)):
            code, error = self.set_property("Volume", "double", asked)
            self.assertEqual(code, 0, f"Volume {asked}: {error}")
            self.wait_volume(reads, f"after setting {asked}")
            self.wait_stream_volume(percent, f"after setting {asked}")
        self.playerctl("volume", "0.5")
        self.wait_volume(0.5, "after playerctl volume 0.5")
        self.wait_stream_volume(50, "after playerctl volume 0.5")
        time.sleep(2)  # the monitor runs behind the stream
        # The mixers' 50 %, which the server makes well under half the amplitude.
        ratio = desk.rms(self.listener.samples(0.5)) / loud
        self.assertTrue(0.05 < ratio < 0.35, f"at volume 0.5 the monitor has {ratio:.2f} of the sound at 1.0")
        print("\n$ playerctl -p sonetta volume\n" + self.playerctl("volume").stdout
              + "$ pactl list sink-inputs\n" + run(["pactl", "list", "sink-inputs"], self.program_env()).stdout,
              flush=True)

        # Set by a mixer: read back, and announced.
        index = self.our_stream()[0]
        run(["pactl", "set-sink-input-volume", str(index), "30%"], self.program_env())
        self.wait_volume(0.3, "after the mixer's 30 %")
        print(f"$ pactl set-sink-input-volume {index} 30%\n$ playerctl -p sonetta volume\n"
              + self.playerctl("volume").stdout + f"(announced: {heard})", flush=True)
        wait_until(lambda: any(abs(float(line) - 0.3) < 0.005 for line in heard), 5, 0.05,
                   f"the mixer's change to be announced (heard {heard})")

        # It holds through a pause, a Rewind and another file, whose new stream starts at it.
        self.playerctl("pause")
        self.wait_status("Paused")
        self.playerctl("play")
        self.wait_status("Playing")
        self.click_button("Rewind")
        self.listener.wait_tone(440, timeout=8)
        self.wait_stream_volume(30, "after pause, play and Rewind")
        self.playerctl("open", "file://" + second)
        self.listener.wait_tone(1000, timeout=8)
        self.wait_stream_volume(30, "the second file's stream")
        self.assertAlmostEqual(self.volume(), 0.3, delta=0.005)

        # It is not a preference: Exit writes the two, and nothing else.
        self.call("Quit")
        self.assertEqual(self.wait_exit(), 0)
        with open(self.settings_path) as f:
            self.assertEqual(f.read().split(), ["[Other]", "ShowSlider=0", "MoveMode=0"])

    @scenario(timeout=90)
    def test_rate_0_pauses_other_rates_change_nothing_and_wrong_types_are_invalid_arguments(self):
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
        self.start_playing(wav, 440)
        for name, signature, value in (("Volume", "string", "loud"), ("Rate", "string", "0"), ("Volume", "int32", "1")):
            code, error = self.set_property(name, signature, value)
            self.assertNotEqual(code, 0, f"{name} as {signature} was taken")
            self.assertIn("org.freedesktop.DBus.Error.InvalidArgs", error, f"{name} as {signature}")
        self.assertEqual(self.volume(), 1.0)
        self.wait_status("Playing")

        code, error = self.set_property("Rate", "double", 2.0)
        self.assertEqual(code, 0, error)
        time.sleep(0.5)
        self.wait_status("Playing")
        code, error = self.set_property("Rate", "double", 0.0)
        self.assertEqual(code, 0, error)
        self.wait_status("Paused")
        self.wait_transport(play=True, stop=False, timeout=3, what="after Rate 0")
        self.listener.wait_silence(timeout=5)
        self.assertEqual(run(["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}",
                              "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                              "string:org.mpris.MediaPlayer2.Player", "string:Rate"],
                             self.program_env()).stdout.split()[-1], "1", "Rate reads 1.0")

    @scenario(timeout=60)
    def test_metadata_has_the_files_own_tags(self):
        tagged = desk.tag_wav(desk.make_wav(os.path.join(self.dir, "tagged.wav"), (30, 440)),
                              INAM="Evening Song", IART="The Testers", IPRD="Null Sink Sessions")
        self.start_playing(tagged, 440)
        r = self.playerctl("metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}")
        self.assertEqual(r.stdout.strip(), "Evening Song|The Testers|Null Sink Sessions")
        print("\n$ playerctl -p sonetta metadata\n" + self.playerctl("metadata").stdout, flush=True)

    @scenario(timeout=60)
    def test_quit_writes_the_settings_and_ends_with_code_0(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start_playing(wav, 440)
        self.assertFalse(os.path.exists(self.settings_path))
        r = self.call("Quit")
        self.assertEqual(r.returncode, 0, f"Quit was not answered: {r.stderr.strip()}")
        self.assertEqual(self.wait_exit(), 0, "exit code after Quit")
        with open(self.settings_path) as f:
            self.assertEqual(f.read().split(), ["[Other]", "ShowSlider=0", "MoveMode=0"])

    @scenario(timeout=90)
    def test_controls_change_nothing_while_the_about_window_is_shown(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (60, 440))
        win = self.start_playing(wav, 440)
        g = self.x.geometry(win)
        self.x.click(g["x"] + GAP[0], g["y"] + GAP[1], button=3)
        self.press({e.name: e for e in self.popup_menu()}["About..."])
        about = wait_until(lambda: [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                           "the About window")[0]

        for command in (["play-pause"], ["stop"], ["position", "10"]):
            r = self.playerctl(*command, check=False)
            self.assertNotEqual(r.returncode, 0, f"{command} was taken while the About window was up")
            self.assertIn("waiting for an answer", r.stderr, f"{command}: {r.stderr.strip()}")
        r = self.call("Quit")
        self.assertNotEqual(r.returncode, 0, "Quit was taken while the About window was up")
        self.listener.wait_tone(440, timeout=3)
        # The strip's buttons read as disabled while it takes no input.
        self.assertEqual(self.transport(), (False, False))
        self.assertEqual(self.status(), "Playing")
        self.assertIsNone(self.proc.poll(), "the player ended")

        self.press(about.find("OK", "push button"))
        wait_until(lambda: not [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                   "the About window to close")
        self.wait_transport(play=False, stop=True, timeout=3, what="after OK")
        self.playerctl("play-pause")
        self.wait_transport(play=True, stop=False, timeout=3, what="play-pause after OK")
        self.listener.wait_silence()

    @scenario(timeout=60)
    def test_raise_brings_a_minimised_strip_back(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        win = self.start_playing(wav, 440)
        self.click_button("Minimize", win)
        wait_until(lambda: not self.x.geometry(win)["mapped"], 5, 0.1, "the strip to leave the screen")
        r = self.call("Raise")
        self.assertEqual(r.returncode, 0, r.stderr.strip())
        wait_until(lambda: self.x.geometry(win)["mapped"], 5, 0.1, "the strip to come back")
        wait_until(lambda: self.x.active_window() == win, 5, 0.1, "the strip to be the active window")
        self.assertIn("_NET_WM_STATE_ABOVE", self.x.net_wm_state(win))

    @scenario(timeout=60)
    def test_without_a_session_bus_the_player_plays_as_before(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(wav, DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.dir}/no-bus-here")
        self.main_window()
        self.listener.wait_tone(440, timeout=8)
        self.assertEqual(self.status(), "", "a player was found on the rig's bus")
        self.click_button("Exit")
        self.assertEqual(self.wait_exit(), 0, "exit code after Exit")
