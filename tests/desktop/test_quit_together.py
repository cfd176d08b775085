"""Many strips ending at the same moment, as at log-out or `playerctl -a`: each
is told to Quit through the desktop's media controls at once, and all of them
write the one settings file together. None shows a box, all end with code 0,
and the file is a whole one."""

import os
import re
import subprocess

import desk
import harness
from harness import DesktopTest, scenario
from rig import _die_with_parent, descendants, end_processes, run, sanitizer_report, wait_until

INSTANCES = 20
ROUNDS = 3
BUS_PREFIX = "org.mpris.MediaPlayer2.sonetta"


class QuitTogether(DesktopTest):

    def mpris_names(self):
        r = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.ListNames"], self.program_env(), check=False)
        return [n for n in re.findall(r'string "([^"]+)"', r.stdout)
                if n == BUS_PREFIX or n.startswith(BUS_PREFIX + ".")]

    def start_instances(self, wav, round):
        """Twenty strips, opened one after another as a user opens them: each is
        on the session bus before the next starts (twenty starting at the same
        instant could each find the sound server too busy to play)."""
        procs = []
        self.addCleanup(lambda: end_processes([pid for p in procs for pid in [p.pid] + descendants(p.pid)]))
        for i in range(INSTANCES):
            with open(os.path.join(self.dir, f"sonetta-{round}-{i}.log"), "ab") as log:
                procs.append(subprocess.Popen([harness.SONETTA, wav], env=self.program_env(), cwd=self.dir,
                                              stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                              start_new_session=True))
            try:
                wait_until(lambda: len(self.mpris_names()) == i + 1, 20, 0.05, f"strip {i} on the session bus")
            except TimeoutError:
                self.screenshot(f"strip {i} not on the bus")
                self.fail(f"round {round}: strip {i} did not come up on the session bus "
                          f"(ended: {procs[-1].poll()})")
        return procs

    def quit_all_at_once(self, names):
        """Quit to every name, each waiting at a shared gate that opens for all of
        them together."""
        gate_out, gate_in = os.pipe()
        quits = [subprocess.Popen(["sh", "-c", 'read _; exec dbus-send "$@"', "sh", "--session", "--print-reply",
                                   f"--dest={name}", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"],
                                  env=self.program_env(), stdin=gate_out, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True, preexec_fn=_die_with_parent)
                 for name in names]
        os.close(gate_out)
        os.close(gate_in)
        for q, name in zip(quits, names):
            _, err = q.communicate(timeout=30)
            self.assertEqual(q.returncode, 0, f"Quit to {name} was not answered: {err.strip()}")

    @scenario(timeout=150)
    def test_twenty_strips_told_to_quit_at_once_all_end_without_a_box(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (60, 440))
        # The moment two writers meet is short: a few rounds give it more chances.
        for round in range(ROUNDS):
            procs = self.start_instances(wav, round)
            names = self.mpris_names()
            for p in procs:
                self.assertIsNone(p.poll(), f"an instance ended before Quit with code {p.returncode}")
            if round == 0:
                self.screenshot("twenty strips")
            self.quit_all_at_once(names)

            # A box would hold its strip open until someone pressed OK.
            codes = []
            for p in procs:
                try:
                    codes.append(p.wait(timeout=20))
                except subprocess.TimeoutExpired:
                    self.screenshot("still open")
                    codes.append(None)
            self.assertEqual(codes, [0] * INSTANCES, f"round {round}: exit codes (None: still open, a box?)")

            with open(self.settings_path) as f:
                self.assertEqual(f.read().split(), ["[Other]", "ShowSlider=0", "MoveMode=0"])
            self.assertEqual([n for n in os.listdir(self.config) if n.startswith(".SONETTA.INI.")], [],
                             "temporary files left behind")
            for i in range(INSTANCES):
                with open(os.path.join(self.dir, f"sonetta-{round}-{i}.log"), errors="replace") as f:
                    self.assertIsNone(sanitizer_report(f.read()), f"instance {i} printed a sanitizer report")
            wait_until(lambda: not self.mpris_names(), 10, 0.2, "the players to leave the session bus")
