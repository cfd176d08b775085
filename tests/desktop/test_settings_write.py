"""Exit when the settings cannot be written: a FIFO named SONETTA.INI, and a
settings folder on a read-only file system. The user gets the error box, and
after OK the player goes on, stopped, so that Exit can be tried again; the
window system's close (the taskbar's Close) ends it with code 0. The settings are left as
they were."""

import os
import stat
import subprocess

import desk
import harness
from harness import DesktopTest, scenario
from rig import wait_until

SETTINGS = "[Other]\nShowSlider=1\nMoveMode=0\n"


class SettingsWrite(DesktopTest):

    def tone(self):
        return desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))

    def exit_through_the_box(self, win):
        # Playing when Exit is pressed: the device stops, and stays stopped.
        self.wait_transport(play=False, stop=True, what="playing before Exit")
        for attempt in ("first", "second"):
            self.click_button("Exit", win)
            box = self.wait_box()
            self.assertEqual((box["caption"], box["texts"], box["buttons"]),
                             (harness.CAPTION + " ", [f"Unable to write to {self.settings_path}."], ["OK"]))
            self.screenshot(f"settings box, {attempt} Exit")
            self.press(box["node"].find("OK", "push button"))
            wait_until(lambda: not self.boxes(), 5, 0.1, "the box to close")
            self.assertRaises(subprocess.TimeoutExpired, self.proc.wait, 1.0)
            self.wait_transport(play=True, stop=False, what=f"the strip after the {attempt} Exit's box")
        self.x.close(win)
        self.assertEqual(self.wait_exit(), 0, "exit code after the window system's close")

    @scenario(timeout=60)
    def test_a_fifo_named_like_the_settings_neither_stops_the_start_nor_is_written(self):
        os.mkfifo(self.settings_path)
        self.start(self.tone(), listen=False)
        # Start-up read nothing from it: the strip is there, without its slider row.
        win = self.main_window(timeout=15)
        self.assertEqual(self.x.geometry(win)["h"], 17)
        self.exit_through_the_box(win)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.settings_path).st_mode))

    @scenario(timeout=60)
    def test_a_read_only_settings_folder_gives_the_box_and_the_player_goes_on(self):
        # A read-only bind mount binds root too, as the tests run as root. It
        # lives in a mount namespace of the player's own.
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace here: " + probe.stderr.decode(errors="replace").strip())
        self.write_settings(show_slider=True, move_mode=False)
        wrapper = os.path.join(self.dir, "read-only-settings")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\n'
                    'exec unshare --mount sh -c \'mount --bind -o ro "$0" "$0" && exec "$@"\' '
                    f'"{self.config}" "{harness.SONETTA}" "$@"\n')
        os.chmod(wrapper, 0o755)

        saved, harness.SONETTA = harness.SONETTA, wrapper
        try:
            self.start(self.tone(), listen=False)
        finally:
            harness.SONETTA = saved
        win = self.main_window(timeout=15)
        # The settings were read: the slider row is there.
        wait_until(lambda: self.x.geometry(win)["h"] == 42, 5, 0.1, "the strip with its slider row")
        self.exit_through_the_box(win)
        with open(self.settings_path) as f:
            self.assertEqual(f.read(), SETTINGS)
        self.assertEqual(sorted(os.listdir(self.config)), ["SONETTA.INI"])
