"""The whole program against the GUI players, measured as a user runs them.

Every player gets a desktop of its own (the desktop suite's rig without the
accessibility bus, as on a desktop where no screen reader runs) and a private
home folder, so that the players of one round play side by side and the X
server's and the sound server's time are each one player's alone. Rounds run
one after another; every figure is the median over the rounds. The launch
times are taken afterwards on one desktop, one launch at a time, the players
in turn (one launch of each, then the next of each), so that a change in the
machine's load falls on all of them alike.

Launch -> stream is when the sound server reports the player's stream; launch
-> first sound is when the first frame that is not silence reaches the sink,
as its monitor shows it (the time of that frame's own block: the sink renders
a block at once, so no frame in it is out before the block is): a player may
make its stream long before it gives it sound, or the other way round.

Wakeups are the voluntary context switches (the process slept and was woken);
the involuntary ones, where the scheduler took the processor from it, are
shown beside them as "preempted", since they measure the machine's load more
than the player. Memory is the peak RSS, which counts the shared libraries'
pages in full, and beside it the private memory (USS: the pages no other
process maps) and the proportional share (PSS), from /proc/PID/smaps_rollup.

Every player also plays once more on a desktop with assistive technology on,
as a screen reader's user has it: the accessibility bus with its registry
(at-spi2-registryd), a listener registered for every object, window and focus
event, the bus's ScreenReaderEnabled set, and the toolkits' bridges enabled
("..., AT-SPI" rows).

Figures of processor time (from /proc/PID/task/*/schedstat) and of context
switches are counted per process and hold up under the load of other work on
the machine; times from launch to the window or to the stream do not, which is
why they are the minimum, median and maximum of several launches.

    python3 bench/gui_bench.py PATH/TO/sonetta [PATH/TO/wakeup_floor [PATH/TO/qt_timer_floor [PATH/TO/toolkit_floor]]]
    BENCH_BEFORE=PATH/TO/other/sonetta   also measures another build, in the same rounds

Two floor rows, measured the same way beside the paused player: a program that
does nothing but wake ten times a second (a bare poll()), and a Qt Widgets
program with a small window and an empty 100 ms timer, the least any program
on the toolkit pays for the slider's ticks. The targets are stated against the
Qt floor and against paplay in the same round, not as absolute figures, since
what the machine and the sound server charge differs from run to run.

Two more floors show where a target lies below what any program on the
toolkit pays: the same Qt window with a thumb that a 100 ms timer moves
across the slider row's groove at the rate the player's thumb crosses it over
the file (the least a Qt program pays to show a moving thumb), and, among the
launches, bench/toolkit_floor (a Qt application that makes its stream and
plays as soon as the application exists: the least a program on the toolkit
needs to its first sound), once as it is and once making a window with a
button first, as the player makes its window before it opens the file.
"""

import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))

import desk  # noqa: E402
import rig as rigmod  # noqa: E402
from harness import BUTTON, BUTTON_LEFT  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "3"))
LAUNCHES = int(os.environ.get("BENCH_LAUNCHES", "10"))
FILE_SECONDS = 30
# Steady playing: from a few seconds after the stream appears (start-up and the
# first fill of the server's buffer are over) to a few before the file ends.
STEADY = (4.0, 28.0)
# After the end of the file (and the server's buffer), for the players that stay.
IDLE_AFTER_END = (FILE_SECONDS + 5.0, FILE_SECONDS + 15.0)
# Stopped or paused a few seconds into the file, measured from a moment later.
PAUSE_AT = 3.0
PAUSED = (6.0, 16.0)
POLL = 0.25


class BenchRig(rigmod.Rig):
    """The suite's desktop without the accessibility bus: with it Qt and GTK
    would mirror every change of every widget to assistive technology."""

    def _start_a11y(self):
        pass

    def start(self):
        super().start()
        self.env["NO_AT_BRIDGE"] = "1"
        return self


# What a screen reader does on the accessibility bus, as far as the players
# can tell: it says it is there, and listens for every event they send.
SCREEN_READER = """
import subprocess, pyatspi
subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                "string:ScreenReaderEnabled", "variant:boolean:true"], check=True)
pyatspi.Registry.registerEventListener(lambda event: None, "object:", "window:", "focus:")
pyatspi.Registry.start()
"""


class ScreenReaderRig(rigmod.Rig):
    """The suite's desktop with its accessibility bus and registry, a listener
    for every event as a screen reader has, and the toolkits' bridges on."""

    def start(self):
        super().start()
        self._spawn("screen-reader", ["/usr/bin/python3", "-c", SCREEN_READER])
        self.env.update({"NO_AT_BRIDGE": "0", "QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        # Listening once the registry knows of the listener's events.
        def listening():
            r = run_quiet(["dbus-send", f"--bus={self.a11y_address}", "--print-reply",
                           "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                           "org.a11y.atspi.Registry.GetRegisteredEvents"], self.env)
            return r is not None and "object:" in r.stdout.lower()
        rigmod.wait_until(listening, 15, 0.1, "the screen reader's listener")
        return self


# ---- counters of a process, all its threads ----------------------------------------

def _threads(pid):
    """tid -> (ns on the processor, context switches, of which involuntary) of
    every thread of pid."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
        except (OSError, ValueError, IndexError):
            continue
        v = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
        n = re.search(r"^nonvoluntary_ctxt_switches:\s+(\d+)", status, re.M)
        if v and n:
            out[tid] = (ns, int(v.group(1)) + int(n.group(1)), int(n.group(1)))
    return out


def _private_kib(pid):
    """(USS, PSS) of pid in KiB, from smaps_rollup; None where it cannot be read."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            text = f.read()
    except OSError:
        return None
    def field(key):
        m = re.search(rf"^{key}:\s+(\d+) kB", text, re.M)
        return int(m.group(1)) if m else 0
    return field("Private_Clean") + field("Private_Dirty"), field("Pss")


def _status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            m = re.search(rf"^{key}:\s+(\d+) kB", f.read(), re.M)
        return int(m.group(1)) if m else None
    except OSError:
        return None


class Span:
    """Processor time and context switches of one process over a span, over all
    its threads, also those that start or end inside it (the last reading of a
    thread that ends counts; the polls keep it close)."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = time.monotonic()
        self.names = {}
        self.base = {}
        self.last = {}
        self.poll()
        self.base = dict(self.last)
        self.t1 = self.t0

    def poll(self):
        now = _threads(self.pid)
        for tid, v in now.items():
            self.base.setdefault(tid, (0, 0, 0))
            self.last[tid] = v
            if tid not in self.names:
                try:
                    with open(f"/proc/{self.pid}/task/{tid}/comm") as f:
                        self.names[tid] = f.read().strip() + (" (main)" if tid == str(self.pid) else "")
                except OSError:
                    pass
        if now:
            self.t1 = time.monotonic()

    def end(self):
        self.poll()
        self.t1 = time.monotonic()
        seconds = max(self.t1 - self.t0, 1e-9)
        # Per thread name (threads of one name summed): where the time and the wakeups go.
        threads = {}
        for t in self.last:
            delta = [a - b for a, b in zip(self.last[t], self.base[t])]
            total = threads.setdefault(self.names.get(t, t), [0, 0, 0])
            for i, d in enumerate(delta):
                total[i] += d
        ns, switches, involuntary = (sum(v[i] for v in threads.values()) for i in range(3))
        return {"seconds": seconds, "cpu_ms": ns / 1e6, "switches": switches, "involuntary": involuntary,
                "threads": {n: (v[0] / 1e6, v[1], v[2]) for n, v in threads.items()}}


# ---- the sound that reaches the sink ---------------------------------------------

def first_after(cond, times, since, timeout):
    """The first of `times` (which a reader thread appends to under `cond`, and
    notifies) at or after `since`, waiting up to `timeout` for it; or None."""
    deadline = time.monotonic() + timeout
    with cond:
        while True:
            for t in times:
                if t >= since:
                    return t
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            cond.wait(left)


MONITOR_RATE = 48000
MONITOR_FRAME = 4   # s16le, two channels


class MonitorWatcher:
    """Times (monotonic) at which sound that is not silence reaches the sink,
    from its monitor. The monitor is read with a short latency (which keeps the
    sink's short too while it is read). The sink renders a block at once, and a
    stream's first frame starts the block it is mixed into: so a frame's own
    time is its block's, when the block arrives, and not the block's start in
    the sink's timeline, which lies before the frame was there to mix (taken
    so, the first sound came before the stream)."""

    def __init__(self, env):
        self.sound = []   # one time per block that holds sound
        self._cond = threading.Condition()
        self.proc = subprocess.Popen(["parec", "--raw", f"--device={rigmod.SINK}.monitor", "--format=s16le",
                                      f"--rate={MONITOR_RATE}", "--channels=2", "--latency-msec=5"],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        pending = b""
        while True:
            block = os.read(fd, 65536)
            now = time.monotonic()
            if not block:
                return
            block = pending + block
            whole = len(block) - len(block) % MONITOR_FRAME
            block, pending = block[:whole], block[whole:]
            if not any(block):
                continue
            with self._cond:
                self.sound.append(now)
                self._cond.notify_all()

    def wait(self, since, timeout):
        """The time of the first sound after `since`, or None."""
        return first_after(self._cond, self.sound, since, timeout)

    def stop(self):
        self.proc.terminate()


# ---- the sound server's streams, as they come and go ----------------------------

class StreamWatcher:
    """Times (monotonic) at which sink inputs appear and go, from `pactl
    subscribe`, which the server tells of each as it happens."""

    def __init__(self, env):
        self.events = []
        self._cond = threading.Condition()
        self.proc = subprocess.Popen(["stdbuf", "-oL", "pactl", "subscribe"], env=env, text=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        # Ready once it reports a change we make ourselves (it may not listen yet
        # when the first is made).
        def heard():
            since = time.monotonic()
            r = run_quiet(["pactl", "load-module", "module-null-sink", "sink_name=bench_ping"], env)
            seen = self.wait("new", "sink", since, 0.5)
            if r is not None and r.returncode == 0:
                run_quiet(["pactl", "unload-module", r.stdout.strip()], env)
            return seen
        rigmod.wait_until(heard, 15, 0, "pactl subscribe to listen")

    def _read(self):
        for line in self.proc.stdout:
            m = re.match(r"Event '(\w+)' on ([\w-]+) #(\d+)", line)
            if m:
                with self._cond:
                    self.events.append((time.monotonic(), m.group(1), m.group(2)))
                    self._cond.notify_all()

    def wait(self, kind, facility, since, timeout):
        """The time of the first `kind` event on `facility` after `since`, or None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for t, k, f in self.events:
                    if t >= since and k == kind and f == facility:
                        return t
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)


class MapWatcher(desk._XevWatcher):
    """Times at which a top-level window is mapped (the window manager's frame,
    or a window of its own that is not override-redirect), from xev on the root."""

    def __init__(self, env):
        self.maps = []
        self._cond = threading.Condition()
        super().__init__(desk.X(env), "root", "substructure")

    def _event(self, text):
        if text.startswith("MapNotify") and "override NO" in text:
            with self._cond:
                self.maps.append(time.monotonic())
                self._cond.notify_all()

    def wait(self, since, timeout):
        return first_after(self._cond, self.maps, since, timeout)


def run_quiet(cmd, env, timeout=10):
    try:
        return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return None


# ---- the players ----------------------------------------------------------------

class Player:
    """How one player is started on a file, with what its private home holds."""

    def __init__(self, name, cmd, window, files=None, pause=None):
        self.name = name
        self.cmd = cmd            # list; "{file}" is the file, "{ipc}" a control socket
        self.window = window      # shows a window (launch -> window mapped applies)
        self.files = files or {}  # path under the home folder -> content
        self.pause = pause        # how to stop or pause it: "stop button", "mpv ipc"

    def home(self, root):
        home = os.path.join(root, "home-" + re.sub(r"\W+", "-", self.name))
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        for rel, text in self.files.items():
            path = os.path.join(home, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return home

    def start(self, rig, wav, home):
        env = dict(rig.env)
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
        ipc = os.path.join(home, "ipc")
        cmd = [a.replace("{file}", wav).replace("{ipc}", ipc) for a in self.cmd]
        t0 = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        proc.t0 = t0
        proc.ipc = ipc
        return proc


def stop_process(proc):
    """Ends a player and everything in its session, by force if it lingers."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=3)
            return
        except subprocess.TimeoutExpired:
            pass


def players(sonetta):
    ini = "[Other]\nShowSlider={}\nMoveMode=0\n"
    # audacious and qmmp start with their own defaults, which pick the sound
    # server; a scenario fails where no stream of the player reaches it.
    return [
        Player("Sonetta", [sonetta, "{file}"], True, {".config/SONETTA.INI": ini.format(0)}),
        Player("Sonetta, slider row", [sonetta, "{file}"], True, {".config/SONETTA.INI": ini.format(1)}),
        Player("audacious", ["audacious", "{file}"], True),
        Player("qmmp", ["qmmp", "{file}"], True),
        Player("mpv --force-window=yes", ["mpv", "--force-window=yes", "{file}"], True),
        Player("mpv --no-video", ["mpv", "--no-video", "{file}"], False),
        Player("ffplay -nodisp", ["ffplay", "-nodisp", "-loglevel", "quiet", "{file}"], False),
        Player("paplay", ["paplay", "{file}"], False),
    ]


# ---- one scenario on one desktop ---------------------------------------------------

class Scenario(threading.Thread):
    """One player on its own desktop: started on the file, measured while it
    plays steadily, then (for `pause`) stopped or paused, or left to the end."""

    def __init__(self, player, wav, mode, rig_class=None):
        super().__init__(daemon=True)
        self.player, self.wav, self.mode = player, wav, mode  # mode: "play" | "pause"
        self.rig_class = rig_class or BenchRig
        self.result = {}
        self.error = None
        self.rig = None

    def prepare(self):
        self.rig = self.rig_class().start()
        self.streams = StreamWatcher(self.rig.env)
        self.home = self.player.home(self.rig.root)

    def run(self):
        try:
            self._run()
        except Exception as exc:  # reported with the table, not fatal to the other players
            self.error = f"{type(exc).__name__}: {exc}"

    def _servers(self):
        return [("server", self.rig.procs["pulseaudio"].pid), ("x", self.rig.procs["xvfb"].pid)]

    def _measure(self, proc, t_from, t_to):
        """Counters of the player and the two servers from t_from to t_to
        (monotonic), polling the player as it goes; None where it has ended."""
        _sleep_until(t_from)
        if proc.poll() is not None:
            return None
        spans = {"player": Span(proc.pid)}
        spans.update({k: Span(pid) for k, pid in self._servers()})
        while time.monotonic() < t_to and proc.poll() is None:
            self._sample_peaks(proc)
            spans["player"].poll()
            time.sleep(POLL)
        ended = proc.poll() is not None
        out = {k: s.end() for k, s in spans.items()}
        out["ended"] = ended
        return out

    def _sample_peaks(self, proc):
        hwm = _status_kib(proc.pid, "VmHWM")
        if hwm:
            self.result["rss_kib"] = max(self.result.get("rss_kib", 0), hwm)
        private = _private_kib(proc.pid)
        if private:
            self.result["uss_kib"] = max(self.result.get("uss_kib", 0), private[0])
            self.result["pss_kib"] = max(self.result.get("pss_kib", 0), private[1])
        try:
            n = len(os.listdir(f"/proc/{proc.pid}/task"))
            self.result["threads"] = max(self.result.get("threads", 0), n)
        except OSError:
            pass

    def _run(self):
        proc = self.player.start(self.rig, self.wav, self.home)
        try:
            if self.mode == "floor":
                # No stream: measured over the paused span from its start.
                self.result["paused"] = self._measure(proc, proc.t0 + PAUSED[0], proc.t0 + PAUSED[1])
                return
            t_stream = self.streams.wait("new", "sink-input", proc.t0, 20)
            if t_stream is None:
                raise RuntimeError("no stream reached the sound server")
            if self.mode == "play":
                self.result["steady"] = self._measure(proc, t_stream + STEADY[0], t_stream + STEADY[1])
                # Peaks over the whole file, also for those that end with it.
                while time.monotonic() < t_stream + IDLE_AFTER_END[0] and proc.poll() is None:
                    self._sample_peaks(proc)
                    time.sleep(POLL)
                self.result["idle"] = self._measure(proc, t_stream + IDLE_AFTER_END[0],
                                                    t_stream + IDLE_AFTER_END[1])
            else:
                _sleep_until(t_stream + PAUSE_AT)
                self._pause(proc)
                self.result["paused"] = self._measure(proc, t_stream + PAUSED[0], t_stream + PAUSED[1])
        finally:
            stop_process(proc)

    def _pause(self, proc):
        if self.player.pause == "stop button":
            x = desk.X(self.rig.env)
            wins = rigmod.wait_until(lambda: x.windows_of(proc.pid), 10, 0.1, "the strip")
            g = x.geometry(wins[0])
            x.click(g["x"] + BUTTON_LEFT["Stop"] + BUTTON // 2, g["y"] + BUTTON // 2)
            x.move(900, 700)  # off the strip: no hover while it is measured
        elif self.player.pause == "mpv ipc":
            rigmod.wait_until(lambda: os.path.exists(proc.ipc), 10, 0.1, "mpv's control socket")
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(proc.ipc)
                s.sendall(b'{"command": ["set_property", "pause", true]}\n')
                s.recv(4096)


def _sleep_until(t):
    left = t - time.monotonic()
    if left > 0:
        time.sleep(left)


def run_round(scenarios):
    """Starts every scenario's desktop, then all players at once; ends every
    desktop at the end (the rig's ending takes all our descendants at once)."""
    try:
        for s in scenarios:
            s.prepare()
        for s in scenarios:
            s.start()
        for s in scenarios:
            s.join(FILE_SECONDS + 60)
            if s.is_alive():
                s.error = "did not finish in time"
    finally:
        rigmod.end_descendants()
        for s in scenarios:
            if s.rig:
                s.rig.stop()


# ---- launches ---------------------------------------------------------------------

def launch_once(player, wav, home, rig, streams, maps, sound):
    """Milliseconds from launch to the window mapped, to the stream at the
    server and to the first sound at the sink (None where it did not come)."""
    proc = player.start(rig, wav, home)
    try:
        t_stream = streams.wait("new", "sink-input", proc.t0, 20)
        t_sound = sound.wait(proc.t0, 20)
        t_map = maps.wait(proc.t0, 20) if player.window else None
    finally:
        stop_process(proc)
    # Let its stream and its sound go before the next launch, so that they are
    # not taken for the next one's.
    streams.wait("remove", "sink-input", proc.t0, 5)
    time.sleep(0.3)
    def ms(t):
        return None if t is None else (t - proc.t0) * 1000
    return ms(t_map), ms(t_stream), ms(t_sound)


def launches(players_, wav, n, rig, streams, maps, sound):
    """name -> (to window, to stream, to first sound), lists of milliseconds over
    n launches of each player after one round that warms the caches and the
    homes; one launch of each player in turn."""
    homes = {p.name: p.home(rig.root) for p in players_}
    out = {p.name: ([], [], []) for p in players_}
    for i in range(n + 1):
        for p in players_:
            figures = launch_once(p, wav, homes[p.name], rig, streams, maps, sound)
            if i == 0:
                continue
            for values, v in zip(out[p.name], figures):
                if v is not None:
                    values.append(v)
    return out


# ---- the table ----------------------------------------------------------------------

def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, digits=2):
    if v is None:
        return "-"
    return f"{v:.{digits}f}"


def ratio(v, base):
    if v is None or not base:
        return ""
    return f"({v / base:.1f}x)"


def per_second(m, key):
    return m[key] / m["seconds"] if m else None


def summarize(rounds, name, phase):
    """Medians of a player's figures over the rounds, for a phase
    ("steady", "idle", "paused")."""
    ms = [r[name].get(phase) for r in rounds if r.get(name)]
    def pick(fn):
        return med([fn(m) for m in ms if m])
    return {
        "cpu": pick(lambda m: m["player"]["cpu_ms"] / m["player"]["seconds"]),
        "wakeups": pick(lambda m: (m["player"]["switches"] - m["player"]["involuntary"]) / m["player"]["seconds"]),
        "involuntary": pick(lambda m: m["player"]["involuntary"] / m["player"]["seconds"]),
        "server": pick(lambda m: m["server"]["cpu_ms"] / m["server"]["seconds"]),
        "server_wakeups": pick(lambda m: (m["server"]["switches"] - m["server"]["involuntary"])
                               / m["server"]["seconds"]),
        "x30": pick(lambda m: m["x"]["cpu_ms"] / m["x"]["seconds"] * 30),
        "ended": any(r[name].get(phase) is None for r in rounds if r.get(name)),
        "rss": med([r[name].get("rss_kib") for r in rounds if r.get(name)]),
        "uss": med([r[name].get("uss_kib") for r in rounds if r.get(name)]),
        "pss": med([r[name].get("pss_kib") for r in rounds if r.get(name)]),
        "threads": med([r[name].get("threads") for r in rounds if r.get(name)]),
    }


def thread_figures(rounds, name, phase):
    """thread name -> (median ms/s, median voluntary wakeups/s, median
    preempted/s) over the rounds."""
    per = {}
    for r in rounds:
        m = r.get(name, {}).get(phase)
        if not m:
            continue
        seconds = m["player"]["seconds"]
        for t, (cpu, switches, involuntary) in m["player"]["threads"].items():
            per.setdefault(t, []).append([cpu / seconds, (switches - involuntary) / seconds, involuntary / seconds])
    return {t: [med([f[i] for f in v]) for i in range(3)] for t, v in per.items()}


def main():
    sonetta = os.path.abspath(sys.argv[1])
    bench_dir = os.path.join(os.path.dirname(os.path.dirname(sonetta)), "bench")
    floor_program = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(bench_dir, "wakeup_floor")
    qt_floor_program = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else \
        os.path.join(bench_dir, "qt_timer_floor")
    toolkit_floor_program = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else \
        os.path.join(bench_dir, "toolkit_floor")
    before = os.environ.get("BENCH_BEFORE")
    before = os.path.abspath(before) if before else None
    for program in [sonetta, floor_program, qt_floor_program, toolkit_floor_program] + ([before] if before else []):
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program}")
    rigmod.become_subreaper()
    # qmmp keeps a socket of its own straight in /tmp, whatever TMPDIR says, and
    # leaves it there; one the bench's rounds made goes with the bench.
    qmmp_socket = f"/tmp/qmmp.sock.{os.getuid()}"
    qmmp_socket_there = os.path.lexists(qmmp_socket)
    work = tempfile.mkdtemp(prefix="sonetta-gui-bench-")
    wav = os.path.join(work, "tone 44k1.wav")
    hi = os.path.join(work, "tone 192k 8ch float.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", str(FILE_SECONDS), "sine", "440", "vol", "0.3"], check=True)
    subprocess.run(["sox", "-n", "-r", "192000", "-c", "8", "-e", "floating-point", "-b", "32", hi,
                    "synth", str(FILE_SECONDS), "sine", "440", "vol", "0.3"], check=True)

    all_players = players(sonetta)
    by_name = {p.name: p for p in all_players}
    row_stopped = Player("Sonetta, slider row, after Stop", by_name["Sonetta, slider row"].cmd, True,
                         by_name["Sonetta, slider row"].files, pause="stop button")
    mpv_paused = Player("mpv --force-window=yes, paused",
                        ["mpv", "--force-window=yes", "--input-ipc-server={ipc}", "{file}"], True,
                        pause="mpv ipc")
    floor = Player("floor: 10 wakeups/s, nothing else", [floor_program], False)
    qt_floor = Player("floor: Qt window, empty 100 ms timer", [qt_floor_program], True)
    thumb_floor = Player("floor: Qt window, thumb moving", [qt_floor_program, "--thumb", str(FILE_SECONDS)], True)
    launch_floors = [Player("floor: Qt application, stream", [toolkit_floor_program], False),
                     Player("floor: ... and a window first", [toolkit_floor_program, "--window"], False)]
    hi_players = [Player("Sonetta, 192 kHz 8 ch float", by_name["Sonetta"].cmd, True, by_name["Sonetta"].files),
                  Player("paplay, 192 kHz 8 ch float", by_name["paplay"].cmd, False)]
    paused_players = [row_stopped, mpv_paused]
    if before:
        # Another build of the player, in the same rounds and the same launch turns.
        ours = [by_name["Sonetta"], by_name["Sonetta, slider row"]]
        extra = [Player("before: " + p.name, [before] + p.cmd[1:], True, p.files) for p in ours]
        all_players[2:2] = extra
        paused_players.append(Player("before: " + row_stopped.name, [before] + row_stopped.cmd[1:], True,
                                     row_stopped.files, pause="stop button"))
        hi_players.insert(1, Player("before: " + hi_players[0].name, [before] + hi_players[0].cmd[1:], True,
                                    hi_players[0].files))
    floors = [floor, qt_floor, thumb_floor]
    # Every player once more with assistive technology on.
    a11y_players = [Player(p.name + ", AT-SPI", p.cmd, p.window, p.files) for p in all_players + floors]
    a11y_floor_names = {p.name + ", AT-SPI" for p in floors}

    rounds, errors = [], []
    try:
        for r in range(RUNS):
            print(f"round {r + 1} of {RUNS}: "
                  f"{len(all_players) + len(hi_players) + len(paused_players) + len(floors) + len(a11y_players)} "
                  f"players side by side, "
                  f"{FILE_SECONDS} s of the file and {IDLE_AFTER_END[1] - IDLE_AFTER_END[0]:.0f} s after...",
                  file=sys.stderr, flush=True)
            scenarios = ([Scenario(p, wav, "play") for p in all_players]
                         + [Scenario(p, hi, "play") for p in hi_players]
                         + [Scenario(p, wav, "pause") for p in paused_players]
                         + [Scenario(p, wav, "floor") for p in floors]
                         + [Scenario(p, wav, "floor" if p.name in a11y_floor_names else "play", ScreenReaderRig)
                            for p in a11y_players])
            run_round(scenarios)
            rounds.append({s.player.name: s.result for s in scenarios})
            errors += [f"round {r + 1}, {s.player.name}: {s.error}" for s in scenarios if s.error]

        print(f"launches: {LAUNCHES} of each player, one at a time, the players in turn...", file=sys.stderr,
              flush=True)
        rig = BenchRig().start()
        sound = None
        try:
            streams, maps = StreamWatcher(rig.env), MapWatcher(rig.env)
            sound = MonitorWatcher(rig.env)
            launch = launches(all_players + launch_floors, wav, LAUNCHES, rig, streams, maps, sound)
        finally:
            if sound:
                sound.stop()
            rig.stop()
    finally:
        rigmod.end_descendants()
        subprocess.run(["rm", "-rf", work])
        if not qmmp_socket_there and os.path.lexists(qmmp_socket):
            os.unlink(qmmp_socket)

    if os.environ.get("BENCH_JSON"):
        # Every round's raw figures, for comparing two builds beyond the medians.
        with open(os.environ["BENCH_JSON"], "w") as f:
            json.dump({"rounds": rounds, "launches": launch}, f, indent=1)
    report(rounds, launch, all_players, paused_players, floors, hi_players, launch_floors, errors,
           a11y_players[:len(all_players)], a11y_players[len(all_players):])


def spread(values):
    if not values:
        return "-"
    return f"{min(values):.0f}/{statistics.median(values):.0f}/{max(values):.0f}"


def mib(kib):
    return kib / 1024 if kib else None


def report(rounds, launch, all_players, paused_players, floors, hi_players, launch_floors, errors,
           a11y_players=(), a11y_floors=()):
    s = {p.name: summarize(rounds, p.name, "steady") for p in all_players + list(a11y_players)}
    idle = {p.name: summarize(rounds, p.name, "idle") for p in all_players}
    base = s["Sonetta"]
    print(f"\nThe whole program against the GUI players: {FILE_SECONDS} s of 44.1 kHz stereo 16-bit, each "
          f"player on its own private desktop\n(Xvfb, openbox, session bus, PulseAudio null sink), "
          f"median of {RUNS} rounds; steady playing from {STEADY[0]:.0f} s to {STEADY[1]:.0f} s "
          f"after the stream appears.\nRatios are to Sonetta without the slider row. The servers' time is over "
          f"the same span (X scaled to 30 s); launch -> stream is\nuntil the server reports the player's stream "
          f"(its sink input), launch -> sound until the first frame that is not silence reaches\nthe sink (its "
          f"monitor), launch -> window until the window manager maps the first window; {LAUNCHES} launches of "
          f"each,\nthe players in turn.\n")
    head = (f"{'player':<42} {'CPU ms/s':>15} {'wakeups/s':>15} {'preempted/s':>11} {'server ms/s':>12} "
            f"{'X ms/30 s':>15} {'peak RSS MiB':>16} {'USS MiB':>15} {'PSS MiB':>8} {'threads':>7}  "
            f"{'launch->window ms':>17}  {'launch->stream ms':>17}  {'launch->sound ms':>17}")
    print(head)
    print("-" * len(head))
    blank = f"{'':>15} {'':>15} {'':>11} {'':>12} {'':>15} {'':>16} {'':>15} {'':>8} {'':>7}"
    for p in all_players + list(a11y_players):
        v = s[p.name]
        to_map, to_stream, to_sound = launch.get(p.name, ([], [], []))
        print(f"{p.name:<42} {fmt(v['cpu']):>7} {ratio(v['cpu'], base['cpu']):>7} "
              f"{fmt(v['wakeups'], 1):>7} {ratio(v['wakeups'], base['wakeups']):>7} {fmt(v['involuntary'], 1):>11} "
              f"{fmt(v['server']):>12} {fmt(v['x30'], 1):>7} {ratio(v['x30'], base['x30']):>7} "
              f"{fmt(mib(v['rss']), 1):>8} {ratio(mib(v['rss']), mib(base['rss'])):>7} "
              f"{fmt(mib(v['uss']), 1):>7} {ratio(mib(v['uss']), mib(base['uss'])):>7} {fmt(mib(v['pss']), 1):>8} "
              f"{fmt(v['threads'], 0):>7}  {spread(to_map) if p.window and to_map else '-':>17}  "
              f"{spread(to_stream):>17}  {spread(to_sound):>17}")
    for p in launch_floors:
        to_map, to_stream, to_sound = launch.get(p.name, ([], [], []))
        print(f"{p.name:<42} {blank}  {'-':>17}  {spread(to_stream):>17}  {spread(to_sound):>17}")
    print(f"{'':<42} {blank}  {'min/median/max':>17}  {'min/median/max':>17}  {'min/median/max':>17}")

    print(f"\nIdle: {IDLE_AFTER_END[0]:.0f} s to {IDLE_AFTER_END[1]:.0f} s after the stream appeared "
          f"(the file has ended), and paused or stopped {PAUSE_AT:.0f} s into the file, measured from "
          f"{PAUSED[0]:.0f} s to {PAUSED[1]:.0f} s;\nthe floors over the same span from their start.\n")
    head2 = (f"{'player':<44} {'CPU ms/s':>9} {'wakeups/s':>10} {'preempted/s':>11} {'server ms/s':>12} "
             f"{'X ms/30 s':>10} {'peak RSS MiB':>12} {'USS MiB':>8} {'PSS MiB':>8}")
    print(head2)
    print("-" * len(head2))
    for p in all_players:
        v = idle[p.name]
        if v["ended"] or v["cpu"] is None:
            print(f"{p.name + ', after the end':<44} {'(the player ends with the file)':>44}")
            continue
        print(f"{p.name + ', after the end':<44} {fmt(v['cpu']):>9} {fmt(v['wakeups'], 1):>10} "
              f"{fmt(v['involuntary'], 1):>11} {fmt(v['server']):>12} {fmt(v['x30'], 1):>10}")
    paused = {p.name: summarize(rounds, p.name, "paused") for p in paused_players + floors + list(a11y_floors)}
    for p in paused_players + floors + list(a11y_floors):
        v = paused[p.name]
        print(f"{p.name:<44} {fmt(v['cpu']):>9} {fmt(v['wakeups'], 1):>10} {fmt(v['involuntary'], 1):>11} "
              f"{fmt(v['server']):>12} {fmt(v['x30'], 1):>10} {fmt(mib(v['rss']), 1):>12} "
              f"{fmt(mib(v['uss']), 1):>8} {fmt(mib(v['pss']), 1):>8}")

    hs = {p.name: summarize(rounds, p.name, "steady") for p in hi_players}
    print(f"\nA {FILE_SECONDS} s 192 kHz, 8-channel, 32-bit float file, steady playing:\n")
    head3 = f"{'player':<44} {'CPU ms/s':>9} {'server ms/30 s':>15} {'server wakeups/s':>17}"
    print(head3)
    print("-" * len(head3))
    for p in hi_players:
        v = hs[p.name]
        print(f"{p.name:<44} {fmt(v['cpu']):>9} {fmt(v['server'] * 30 if v['server'] is not None else None, 0):>15} "
              f"{fmt(v['server_wakeups'], 0):>17}")

    row_stopped = paused_players[0]
    print("\nWhere Sonetta's time goes, thread by thread (steady playing; after Stop):\n")
    head4 = f"{'thread':<26} " + " ".join(f"{n:>24}" for n in ("no row", "slider row", "slider row, after Stop"))
    print(head4)
    print(f"{'':<26} " + " ".join(f"{'ms/s':>6} {'wakeups/s':>9} {'(preem.)':>7}" for _ in range(3)))
    print("-" * len(head4))
    columns = [thread_figures(rounds, "Sonetta", "steady"), thread_figures(rounds, "Sonetta, slider row", "steady"),
               thread_figures(rounds, row_stopped.name, "paused")]
    for name in sorted({n for c in columns for n in c}, key=lambda n: -max(c.get(n, (0, 0, 0))[0] for c in columns)):
        cells = []
        for c in columns:
            cpu, wake, invol = c.get(name, (None, None, None))
            cells.append(f"{fmt(cpu):>6} {fmt(wake, 1):>9} {'(' + fmt(invol, 1) + ')':>7}")
        print(f"{name:<26} " + " ".join(cells))

    row = s["Sonetta, slider row"]
    aud = s["audacious"]
    mpv = s["mpv --force-window=yes"]
    paplay = s["paplay"]
    qt = paused[floors[1].name]
    thumb = paused[floors[2].name]
    stopped = paused[row_stopped.name]
    hi_ours, hi_paplay = hs[hi_players[0].name], hs[hi_players[-1].name]

    def launch_median(name, i):
        values = launch.get(name, ([], [], []))[i]
        return statistics.median(values) if values else None

    stream_ours = [launch_median(n, 1) for n in ("Sonetta", "Sonetta, slider row")]
    sound_ours = [launch_median(n, 2) for n in ("Sonetta", "Sonetta, slider row")]
    gui_peers = ("audacious", "qmmp", "mpv --force-window=yes")
    peer_sounds = {n: launch_median(n, 2) for n in gui_peers}
    fastest = min((v, n) for n, v in peer_sounds.items() if v is not None) if any(peer_sounds.values()) else None
    sound_paplay = launch_median("paplay", 2)
    sound_floor = launch_median(launch_floors[0].name, 2)
    sound_window_floor = launch_median(launch_floors[1].name, 2)

    def check(text, value, ok):
        verdict = "-" if value is None else ("pass" if ok else "FAIL")
        print(f"  {verdict:<5} {text:<66} {value if value is not None else 'n/a'}")

    def le(a, b):
        return a is not None and b is not None and a <= b

    def plus(a, k, b):
        return None if a is None or b is None else a + k * b

    def times(k, b):
        return None if b is None else k * b

    print("\nTargets (medians of this run; the floors and paplay are measured in the same rounds):")
    limit = plus(base["cpu"], 1.25, qt["cpu"])
    check("slider row: CPU <= no row's + 1.25 x the Qt timer floor's",
          f"{fmt(row['cpu'])} vs {fmt(limit)} ms/s ({fmt(base['cpu'])} + 1.25 x {fmt(qt['cpu'])})",
          le(row["cpu"], limit))
    limit = plus(base["wakeups"], 1.25, qt["wakeups"])
    check("slider row: wakeups <= no row's + 1.25 x the Qt timer floor's",
          f"{fmt(row['wakeups'], 1)} vs {fmt(limit, 1)}/s (and preempted {fmt(row['involuntary'], 1)})",
          le(row["wakeups"], limit))
    check("slider row: CPU <= 0.1 x audacious's", f"{fmt(row['cpu'])} vs {fmt(times(0.1, aud['cpu']))}",
          le(row["cpu"], times(0.1, aud["cpu"])))
    check("slider row: X server CPU over 30 s <= 10 ms", fmt(row["x30"], 1), le(row["x30"], 10))
    check("slider row, after Stop: CPU <= 1.2 x the Qt timer floor's",
          f"{fmt(stopped['cpu'])} vs {fmt(times(1.2, qt['cpu']))} ms/s "
          f"(poll floor: {fmt(paused[floors[0].name]['cpu'])})",
          le(stopped["cpu"], times(1.2, qt["cpu"])))
    check("slider row, after Stop: wakeups <= 1.2 x the Qt timer floor's",
          f"{fmt(stopped['wakeups'], 1)} vs {fmt(times(1.2, qt['wakeups']), 1)}/s",
          le(stopped["wakeups"], times(1.2, qt["wakeups"])))
    check("no row: CPU <= paplay's + the Qt timer floor's",
          f"{fmt(base['cpu'])} vs {fmt(plus(paplay['cpu'], 1, qt['cpu']))} ms/s",
          le(base["cpu"], plus(paplay["cpu"], 1, qt["cpu"])))
    check("no row: wakeups <= 1.5 x paplay's",
          f"{fmt(base['wakeups'], 1)} vs {fmt(times(1.5, paplay['wakeups']), 1)}/s "
          f"(and preempted {fmt(base['involuntary'], 1)})",
          le(base["wakeups"], times(1.5, paplay["wakeups"])))
    check("no row: X server CPU over 30 s <= 4.3 ms", fmt(base["x30"], 1), le(base["x30"], 4.3))
    check("192 kHz 8 ch: CPU <= 1.2 x paplay's",
          f"{fmt(hi_ours['cpu'])} vs {fmt(times(1.2, hi_paplay['cpu']))} ms/s",
          le(hi_ours["cpu"], times(1.2, hi_paplay["cpu"])))
    check("192 kHz 8 ch: server CPU <= 1.5 x paplay's",
          f"{fmt(hi_ours['server'])} vs {fmt(times(1.5, hi_paplay['server']))} ms/s",
          le(hi_ours["server"], times(1.5, hi_paplay["server"])))
    for label, v in (("no row", sound_ours[0]), ("slider row", sound_ours[1])):
        check(f"{label}: launch -> sound <= 0.5 x the fastest GUI peer's",
              f"{fmt(v, 1)} vs {fmt(times(0.5, fastest and fastest[0]), 1)} ms "
              f"({fastest[1] if fastest else '-'}; paplay {fmt(sound_paplay, 1)})",
              le(v, times(0.5, fastest and fastest[0])))
    for label, v in (("no row", stream_ours[0]), ("slider row", stream_ours[1])):
        check(f"{label}: launch -> stream at the server <= 25 ms median", fmt(v, 1), le(v, 25))
    for label, v in (("no row", base), ("slider row", row)):
        check(f"{label}: peak RSS < 0.5 x mpv's (window)",
              f"{fmt(v['rss'] and v['rss'] / 1024, 1)} vs {fmt(mpv['rss'] and mpv['rss'] / 2048, 1)} MiB",
              v["rss"] is not None and mpv["rss"] is not None and v["rss"] < 0.5 * mpv["rss"])
        check(f"{label}: peak RSS < audacious's",
              f"{fmt(v['rss'] and v['rss'] / 1024, 1)} vs {fmt(aud['rss'] and aud['rss'] / 1024, 1)} MiB",
              v["rss"] is not None and aud["rss"] is not None and v["rss"] < aud["rss"])
    print("\nThe floors under the targets above (the least a Qt program pays for the same work, measured in the\n"
          "same rounds): where a floor misses a target, no program on the toolkit can meet it, and ours is\n"
          "held to the floor instead:")
    check("thumb floor: CPU <= 1.25 x the Qt timer floor's (as the slider row's target asks of the row)",
          f"{fmt(thumb['cpu'])} vs {fmt(times(1.25, qt['cpu']))} ms/s", le(thumb["cpu"], times(1.25, qt["cpu"])))
    limit = plus(base["cpu"], 1.25, thumb["cpu"])
    check("slider row: CPU <= no row's + 1.25 x the thumb floor's",
          f"{fmt(row['cpu'])} vs {fmt(limit)} ms/s ({fmt(base['cpu'])} + 1.25 x {fmt(thumb['cpu'])})",
          le(row["cpu"], limit))
    check("no row's + the thumb floor's <= 0.1 x audacious's",
          f"{fmt(plus(base['cpu'], 1, thumb['cpu']))} vs {fmt(times(0.1, aud['cpu']))} ms/s",
          le(plus(base["cpu"], 1, thumb["cpu"]), times(0.1, aud["cpu"])))
    for label, v in (("toolkit floor", sound_floor), ("toolkit floor with a window first", sound_window_floor)):
        check(f"{label}: launch -> sound <= 0.5 x the fastest GUI peer's",
              f"{fmt(v, 1)} vs {fmt(times(0.5, fastest and fastest[0]), 1)} ms",
              le(v, times(0.5, fastest and fastest[0])))
    for label, v in (("no row", sound_ours[0]), ("slider row", sound_ours[1])):
        check(f"{label}: launch -> sound <= 1.1 x the floor with a window first",
              f"{fmt(v, 1)} vs {fmt(times(1.1, sound_window_floor), 1)} ms",
              le(v, times(1.1, sound_window_floor)))

    print("\nProcessor time and context switches are counted per process and hold up under other load on the\n"
          "machine; the launch times do not: they are taken one launch at a time, the players in turn, but\n"
          "other work on the machine still delays them. Read them as min/median/max over the launches, and\n"
          "compare within a run.")
    for e in errors:
        print(f"warning: {e}")


if __name__ == "__main__":
    main()
