"""The desktop the suite runs the player on.

One Rig is a private X server (Xvfb), a window manager (openbox), a D-Bus
session bus with the accessibility bus on it, and a sound server with a null
sink as its default (PulseAudio, or PipeWire with its PulseAudio server), all
under one temporary folder. The suite starts it and takes it down again; every
process it starts is ended on the way out, also when a test fails or times out.

Nothing of the environment the suite is started from reaches the rig or the
player but what allowed_environment() lets through: a test run from a desktop
session sees none of the user's bus, display, sound server or folders.
"""

import atexit
import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

SCREEN_W, SCREEN_H = 1024, 768
SINK = "sonetta_desk"

# The sound servers a rig can run: PulseAudio itself, or PipeWire with
# wireplumber and pipewire-pulse, which serves the PulseAudio protocol.
SOUND_SERVERS = ("pulseaudio", "pipewire")

# A sanitizer build's options (fatal reports, suppression files) reach the
# program through these; the rig's own tools are not instrumented and ignore them.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")

# What a process the suite starts may take from the suite's own environment:
# the system's basics and the sanitizers' options. The rig adds its own HOME,
# XDG folders, runtime folder, bus, display and sound server.
ALLOWED_VARIABLES = ("PATH", "LANG", "LANGUAGE", "TZ", "TMPDIR", "ASAN_SYMBOLIZER_PATH", "LLVM_SYMBOLIZER_PATH",
                     *SANITIZER_VARIABLES)

# Where a test's registration lists the names it sets on purpose (CTest's
# ENVIRONMENT): the suite's own process keeps those as well.
ON_PURPOSE = "SONETTA_TEST_SETTINGS"

# The suite's own settings, which a developer gives the run (never the programs
# it starts): the folder the screenshot scenarios keep their pictures in.
SUITE_SETTINGS = ("SONETTA_DESKTOP_SHOTS",)


def _allowed(name):
    return name in ALLOWED_VARIABLES or name.startswith("LC_")


def allowed_environment(settings=None, base=None):
    """An environment built from the allow-list: the allowed names of `base`
    (the suite's own environment by default) and then `settings`, where a
    value of None leaves the name out."""
    source = os.environ if base is None else base
    env = {k: v for k, v in source.items() if _allowed(k)}
    for name, value in (settings or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def keep_only_allowed_environment():
    """Clears the suite's own environment down to the allow-list and what its
    registration set on purpose, before anything starts, and gives the suite a
    HOME, XDG folders and runtime folder of its own (removed when it ends), so
    that no helper it runs without an environment of its own (and no library
    it loads) meets the user's session or folders. The session bus named there
    is not running: with none named, the bus library would start one for the
    first X client through dbus-launch and leave it behind."""
    on_purpose = set(filter(None, os.environ.get(ON_PURPOSE, "").split(",")))
    for name in list(os.environ):
        if not (_allowed(name) or name in on_purpose or name == ON_PURPOSE or name in SUITE_SETTINGS):
            del os.environ[name]
    home = tempfile.mkdtemp(prefix="sonetta-suite-")
    atexit.register(shutil.rmtree, home, True)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": runtime,
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/bus",
    })
    os.makedirs(os.environ["XDG_CONFIG_HOME"])


# What a sanitizer prints at the start of a report, in a program's output.
SANITIZER_REPORT = re.compile(r"^(==\d+==ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|SUMMARY: \w+Sanitizer"
                              r"|\S+:\d+:\d+: runtime error: )", re.M)


def sanitizer_report(text):
    """The first line of a sanitizer report in `text`, or None."""
    m = SANITIZER_REPORT.search(text)
    return text[m.start():].split("\n", 1)[0] if m else None

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Processes that daemonise under us stay our descendants, so that
    end_descendants() finds them."""
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _die_with_parent():
    # Runs in the child between fork and exec: if the suite is killed outright,
    # the kernel ends its direct children too.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("latin-1")
        except OSError:
            continue
        # The command name is in parentheses and may contain anything.
        fields = stat[stat.rfind(")") + 2:].split()
        kids.setdefault(int(fields[1]), []).append(int(entry))
    return kids


def descendants(pid):
    kids = _children_map()
    found, todo = [], [pid]
    while todo:
        for child in kids.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().decode("latin-1")
        return state[state.rfind(")") + 2] != "Z"
    except OSError:
        return False


def end_processes(pids, grace=3.0):
    """SIGTERM each process by id, then SIGKILL what is left after `grace`."""
    pids = [p for p in pids if p != os.getpid()]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            _reap()
            pids = [p for p in pids if _alive(p)]
            if not pids:
                return
            time.sleep(0.05)


def remove_x_displays_of(pid):
    """Removes what an X server that has ended left in /tmp: the lock files
    that name `pid` and the sockets of their displays. A server that was
    killed (or a compositor ended before it could) cannot remove them itself."""
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            with open(lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            continue
        if owner != pid or _alive(pid):
            continue
        number = os.path.basename(lock)[2:-5]
        for path in (lock, f"/tmp/.X11-unix/X{number}"):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def end_descendants():
    end_processes(descendants(os.getpid()))
    _reap()


def _reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def run(cmd, env, timeout=10, check=True):
    """Runs a short helper command (xprop, xdotool, pactl ...) with a bound."""
    r = subprocess.run(cmd, env=env, capture_output=True, text=True,
                       timeout=timeout, preexec_fn=_die_with_parent)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value or `timeout` passes.
    Returns the value; raises TimeoutError naming `what` otherwise."""
    deadline = time.monotonic() + timeout
    last_exc = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except AssertionError:
            raise  # a verdict (the player has ended, say): no use waiting on
        except Exception as exc:  # the thing we wait for may not exist yet
            last_exc = exc
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_exc})" if last_exc else ""
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


class Rig:
    def __init__(self, sound_server="pulseaudio"):
        if sound_server not in SOUND_SERVERS:
            raise ValueError(f"no such sound server: {sound_server!r} (one of {', '.join(SOUND_SERVERS)})")
        self.sound_server = sound_server
        self.root = None
        self.env = None
        self.procs = {}
        self.display = None

    # ---- start -----------------------------------------------------------------

    def start(self):
        become_subreaper()
        self.root = tempfile.mkdtemp(prefix="sonetta-desktop-")
        self.runtime = os.path.join(self.root, "run")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.logs)
        home = os.path.join(self.root, "rig-home")
        base = allowed_environment({
            "HOME": home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_SESSION_TYPE": "x11",
            "LANG": "C.UTF-8",
            "LC_ALL": None,
            "NO_AT_BRIDGE": "0",
        })
        for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(base[folder], exist_ok=True)
        self.env = base
        try:
            self._start_x()
            self._start_dbus()
            self._start_a11y()
            self._start_wm()
            if self.sound_server == "pipewire":
                self._start_pipewire()
            else:
                self._start_pulse()
        except BaseException:
            self.stop()
            raise
        return self

    def _spawn(self, name, cmd, env=None, **kw):
        log = open(os.path.join(self.logs, f"{name}.log"), "wb")
        p = subprocess.Popen(cmd, env=env or self.env, stdin=subprocess.DEVNULL,
                             stdout=kw.pop("stdout", log), stderr=log,
                             preexec_fn=_die_with_parent, **kw)
        log.close()
        self.procs[name] = p
        return p

    def _start_x(self):
        r, w = os.pipe()
        p = self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0",
                                 f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp",
                                 "-noreset", "+extension", "RANDR"],
                        pass_fds=(w,))
        os.close(w)
        try:
            number = self._read_reported(r, "Xvfb to pick a display", "xvfb").strip()
        finally:
            os.close(r)
        if not number.isdigit():
            raise RuntimeError(f"Xvfb did not report a display (exit {p.poll()}); its last lines:\n"
                               + self.log_tail("xvfb", 8))
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def _start_dbus(self):
        r, w = os.pipe()
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             f"--address=unix:path={self.runtime}/bus",
                             f"--print-address={w}"], pass_fds=(w,))
        os.close(w)
        try:
            address = self._read_reported(r, "the session bus", "dbus").strip()
        finally:
            os.close(r)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_a11y(self):
        self._spawn("at-spi-bus-launcher",
                    ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        # The launcher publishes the accessibility bus's address on the session
        # bus. Wait for it to own its name first: a call to a name that nobody owns
        # yet makes the bus start a second launcher, and one of the two then quits.
        def owned():
            r = run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                    self.env, check=False)
            return "true" in r.stdout
        self._wait_for(owned, "the accessibility bus launcher", "at-spi-bus-launcher", interval=0.05)

        def address():
            r = run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], self.env, check=False)
            return r.stdout.strip() if r.returncode == 0 and "unix:" in r.stdout else None
        # Only the suite's own process reads the accessibility bus from the
        # environment: Qt 6.4 given AT_SPI_BUS_ADDRESS connects before its bridge
        # listens and then never registers, so the program finds it on the session bus.
        self.a11y_address = self._wait_for(address, "the accessibility bus", "at-spi-bus-launcher")
        # Start the registry now, so that the program finds it when it registers.
        def registry():
            r = run(["dbus-send", f"--bus={self.a11y_address}", "--print-reply",
                     "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                     "org.freedesktop.DBus.Properties.Get", "string:org.a11y.atspi.Accessible",
                     "string:ChildCount"], self.env, check=False)
            return r.returncode == 0
        self._wait_for(registry, "the accessibility registry", "at-spi-bus-launcher")

    def _start_wm(self):
        self._spawn("openbox", ["openbox", "--sm-disable"])
        def managed():
            r = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False)
            return "window id" in r.stdout
        self._wait_for(managed, "openbox to manage the screen", "openbox")

    def _start_pulse(self):
        self.pulse_socket = os.path.join(self.runtime, "pulse-native")
        conf = os.path.join(self.root, "pulse.pa")
        with open(conf, "w") as f:
            f.write(f"load-module module-null-sink sink_name={SINK} rate=48000 channels=2\n"
                    f"load-module module-native-protocol-unix socket={self.pulse_socket} auth-anonymous=1\n"
                    f"set-default-sink {SINK}\n")
        env = dict(self.env)
        env["PULSE_RUNTIME_PATH"] = os.path.join(self.runtime, "pulse")
        self._spawn("pulseaudio", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--system=no", "-F", conf,
                                   "--log-target=stderr"], env=env)
        self.env["PULSE_SERVER"] = f"unix:{self.pulse_socket}"
        self._wait_server_answers()

    def _start_pipewire(self):
        """PipeWire, its session manager and its PulseAudio server, on the rig's
        own bus and runtime folder, with the rig's (empty) config folder over
        the system's configuration; the null sink is made through the
        PulseAudio protocol, as a desktop's sound settings would."""
        env = dict(self.env)
        env["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        self._spawn("pipewire", ["pipewire"], env=env)
        self._wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), "pipewire's socket",
                       "pipewire", interval=0.05)
        self._spawn("wireplumber", ["wireplumber"], env=env)
        self._spawn("pipewire-pulse", ["pipewire-pulse"], env=env)
        self.pulse_socket = os.path.join(self.runtime, "pulse", "native")
        self.env["PULSE_SERVER"] = f"unix:{self.pulse_socket}"
        self._wait_server_answers()
        run(["pactl", "load-module", "module-null-sink", f"sink_name={SINK}", "rate=48000", "channels=2"], self.env)
        # The default sink is a setting in the session manager's "default"
        # metadata, which wireplumber makes a moment after it starts: asked
        # before, pipewire-pulse answers "Not supported" (seen with several
        # desktops starting at once on a loaded machine).
        def default_metadata():
            r = run(["pw-metadata", "-n", "default"], env, check=False)
            return r.returncode == 0 and 'Found "default" metadata' in r.stdout
        self._wait_for(default_metadata, "wireplumber's default metadata", "wireplumber", interval=0.05)
        run(["pactl", "set-default-sink", SINK], self.env)

        def default_is_ours():
            return f"Default Sink: {SINK}" in run(["pactl", "info"], self.env, check=False).stdout
        self._wait_for(default_is_ours, f"{SINK} to be the default sink", "wireplumber")
        info = run(["pactl", "info"], self.env).stdout
        if "PipeWire" not in info:
            raise RuntimeError(f"the rig's PulseAudio protocol is not served by PipeWire:\n{info}")

    def _wait_server_answers(self):
        self._wait_for(lambda: run(["pactl", "info"], self.env, check=False).returncode == 0,
                       "the sound server", self.protocol_server_name())

    def _wait_for(self, predicate, what, name, timeout=15, interval=0.1):
        """Waits as wait_until() does for `what`, which the rig's process `name`
        provides; if that process ends meanwhile, fails at once with how it
        ended and its last lines of output, not with a timeout."""
        def ready():
            self._check_running(name)
            return predicate()
        try:
            return wait_until(ready, timeout, interval, what)
        except TimeoutError as exc:
            raise TimeoutError(f"{exc}; {name}'s last lines:\n{self.log_tail(name, 8)}") from None

    def _check_running(self, name):
        p = self.procs[name]
        if p.poll() is not None:
            how = (f"exited with status {p.returncode}" if p.returncode >= 0
                   else f"was ended by signal {-p.returncode}")
            raise AssertionError(f"{name} {how}; its last lines:\n{self.log_tail(name, 8)}")

    def restart_sound_server(self):
        """Ends the sound server (each of PipeWire's three processes) and starts
        it again, null sink and all, as a user restarting it does; returns once
        the new one answers."""
        names = ["pipewire-pulse", "wireplumber", "pipewire"] if self.sound_server == "pipewire" else ["pulseaudio"]
        procs = [self.procs.pop(n) for n in names]
        end_processes([p.pid for p in procs])
        for p in procs:
            p.wait(timeout=5)
        if self.sound_server == "pipewire":
            self._start_pipewire()
        else:
            self._start_pulse()

    def protocol_server_name(self):
        """The rig's process that serves the PulseAudio protocol (the one the
        player talks to): pulseaudio, or pipewire-pulse."""
        return "pipewire-pulse" if self.sound_server == "pipewire" else "pulseaudio"

    def protocol_server(self):
        return self.procs[self.protocol_server_name()]

    def _read_reported(self, fd, what, name):
        """The line the rig's process `name` reports on `fd` once it is ready."""
        try:
            return self._read_line(fd, 15, what)
        except TimeoutError as exc:
            ended = self.procs[name].poll()
            how = "" if ended is None else f" ({name} ended with status {ended})"
            raise TimeoutError(f"{exc}{how}; {name}'s last lines:\n{self.log_tail(name, 8)}") from None

    @staticmethod
    def _read_line(fd, timeout, what):
        import select
        data = b""
        deadline = time.monotonic() + timeout
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError(f"timed out waiting for {what}")
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        return data.decode()

    # ---- state -----------------------------------------------------------------

    def check_alive(self):
        dead = [n for n, p in self.procs.items() if p.poll() is not None]
        if dead:
            raise RuntimeError(f"rig process(es) ended: {', '.join(dead)}; logs in {self.logs}")

    def log_tail(self, name, lines=20):
        try:
            with open(os.path.join(self.logs, f"{name}.log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    # ---- stop ------------------------------------------------------------------

    def stop(self, keep_logs=None):
        """Ends every process the suite started; with `keep_logs`, the rig's
        logs are copied there first."""
        end_descendants()
        if keep_logs and self.root and os.path.isdir(self.logs):
            shutil.copytree(self.logs, keep_logs, dirs_exist_ok=True)
        for p in self.procs.values():
            try:
                p.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        self.procs.clear()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
