"""Many strips asking the sound server for a new output at once, as when a
session starts or the server has just been restarted: the server is slow then,
not busy, and none of them says "Sound Card Busy!". Each strip's stream reaches
the server, and each ends cleanly at SIGTERM, leaving no process and no stream."""

import os
import re
import signal
import subprocess
import time

import desk
import harness
from harness import DesktopTest, scenario
from rig import _die_with_parent, descendants, end_processes, run, sanitizer_report, wait_until

# Slowness is the server's own: run on PulseAudio and on PipeWire.
RUN_ON_EVERY_SOUND_SERVER = True

INSTANCES = 20
BUS_PREFIX = "org.mpris.MediaPlayer2.sonetta"


class ManyStrips(DesktopTest):

    def spawn(self, wav, gate=None):
        """One strip with `wav` given at start; with `gate` (a pipe's read end),
        it starts only once the gate opens."""
        log = open(os.path.join(self.dir, f"{os.path.basename(wav)}.log"), "ab")
        command = [harness.SONETTA, wav]
        if gate is not None:
            command = ["sh", "-c", 'read _; exec "$@"', "sh", *command]
        with log:
            return subprocess.Popen(command, env=self.program_env(), cwd=self.dir, stdin=gate or subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)

    def files(self, seconds, row):
        """One file per strip, each with a name of its own: the stream's name on
        the server tells whose it is."""
        first = desk.make_wav(os.path.join(self.dir, f"{row}-00.wav"), (seconds, 440))
        names = [first]
        for i in range(1, INSTANCES):
            names.append(os.path.join(self.dir, f"{row}-{i:02d}.wav"))
            os.link(first, names[-1])
        return names

    def warning_owners(self):
        """The process ids of the windows on screen captioned "Warning"."""
        r = run(["xdotool", "search", "--all", "--onlyvisible", "--name", "^Warning$"], harness.RIG.env, check=False)
        owners = set()
        for w in r.stdout.split():
            m = re.search(r"= (\d+)", self.x.prop(int(w), "_NET_WM_PID"))
            if m:
                owners.add(int(m.group(1)))
        return owners

    def streams(self):
        return {p.get("media.name") for p in desk.sink_inputs(harness.RIG.env)}

    def mpris_names(self):
        r = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.ListNames"], self.program_env(), check=False)
        return [n for n in re.findall(r'string "([^"]+)"', r.stdout)
                if n == BUS_PREFIX or n.startswith(BUS_PREFIX + ".")]

    def tell_all(self, method, names):
        """Sends `method` to every strip's media controls at one moment: each
        sender waits at a shared gate; none waits for an answer."""
        gate_out, gate_in = os.pipe()
        senders = [subprocess.Popen(["sh", "-c", 'read _; exec dbus-send "$@"', "sh", "--session", "--type=method_call",
                                     f"--dest={n}", "/org/mpris/MediaPlayer2", f"org.mpris.MediaPlayer2.Player.{method}"],
                                    env=self.program_env(), stdin=gate_out, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
                   for n in names]
        os.close(gate_out)
        os.close(gate_in)
        for s in senders:
            s.wait(timeout=10)

    # ---- the two ways of asking at once ----------------------------------------------

    def started_together(self):
        """Twenty strips started at one moment, each with its file given at start."""
        wavs = self.files(30, "together")
        gate_out, gate_in = os.pipe()
        procs = [self.spawn(wav, gate_out) for wav in wavs]
        self.procs.extend(procs)
        os.close(gate_out)
        os.close(gate_in)
        return procs, wavs

    def told_to_play_after_a_restart(self):
        """Twenty strips running, stopped, told to Play one second after the
        sound server has restarted."""
        wavs = self.files(30, "restart")
        procs = []
        for i, wav in enumerate(wavs):
            # One after another, each on the bus before the next: this start asks nothing of a slow server.
            procs.append(self.spawn(wav))
            self.procs.append(procs[-1])
            wait_until(lambda: len(self.mpris_names()) == i + 1, 20, 0.05, f"strip {i} on the session bus")
        names = self.mpris_names()
        wait_until(lambda: self.streams() >= {os.path.basename(w) for w in wavs}, 20, 0.1,
                   "every strip's first play to reach the server")
        self.tell_all("Stop", names)
        wait_until(lambda: not self.streams(), 10, 0.1, "the stopped strips' streams to go")
        harness.RIG.restart_sound_server()
        time.sleep(1.0)
        self.tell_all("Play", names)
        return procs, wavs

    @scenario(timeout=90)
    def test_twenty_strips_asking_a_slow_server_at_once_get_no_false_box(self):
        rows = [("started_together", self.started_together),
                ("told_to_play_after_a_restart", self.told_to_play_after_a_restart)]
        for name, situation in rows:
            with self.subTest(name):
                self.procs = []
                try:
                    self.check_row(name, situation)
                finally:
                    end_processes([pid for p in self.procs for pid in [p.pid] + descendants(p.pid)])

    def check_row(self, name, situation):
        procs, wavs = situation()
        asked = time.monotonic()
        pids = {p.pid: os.path.basename(w) for p, w in zip(procs, wavs)}
        seen, boxed = set(), {}

        # Each strip either plays or, past the play's own bound, says it cannot.
        def settled():
            seen.update(self.streams())
            for pid in self.warning_owners():
                boxed.setdefault(pid, time.monotonic() - asked)
            return all(pids[pid] in seen or pid in boxed for pid in pids)
        try:
            wait_until(settled, 25, 0.2, "every strip to play or show a box")
        except TimeoutError:
            pass
        for pid in self.warning_owners():
            boxed.setdefault(pid, time.monotonic() - asked)
        when = f" (seen {', '.join(f'{t:.1f}' for t in sorted(boxed.values()))} s after the ask)" if boxed else ""
        print(f"\n[{name} on {harness.RIG.sound_server}] false boxes: {len(boxed)} of {INSTANCES}{when}; "
              f"streams on the server: {len(seen & set(pids.values()))} of {INSTANCES}", flush=True)
        if boxed:
            self.screenshot(f"{name} boxes")
            first = min(boxed, key=boxed.get)
            with open(os.path.join(self.dir, f"{pids[first]}.log"), errors="replace") as f:
                print(f"{pids[first]} printed:\n{f.read()[-2000:]}", flush=True)
        self.assertEqual(sorted(pids[pid] for pid in boxed), [], f"{name}: strips that showed a box")
        self.assertEqual(sorted(set(pids.values()) - seen), [], f"{name}: strips whose stream never reached the server")

        # A signal ends each as the window system's close does, with nothing left.
        for p in procs:
            os.kill(p.pid, signal.SIGTERM)
        codes = []
        for p in procs:
            try:
                codes.append(p.wait(timeout=10))
            except subprocess.TimeoutExpired:
                codes.append(None)
        self.assertEqual(codes, [0] * INSTANCES, f"{name}: exit codes (None: still running)")
        # Whatever a strip left running would now be the runner's, as their subreaper.
        left = [pid for pid in descendants(os.getpid()) if command_name(pid) == "sonetta"]
        self.assertEqual(left, [], f"{name}: processes left behind")
        for wav in wavs:
            with open(os.path.join(self.dir, f"{os.path.basename(wav)}.log"), errors="replace") as f:
                self.assertIsNone(sanitizer_report(f.read()), f"{name}: {wav} printed a sanitizer report")
        try:
            wait_until(lambda: not self.streams(), 5, 0.1, "the strips' streams to go")
        except TimeoutError:
            self.fail(f"{name}: streams left on the server: {sorted(self.streams())}")
        wait_until(lambda: not self.mpris_names(), 10, 0.2, "the strips to leave the session bus")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None
