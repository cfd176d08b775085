"""Eyes, ears and hands on the rig: X windows, input, screenshots, the
accessibility tree and the sound server.

Everything here waits with a bound; nothing blocks for ever.
"""

import ctypes
import ctypes.util
import math
import os
import re
import struct
import subprocess
import threading
import time

from rig import SINK, run, wait_until, _die_with_parent


# ---- X windows -------------------------------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _send_to_root(display_name, win, message, data):
    """Sends a client message about `win` to the root window, as pagers and
    taskbars talk to the window manager (no xdotool command does this)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.window = win
        event.xclient.message_type = x11.XInternAtom(dpy, message.encode(), 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
        x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class X:
    def __init__(self, env):
        self.env = env

    def prop(self, win, name):
        r = run(["xprop", "-id", str(win), name], self.env, check=False)
        return r.stdout.strip() if r.returncode == 0 else ""

    def stacking(self):
        """Managed windows from the bottom of the stack to the top."""
        r = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], self.env, check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", r.stdout)]

    def name(self, win):
        m = re.search(r'= "(.*)"$', self.prop(win, "_NET_WM_NAME"))
        if not m:
            m = re.search(r'= "(.*)"$', self.prop(win, "WM_NAME"))
        return m.group(1) if m else None

    def frame_extents(self, win):
        """(left, right, top, bottom) of the frame the window manager put around it."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.prop(win, "_NET_FRAME_EXTENTS"))
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def net_wm_state(self, win):
        return re.findall(r"_NET_WM_STATE_\w+", self.prop(win, "_NET_WM_STATE"))

    def motif_hints(self, win):
        m = re.search(r"= (.*)$", self.prop(win, "_MOTIF_WM_HINTS"))
        return [int(v, 0) for v in m.group(1).split(",")] if m else None

    def geometry(self, win):
        """Client area on the screen: dict x, y, w, h, plus the outer top-left."""
        r = run(["xwininfo", "-id", str(win)], self.env, check=False)
        if r.returncode != 0:
            return None
        v = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height|Map State):\s*(\S+)",
                            r.stdout, re.M))
        if not v:
            return None
        g = {"x": int(v["Absolute upper-left X"]), "y": int(v["Absolute upper-left Y"]),
             "w": int(v["Width"]), "h": int(v["Height"]), "mapped": v.get("Map State") == "IsViewable"}
        left, _, top, _ = self.frame_extents(win)
        g["outer_x"], g["outer_y"] = g["x"] - left, g["y"] - top
        g["frame"] = self.frame_extents(win)
        return g

    def windows_of(self, pid):
        """The visible top-level client windows of a process."""
        r = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--class", "."],
                self.env, check=False)
        return [int(w) for w in r.stdout.split()]

    def active_window(self):
        r = run(["xdotool", "getactivewindow"], self.env, check=False)
        return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None

    def input_focus(self):
        """The window that the X server gives the keyboard to, or None."""
        r = run(["xdotool", "getwindowfocus"], self.env, check=False)
        return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip().isdigit() else None

    # ---- input, as a person gives it --------------------------------------------

    def pointer(self):
        r = run(["xdotool", "getmouselocation", "--shell"], self.env)
        v = dict(line.split("=", 1) for line in r.stdout.split())
        return int(v["X"]), int(v["Y"])

    def move(self, x, y):
        # xdotool's --sync waits for the pointer to move, for ever if it is there already.
        if self.pointer() != (x, y):
            run(["xdotool", "mousemove", "--sync", str(x), str(y)], self.env)

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.05)
        run(["xdotool", "click", str(button)], self.env)

    def button(self, down, button=1):
        run(["xdotool", "mousedown" if down else "mouseup", str(button)], self.env)

    def activate(self, win):
        run(["xdotool", "windowactivate", str(win)], self.env, check=False)

    def close(self, win):
        """Asks the window manager to close `win`, as a taskbar's Close does
        (_NET_CLOSE_WINDOW to the root window); the manager then sends the
        window WM_DELETE_WINDOW. Unlike Alt+F4 it involves no key event."""
        _send_to_root(self.env["DISPLAY"], win, "_NET_CLOSE_WINDOW", [0, 2, 0, 0, 0])

    def key(self, *keys):
        run(["xdotool", "key", "--clearmodifiers", *keys], self.env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "20", text], self.env, timeout=30)

    # ---- screenshots -------------------------------------------------------------

    def screenshot(self):
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=20, preexec_fn=_die_with_parent)
        if r.returncode != 0:
            raise RuntimeError(f"import failed: {r.stderr.decode(errors='replace')}")
        return Image.from_ppm(r.stdout)


class Image:
    def __init__(self, w, h, data, ppm):
        self.w, self.h, self.data, self.ppm = w, h, data, ppm

    @classmethod
    def from_ppm(cls, blob):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", blob)
        w, h = int(m.group(1)), int(m.group(2))
        return cls(w, h, blob[m.end():m.end() + w * h * 3], blob)

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return [[self.px(x + i, y + j) for i in range(w)] for j in range(h)]

    def save_png(self, path, env):
        subprocess.run(["convert", "ppm:-", path], input=self.ppm, env=env,
                       capture_output=True, timeout=20, preexec_fn=_die_with_parent)


def end_helper(proc):
    """Ends a helper process of the suite (a recorder, a watcher), by force if it lingers."""
    proc.terminate()
    try:
        proc.wait(timeout=3)
    except subprocess.TimeoutExpired:
        proc.kill()


def dark(p, limit=60):
    return max(p) < limit


# ---- watchers on X events ---------------------------------------------------------

class _XevWatcher:
    """Runs xev on `target` (the root window, or a window id) and hands each
    event to _event as the block of text xev prints for it. Ready once xev
    reports a change we make ourselves: a property that nothing else reads."""

    def __init__(self, x, target, *events):
        self.x = x
        self._lock = threading.Lock()
        self._seen = 0
        where = ["-root"] if target == "root" else ["-id", str(target)]
        # xev writes through stdio: ask for a line at a time, or the events
        # arrive only when it ends.
        cmd = ["stdbuf", "-oL", "xev", *where]
        for event in (*events, "property"):
            cmd += ["-event", event]
        self.proc = subprocess.Popen(cmd, env=x.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1, preexec_fn=_die_with_parent)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        ping = ["xprop", *where, "-f", "SONETTA_DESKTOP_TEST", "8s", "-set", "SONETTA_DESKTOP_TEST", "ping"]
        def ready():
            run(ping, x.env, check=False)
            return self._seen
        wait_until(ready, 10, 0.1, "xev to listen")

    def _read(self):
        block = []
        for line in self.proc.stdout:
            if line.strip():
                block.append(line)
                continue
            self._seen += 1
            self._event("".join(block))
            block = []

    def _event(self, text):
        pass

    def stop(self):
        end_helper(self.proc)


class MapWatcher(_XevWatcher):
    """Records every window that gets mapped, with its name read at once: a
    program that must show no window of its own is caught even if the window
    is up only for a moment."""

    def __init__(self, x):
        self.mapped = []
        self._parent = {}
        super().__init__(x, "root", "substructure")

    def _event(self, text):
        kind = text.split(" ", 1)[0]
        m = re.search(r"\bevent 0x[0-9a-f]+, window (0x[0-9a-f]+)", text)
        if not m:
            return
        win = int(m.group(1), 16)
        if kind == "ReparentNotify":
            p = re.search(r"\bparent (0x[0-9a-f]+)", text)
            if p:
                self._parent[int(p.group(1), 16)] = win
        elif kind == "MapNotify":
            client = self._parent.get(win, win)
            name = self.x.name(client)
            if name is None and client != win:
                name = self.x.name(win)
            with self._lock:
                self.mapped.append((client, name))

    def names(self):
        with self._lock:
            return [n for _, n in self.mapped]


class PlaceWatcher(_XevWatcher):
    """Records every place the X server and the window manager report for one
    window: where it sits inside the window manager's frame (the X server's
    own reports) and where on the screen (the window manager's). A frame that
    comes and goes in between is caught even if it is up only for a moment."""

    def __init__(self, x, win):
        self.inside = []   # (x, y) in the window manager's frame
        self.screen = []   # (x, y) on the screen
        super().__init__(x, win, "structure")

    def _event(self, text):
        if not text.startswith("ConfigureNotify"):
            return
        m = re.search(r"\((-?\d+),(-?\d+)\), width", text)
        if not m:
            return
        place = (int(m.group(1)), int(m.group(2)))
        with self._lock:
            (self.screen if "synthetic YES" in text else self.inside).append(place)

    def places(self):
        with self._lock:
            return list(self.inside), list(self.screen)


# ---- accessibility -------------------------------------------------------------------

_atspi = None


def atspi():
    """pyatspi, imported only once the rig's buses are in the environment."""
    global _atspi
    if _atspi is None:
        import pyatspi
        from gi.repository import Atspi
        Atspi.set_timeout(3000, 10000)
        _atspi = pyatspi
    return _atspi


class Node:
    """A snapshot of one accessible object, read fresh from the program."""

    def __init__(self, acc, depth=0):
        self.acc = acc
        acc.clear_cache()
        self.name = acc.name or ""
        self.role = acc.getRoleName()
        self.states = set(s.value_nick for s in acc.getState().getStates())
        self.depth = depth

    @property
    def enabled(self):
        return "sensitive" in self.states and "enabled" in self.states

    @property
    def showing(self):
        return "showing" in self.states

    def extents(self):
        pyatspi = atspi()
        e = self.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def center(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def text(self):
        try:
            t = self.acc.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return None

    def value(self):
        return self.acc.queryValue().currentValue

    def children(self):
        out = []
        for i in range(self.acc.childCount):
            c = self.acc.getChildAtIndex(i)
            if c is not None:
                out.append(Node(c, self.depth + 1))
        return out

    def walk(self, max_depth=12):
        yield self
        if self.depth < max_depth:
            for c in self.children():
                yield from c.walk(max_depth)

    def find(self, name=None, role=None):
        for n in self.walk():
            if (name is None or n.name == name) and (role is None or n.role == role):
                return n
        return None

    def find_all(self, role=None, pred=None):
        return [n for n in self.walk() if (role is None or n.role == role) and (pred is None or pred(n))]

    def __repr__(self):
        return f"<{self.role} {self.name!r} {sorted(self.states)}>"

    def dump(self, max_depth=8):
        lines = []
        for n in self.walk(max_depth):
            t = n.text() if n.role in ("label", "text", "static") else None
            extra = f" text={t!r}" if t else ""
            lines.append("  " * n.depth + f"{n.role} {n.name!r}{extra} {sorted(n.states & {'sensitive', 'showing', 'visible', 'checked', 'active'})}")
        return "\n".join(lines)


class Events:
    """Accessibility events the suite listens for. Popup menus are not among an
    application's children in Qt's tree; assistive technology meets them through
    the event that tells a menu is showing, and so does the suite."""

    def __init__(self):
        pyatspi = atspi()
        from gi.repository import GLib
        self._context = GLib.MainContext.default()
        self._showing = []
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")

    def _on_showing(self, event):
        try:
            if event.detail1:
                self._showing.append((event.source.get_process_id(), event.source))
        except Exception:
            pass  # the object may be gone already

    def pump(self):
        for _ in range(1000):
            if not self._context.iteration(False):
                break

    def latest_showing(self, pid, roles):
        """The object of `pid` with one of `roles` that showed last and still shows."""
        self.pump()
        for owner, acc in reversed(self._showing):
            if owner != pid:
                continue
            try:
                node = Node(acc)
            except Exception:
                continue
            if node.role in roles:
                return node if node.showing else None
        return None


_events = None


def events():
    global _events
    if _events is None:
        _events = Events()
    return _events


def application(pid):
    """The program's application node in the accessibility tree, or None."""
    pyatspi = atspi()
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return Node(app)
        except Exception:
            continue
    return None


# ---- sound ---------------------------------------------------------------------------

RATE = 48000


class Listener:
    """Records the null sink's monitor from the moment it is made. The monitor
    runs about 1.3 s behind low-latency streams, so the checks below wait for
    what they listen for instead of looking at a fixed moment."""

    def __init__(self, env):
        self.env = env
        self._buf = bytearray()
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", "-d", f"{SINK}.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=20", "--raw"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        wait_until(lambda: len(self._buf) > RATE // 5, 10, what="the monitor to deliver samples")

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(8192)
            if not chunk:
                return
            with self._lock:
                self._buf += chunk

    def samples(self, seconds=None, start=None):
        """The last `seconds` of the recording (or all of it from sample `start`)."""
        with self._lock:
            n = len(self._buf) // 2
            if start is not None:
                first = start
            else:
                first = max(0, n - int(seconds * RATE))
            raw = bytes(self._buf[first * 2:n * 2])
        return list(struct.unpack(f"<{len(raw) // 2}h", raw))

    def position(self):
        with self._lock:
            return len(self._buf) // 2

    def save(self, path):
        import wave
        with self._lock:
            raw = bytes(self._buf)
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(raw)

    def wait_tone(self, freq, timeout=6, since=None):
        """Waits for a steady tone: in the last moment of the recording, or, with
        `since` (a position()), anywhere in what was recorded from there on, so
        that a short sound that has already passed by the time the wait begins
        (a loaded machine may be that slow to see the play start) still counts."""
        def matches(s):
            f = tone_of(s)
            return f is not None and abs(f - freq) < freq * 0.03
        if since is None:
            return wait_until(lambda: matches(self.samples(0.15)), timeout, 0.05,
                              f"a {freq} Hz tone on the monitor (now: {describe(self.samples(0.15))})")
        window, step = int(0.15 * RATE), int(0.05 * RATE)
        looked = [since]  # the first window not looked at yet
        def heard():
            fresh = self.samples(start=looked[0])
            at = 0
            while at + window <= len(fresh):
                if matches(fresh[at:at + window]):
                    return True
                at += step
            looked[0] += at
            return False
        return wait_until(heard, timeout, 0.05,
                          f"a {freq} Hz tone on the monitor since sample {since} "
                          f"(now: {describe(self.samples(0.15))})")

    def wait_silence(self, timeout=6, span=0.3):
        return wait_until(lambda: rms(self.samples(span)) < 30, timeout, 0.05,
                          f"silence on the monitor (now: {describe(self.samples(span))})")

    def stop(self):
        end_helper(self.proc)


def rms(s):
    return math.sqrt(sum(v * v for v in s) / len(s)) if s else 0.0


def tone_of(s):
    """The frequency of a steady tone in `s`, by its zero crossings, or None
    when `s` is (nearly) silent or not a single steady tone."""
    if len(s) < 1000 or rms(s) < 300:
        return None
    crossings = []
    for i in range(1, len(s)):
        a, b = s[i - 1], s[i]
        if a < 0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 4:
        return None
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    mean = sum(periods) / len(periods)
    spread = max(abs(p - mean) for p in periods)
    if spread > mean * 0.1:  # a gap, a click or a mixture: not one steady tone
        return None
    return RATE / mean


def describe(s):
    f = tone_of(s)
    return f"rms {rms(s):.0f}" + (f", tone {f:.0f} Hz" if f else ", no steady tone")


def loud_seconds(s, block=480, level=300):
    """How many seconds of `s` carry sound, in 10 ms blocks."""
    loud = 0
    for i in range(0, len(s) - block + 1, block):
        if rms(s[i:i + block]) > level:
            loud += 1
    return loud * block / RATE


def sink_inputs(env):
    """The streams on the sound server: a list of dicts of their properties."""
    r = run(["pactl", "list", "sink-inputs"], env)
    out = []
    for block in r.stdout.split("Sink Input #")[1:]:
        props = dict(re.findall(r'^\s*([\w.]+) = "(.*)"$', block, re.M))
        props["corked"] = bool(re.search(r"^\s*Corked: yes", block, re.M))
        out.append(props)
    return out


def tag_wav(path, **tags):
    """Gives a WAV a LIST/INFO chunk before its data, with the tags named by
    RIFF's INFO ids: tag_wav(p, INAM="title", IART="artist", IPRD="album")."""
    with open(path, "rb") as f:
        riff = f.read()
    assert riff[:4] == b"RIFF" and riff[8:12] == b"WAVE", f"{path} is not a WAV"
    info = b"INFO"
    for key, text in tags.items():
        value = text.encode() + b"\0"
        info += key.encode() + struct.pack("<I", len(value)) + value + (b"\0" if len(value) % 2 else b"")
    listed = b"LIST" + struct.pack("<I", len(info)) + info
    at = riff.index(b"data", 12)
    body = riff[12:at] + listed + riff[at:]
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)
    return path


def make_wav(path, *segments, rate=44100, channels=2, float_samples=False):
    """A test WAV with sox: each segment is (seconds, frequency), or
    (seconds, None) for silence, played one after the other; 16-bit samples,
    or 32-bit float ones with `float_samples`."""
    samples = ["-e", "floating-point", "-b", "32"] if float_samples else ["-b", "16"]
    pieces = []
    for i, (seconds, freq) in enumerate(segments):
        piece = f"{path}.{i}.wav"
        effect = ["synth", str(seconds), "sine", str(freq), "vol", "0.5"] if freq else \
                 ["trim", "0", str(seconds)]
        subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), *samples, piece, *effect],
                       check=True, capture_output=True, timeout=30)
        pieces.append(piece)
    if len(pieces) == 1:
        os.rename(pieces[0], path)
    else:
        subprocess.run(["sox", *pieces, path], check=True, capture_output=True, timeout=30)
        for p in pieces:
            os.unlink(p)
    return path
