"""A session bus or accessibility bus that does not answer, and none at all: the
strip and a file given at start come as on any desktop, on a session bus of the
scenario's own (the rig's stays untouched for the others). A bus that was stopped
gets the media controls once it answers again; without one, nothing is started
for the player and nothing is written to its home."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import desk
import harness
from harness import DesktopTest, scenario
from rig import _die_with_parent, descendants, end_processes, run, wait_until

# Far above what the start takes on a loaded machine, far below what a wait for
# the bus would take (libdbus's 25 s, or for good).
WINDOW_WITHIN = 5.0
SOUND_WITHIN = 8.0


def _name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


class Buses(DesktopTest):

    def setUp(self):
        super().setUp()
        # A socket's path must be short, and the rig's folders are not.
        self.bus_dir = tempfile.mkdtemp(prefix="sonetta-bus-")
        self.addCleanup(shutil.rmtree, self.bus_dir, True)
        self.helpers = []
        self.stopped = []
        self.addCleanup(self.end_helpers)

    def program_env(self, **extra):
        # A value of None leaves the name out of the player's environment.
        env = super().program_env(**{k: v for k, v in extra.items() if v is not None})
        for name in [k for k, v in extra.items() if v is None]:
            env.pop(name, None)
        return env

    def end_helpers(self):
        for pid in self.stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        pids = []
        for proc in self.helpers:
            pids += [proc.pid] + descendants(proc.pid)
        end_processes(pids)

    def session_bus(self):
        """A session bus of the scenario's own: (its dbus-daemon, its address)."""
        r, w = os.pipe()
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 f"--address=unix:path={self.bus_dir}/bus", f"--print-address={w}"],
                                env=self.program_env(), pass_fds=(w,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        os.close(w)
        self.helpers.append(proc)
        with os.fdopen(r) as f:
            address = f.readline().strip()
        self.assertTrue(address.startswith("unix:"), f"the scenario's bus reported {address!r}")
        return proc, address

    def accessibility_bus(self, session):
        """The accessibility bus on `session`, as a desktop with assistive
        technology on has it: (the pid of its own dbus-daemon, its address)."""
        env = self.program_env(DBUS_SESSION_BUS_ADDRESS=session)
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self.helpers.append(launcher)

        # Nothing is asked of org.a11y.Bus before the launcher owns it: a call to
        # a name nobody owns yet makes the bus start a launcher of its own (its
        # service file), the two race for the name and the loser quits, with its
        # daemon. Only the bus driver is asked until then, which starts nothing.
        def owner():
            name = self.bus_call(session, "GetNameOwner", "string:org.a11y.Bus")
            return name and name[-1].startswith(":") and name[-1]
        launcher_name = wait_until(owner, 10, 0.05, "the accessibility bus's launcher on the session bus")
        self.assertEqual(self.bus_call(session, "GetConnectionUnixProcessID", f"string:{launcher_name}")[-1:],
                         [str(launcher.pid)], "the process that owns org.a11y.Bus")
        # Its unique name, which nothing is ever started for.
        r = run(["dbus-send", f"--bus={session}", "--print-reply=literal", f"--dest={launcher_name}",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env, check=False)
        found = r.returncode == 0 and r.stdout.strip()
        self.assertTrue(found and found.startswith("unix:"), f"the accessibility bus's address: {r.stdout!r}")
        # The launcher answers once its daemon has printed the address, so that
        # daemon is running; the bus itself names the process it runs in.
        daemon = self.bus_call(found, "GetConnectionUnixProcessID", "string:org.freedesktop.DBus")
        daemon = int(daemon[-1]) if daemon and daemon[-1].isdigit() else None
        self.assertIn(daemon, descendants(launcher.pid), "the accessibility bus's daemon under its launcher")
        return daemon, found

    def bus_call(self, address, method, *args):
        """A call to the bus driver of the bus at `address`: the words of its reply."""
        return run(["dbus-send", f"--bus={address}", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", f"org.freedesktop.DBus.{method}", *args],
                   harness.RIG.env, check=False).stdout.split()

    def on_bus(self, address):
        """Whether the player has a connection of its own on the bus at `address`."""
        for name in self.bus_call(address, "ListNames"):
            if name.startswith(":"):
                pid = self.bus_call(address, "GetConnectionUnixProcessID", f"string:{name}")
                if pid and pid[-1] == str(self.proc.pid):
                    return True
        return False

    def stop(self, pid):
        os.kill(pid, signal.SIGSTOP)
        self.stopped.append(pid)

    def go_on(self, pid):
        os.kill(pid, signal.SIGCONT)
        self.stopped.remove(pid)

    def start_timed(self, wav, **env):
        """Starts the player on `wav`: (seconds to the strip on screen, seconds
        to its stream on the sound server), both checked against their bounds."""
        # The recording starts first, so that its own start is not counted.
        self.listener = self.listener or desk.Listener(harness.RIG.env)
        began = time.monotonic()
        self.start(wav, **env)
        self.main_window(timeout=WINDOW_WITHIN)
        window = time.monotonic() - began
        wait_until(lambda: self.our_stream(), SOUND_WITHIN, 0.02, "the player's stream")
        sound = time.monotonic() - began
        self.listener.wait_tone(440, timeout=8)
        print(f"\n{self.id().rsplit('.', 1)[-1]}: window after {window:.2f} s, stream after {sound:.2f} s",
              flush=True)
        return window, sound

    def our_stream(self):
        r = run(["pactl", "list", "sink-inputs"], harness.RIG.env, check=False)
        return 'application.name = "Sonetta"' in r.stdout

    def status(self, session):
        r = run(["playerctl", "-p", "sonetta", "status"], self.program_env(DBUS_SESSION_BUS_ADDRESS=session),
                check=False)
        return r.stdout.strip()

    def exit_by_the_button(self):
        self.click_button("Exit")
        self.assertEqual(self.wait_exit(), 0, "exit code after Exit")

    @scenario(timeout=120)
    def test_a_bus_that_does_not_answer_keeps_neither_the_window_nor_the_sound(self):
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
        # (case, the bus stopped): both answering first, as the others to compare with.
        for case, stopped in (("both buses answer", None), ("the accessibility bus stopped", "accessibility"),
                              ("the session bus stopped", "session")):
            with self.subTest(case):
                try:
                    self.bus_case(wav, stopped)
                finally:
                    self.stop_program()
                    self.end_helpers()
                    self.helpers, self.stopped = [], []
                    if self.listener:
                        self.listener.stop()
                        self.listener = None

    def bus_case(self, wav, stopped):
        daemon, session = self.session_bus()
        a11y_daemon, a11y = self.accessibility_bus(session)
        if stopped:
            self.stop(a11y_daemon if stopped == "accessibility" else daemon.pid)
        self.start_timed(wav, DBUS_SESSION_BUS_ADDRESS=session)
        if stopped == "session":
            # Once the bus answers again, the desktop gets the player.
            self.go_on(daemon.pid)
            wait_until(lambda: self.status(session) == "Playing", 10, 0.1,
                       "the player on the session bus once it answers")
        else:
            wait_until(lambda: self.status(session) == "Playing", 5, 0.1, "the player on the session bus")
        if stopped == "accessibility":
            self.go_on(a11y_daemon)
        # Assistive technology has the player where both buses answered at start,
        # and not for the run where one did not: the start's own look at the bus,
        # which the bus now answers, ends at once and leaves nothing there.
        if stopped is None:
            wait_until(lambda: self.on_bus(a11y), 5, 0.1, "the player on the accessibility bus")
        else:
            wait_until(lambda: not self.on_bus(a11y), 5, 0.1, "the start's look at the accessibility bus to end")
            time.sleep(1)
            self.assertFalse(self.on_bus(a11y), "the player on the accessibility bus")
        self.exit_by_the_button()

    @scenario(timeout=60)
    def test_without_any_session_bus_nothing_is_started_and_nothing_written(self):
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (30, 440))
        runtime = os.path.join(self.bus_dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        before = set(descendants(os.getpid()))
        self.start_timed(wav, DBUS_SESSION_BUS_ADDRESS=None, XDG_RUNTIME_DIR=runtime)
        started = descendants(self.proc.pid)
        self.assertEqual([_name_of(p) for p in started], [], "processes the player started")
        self.exit_by_the_button()
        left = [p for p in set(descendants(os.getpid())) - before if _name_of(p).startswith("dbus")]
        self.assertEqual([_name_of(p) for p in left], [], "bus processes left behind")
        self.assertFalse(os.path.exists(os.path.join(self.home, ".dbus")), "a ~/.dbus in the player's home")
        self.assertEqual(os.listdir(runtime), [], "files in the runtime folder")

