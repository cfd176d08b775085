"""The desktop's media controls, as media keys and player panels use them:
playerctl (and dbus-send for what playerctl does not offer) on the rig's
session bus, heard on the sound server's monitor and seen on the strip."""

import os
import subprocess
import threading

import desk
from harness import DesktopTest, scenario
from rig import _die_with_parent, run, wait_until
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

    def follow_status(self):
        """The statuses a panel is told of from now on, as they are announced:
        playerctl --follow prints the status, then each change it hears of."""
        heard = []
        proc = subprocess.Popen(["playerctl", "-p", "sonetta", "--follow", "status"], env=self.program_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                preexec_fn=_die_with_parent)
        self.addCleanup(desk.end_helper, proc)
        threading.Thread(target=lambda: [heard.append(line.strip()) for line in proc.stdout], daemon=True).start()
        return heard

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
        heard = self.follow_status()
        wait_until(lambda: heard, 5, 0.05, "playerctl to follow the status")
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
        # Stop is the Stop button, which pauses: Play goes on from there.
        self.wait_status("Paused")

        # Only local files: a web address is refused and changes nothing.
        r = self.playerctl("open", "http://example.org/a.wav", check=False)
        self.assertNotEqual(r.returncode, 0, "a web address was taken")
        self.assertEqual(self.boxes(), [], "a refused address showed a box")
        self.wait_status("Paused")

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
        self.assertEqual(self.transport(), (False, True))
        self.assertEqual(self.status(), "Playing")
        self.assertIsNone(self.proc.poll(), "the player ended")

        self.press(about.find("OK", "push button"))
        wait_until(lambda: not [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                   "the About window to close")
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
