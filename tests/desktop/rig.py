"""The desktop the suite runs the player on.

One Rig is a private X server (Xvfb), a window manager (openbox), a D-Bus
session bus with the accessibility bus on it, and a PulseAudio server with a
null sink, all under one temporary folder. The suite starts it and takes it
down again; every process it starts is ended on the way out, also when a test
fails or times out.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

SCREEN_W, SCREEN_H = 1024, 768
SINK = "sonetta_desk"

# A sanitizer build's options (fatal reports, suppression files) reach the
# program through these; the rig's own tools are not instrumented and ignore them.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")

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
    def __init__(self):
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
        base = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "LC_ALL", "TERM", "USER", "LOGNAME", "SHELL")
                or k in SANITIZER_VARIABLES}
        base.update({
            "HOME": os.path.join(self.root, "rig-home"),
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.root, "rig-home", ".config"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
        })
        base.pop("LC_ALL", None)
        os.makedirs(base["XDG_CONFIG_HOME"])
        self.env = base
        try:
            self._start_x()
            self._start_dbus()
            self._start_a11y()
            self._start_wm()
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
            number = self._read_line(r, 15, "Xvfb to pick a display").strip()
        finally:
            os.close(r)
        if not number.isdigit():
            raise RuntimeError(f"Xvfb did not report a display (exit {p.poll()})")
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def _start_dbus(self):
        r, w = os.pipe()
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             f"--address=unix:path={self.runtime}/bus",
                             f"--print-address={w}"], pass_fds=(w,))
        os.close(w)
        try:
            address = self._read_line(r, 10, "the session bus").strip()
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
        wait_until(owned, 15, 0.05, "the accessibility bus launcher")

        def address():
            r = run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], self.env, check=False)
            return r.stdout.strip() if r.returncode == 0 and "unix:" in r.stdout else None
        # Only the suite's own process reads the accessibility bus from the
        # environment: Qt 6.4 given AT_SPI_BUS_ADDRESS connects before its bridge
        # listens and then never registers, so the program finds it on the session bus.
        self.a11y_address = wait_until(address, 15, 0.1, "the accessibility bus")
        # Start the registry now, so that the program finds it when it registers.
        def registry():
            r = run(["dbus-send", f"--bus={self.a11y_address}", "--print-reply",
                     "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                     "org.freedesktop.DBus.Properties.Get", "string:org.a11y.atspi.Accessible",
                     "string:ChildCount"], self.env, check=False)
            return r.returncode == 0
        wait_until(registry, 15, 0.1, "the accessibility registry")

    def _start_wm(self):
        self._spawn("openbox", ["openbox", "--sm-disable"])
        def managed():
            r = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False)
            return "window id" in r.stdout
        wait_until(managed, 15, 0.1, "openbox to manage the screen")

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
        def ready():
            return run(["pactl", "info"], self.env, check=False).returncode == 0
        wait_until(ready, 15, 0.1, "the sound server")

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
