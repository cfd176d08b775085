"""The base of every desktop scenario: a fresh home folder, the player started
the way a user starts it, and the evidence kept when something goes wrong."""

import functools
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import traceback
import unittest

import desk
from rig import _die_with_parent, descendants, end_processes, sanitizer_report, wait_until

# Set by the runner before the tests load.
RIG = None
SONETTA = None
ARTIFACTS = None



def _project_version():
    """The version the build gives the program: CTest passes it; a scenario or a
    bench started by hand reads it where CMake does."""
    if "SONETTA_VERSION" in os.environ:
        return os.environ["SONETTA_VERSION"]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        found = re.search(r"project\(\s*sonetta\s+VERSION\s+([0-9.]+)", f.read())
    return found.group(1)


# The main window's caption: the name and the version.
CAPTION = "Sonetta " + _project_version()

# The strip as designed: the left edge of each button in the client area.
BUTTON_LEFT = {"Play": 0, "Stop": 17, "Rewind": 34, "Mode": 54, "Minimize": 71, "Exit": 88}
BUTTON = 17


class ScenarioTimeout(Exception):
    pass


def scenario(timeout):
    """Marks a test as a scenario: it ends with a failure after `timeout`
    seconds, and on any failure its evidence is kept."""
    def wrap(method):
        @functools.wraps(method)
        def run_it(self):
            def expired(signum, frame):
                raise ScenarioTimeout(f"the scenario took more than {timeout} s")
            old = signal.signal(signal.SIGALRM, expired)
            signal.alarm(timeout)
            try:
                method(self)
            except BaseException as exc:
                signal.alarm(0)
                self.keep_evidence(exc)
                raise
            finally:
                signal.alarm(0)
                signal.signal(signal.SIGALRM, old)
        return run_it
    return wrap


class DesktopTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        RIG.check_alive()
        self.x = desk.X(RIG.env)
        self.dir = tempfile.mkdtemp(prefix=self.id().rsplit(".", 1)[-1] + "-", dir=RIG.root)
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.home, ".config")
        os.makedirs(self.config)
        self.proc = None
        self.listener = None
        self.watcher = None
        self.shots = []

    def tearDown(self):
        self.stop_program()
        for helper in (self.listener, self.watcher):
            if helper:
                helper.stop()
        report = self.sanitizer_report()
        shutil.rmtree(self.dir, ignore_errors=True)
        if report:
            self.fail(f"the player printed a sanitizer report: {report[0]}\n{report[1]}")

    # ---- the program -------------------------------------------------------------

    @property
    def settings_path(self):
        return os.path.join(self.config, "SONETTA.INI")

    def write_settings(self, show_slider, move_mode):
        with open(self.settings_path, "w") as f:
            f.write(f"[Other]\nShowSlider={int(show_slider)}\nMoveMode={int(move_mode)}\n")

    def program_env(self, **extra):
        env = dict(RIG.env)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_FORCE_STDERR_LOGGING": "1",
            "SDL_AUDIODRIVER": "pulseaudio",
        })
        # As on a desktop: the sound server first, then SDL (on the server too).
        env.pop("SONETTA_AUDIO_OUTPUT", None)
        env.update(extra)
        return env

    def start(self, *args, listen=True, watch=False, **env):
        """Starts the player with `args` as its command line. With `listen`, the
        null sink's monitor is recorded from before the start; with `watch`,
        every window mapped on the screen is recorded."""
        if listen and not self.listener:
            self.listener = desk.Listener(RIG.env)
        if watch and not self.watcher:
            self.watcher = desk.MapWatcher(self.x)
        self.log_path = os.path.join(self.dir, "sonetta.log")
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([SONETTA, *args], env=self.program_env(**env), cwd=self.dir,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         start_new_session=True)
        return self.proc

    def stop_program(self):
        if self.proc and self.proc.poll() is None:
            pids = [self.proc.pid] + descendants(self.proc.pid)
            end_processes(pids)
        if self.proc:
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass

    def follow(self, *what):
        """What the desktop is told from now on, as playerctl --follow prints it:
        the value now, then one line per change it hears of."""
        heard = []
        proc = subprocess.Popen(["playerctl", "-p", "sonetta", "--follow", *what], env=self.program_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                preexec_fn=_die_with_parent)
        self.addCleanup(desk.end_helper, proc)
        threading.Thread(target=lambda: [heard.append(line.strip()) for line in proc.stdout], daemon=True).start()
        wait_until(lambda: heard, 5, 0.05, f"playerctl to follow {' '.join(what)}")
        return heard

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the player did not end within {timeout} s")

    def sanitizer_report(self):
        """(first line, the log from there) of a sanitizer report in anything the
        player printed in this test, or None. A sanitizer build's report ends the
        player with a failure; this also catches it where the scenario had already
        ended the player itself, or never looks at its exit status."""
        try:
            with open(self.log_path, errors="replace") as f:
                text = f.read()
        except (OSError, AttributeError):
            return None
        first = sanitizer_report(text)
        return (first, text[text.find(first):][:6000]) if first else None

    def program_log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-4000:]
        except (OSError, AttributeError):
            return ""

    # ---- what the user sees ----------------------------------------------------------

    def app(self, timeout=10):
        """The player's node in the accessibility tree."""
        return wait_until(lambda: self._alive_app(), timeout, 0.1, "the player on the accessibility bus")

    def _alive_app(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the player ended with code {self.proc.returncode}\n{self.program_log()}")
        return desk.application(self.proc.pid)

    def top_levels(self):
        """The player's windows that are on screen, as accessibility nodes."""
        app = self._alive_app()
        if app is None:
            return []
        return [w for w in app.children() if w.showing]

    def main_window(self, timeout=10):
        """The strip's X window id, once it is on screen."""
        def find():
            for w in self.x.windows_of(self._checked_pid()):
                if self.x.name(w) == CAPTION:
                    g = self.x.geometry(w)
                    if g and g["mapped"]:
                        return w
            return None
        return wait_until(find, timeout, 0.05, "the strip on screen")

    def _checked_pid(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the player ended with code {self.proc.returncode}\n{self.program_log()}")
        return self.proc.pid

    def strip(self, timeout=10):
        """The strip's accessibility node: the top-level that holds the six buttons."""
        def find():
            for w in self.top_levels():
                if w.find("Play", "push button") and w.find("Exit", "push button"):
                    return w
            return None
        return wait_until(find, timeout, 0.1, "the strip's buttons on the accessibility bus")

    def button(self, name):
        node = self.strip().find(name, "push button")
        self.assertIsNotNone(node, f"no button named {name!r}; the strip reads:\n{self.strip().dump()}")
        return node

    def transport(self):
        """(Play enabled, Stop enabled) as assistive technology reads them."""
        strip = self.strip()
        return strip.find("Play", "push button").enabled, strip.find("Stop", "push button").enabled

    def wait_transport(self, play, stop, timeout=8, what=""):
        state = {"now": None}
        def match():
            state["now"] = self.transport()
            return state["now"] == (play, stop)
        try:
            wait_until(match, timeout, 0.1, "the transport buttons")
        except TimeoutError:
            self.fail(f"{what}: expected Play {'enabled' if play else 'disabled'} and Stop "
                      f"{'enabled' if stop else 'disabled'}; (Play, Stop) enabled reads {state['now']}")

    def click_button(self, name, win=None, button=1):
        """Clicks the middle of one of the strip's buttons, where the user sees it."""
        g = self.x.geometry(win or self.main_window())
        self.x.click(g["x"] + BUTTON_LEFT[name] + BUTTON // 2, g["y"] + BUTTON // 2, button)

    def glyph_dark_pixels(self, name, win=None, img=None):
        """How many near-black pixels the button's picture has on screen: the
        enabled Play and Stop pictures are black, the disabled ones grey."""
        g = self.x.geometry(win or self.main_window())
        img = img or self.screenshot(name.lower())
        left = g["x"] + BUTTON_LEFT[name]
        return sum(desk.dark(p) for row in img.region(left + 2, g["y"] + 2, BUTTON - 4, BUTTON - 4)
                   for p in row)

    def screenshot(self, label):
        img = self.x.screenshot()
        self.shots.append((label, img))
        return img

    def boxes(self):
        """Message boxes on screen: (caption, texts, button names) each."""
        out = []
        for w in self.top_levels():
            if w.role in ("alert", "dialog") and not w.find("File name:", "text"):
                texts = [n.name or n.text() or "" for n in w.find_all("label")]
                buttons = [n.name for n in w.find_all("push button")]
                out.append({"caption": w.name, "texts": texts, "buttons": buttons, "node": w})
        return out

    def wait_box(self, timeout=10):
        return wait_until(lambda: self.boxes(), timeout, 0.1, "a message box")[0]

    def press(self, node, scale=1):
        """Clicks an on-screen control found through the accessibility tree,
        once it stands still (a box is placed and sized after it shows). The
        tree gives places in the toolkit's own pixels: under a scale factor
        the control stands at SCALE times them on the screen."""
        def settled():
            first = node.extents()
            time.sleep(0.15)
            return first == node.extents() and first[2] > 0 and first
        x, y, w, h = wait_until(settled, 5, 0, f"{node.name!r} to stand still")
        self.x.click(int((x + w / 2) * scale), int((y + h / 2) * scale))

    def file_dialog(self, timeout=10):
        """The file dialog on screen, once it has the keyboard. The tree shows
        it as soon as the toolkit does, before the window manager has mapped
        it and handed it the keyboard; keys typed until then go to the strip
        behind it, which the dialog blocks, and are lost."""
        def find():
            for w in self.top_levels():
                if w.role in ("dialog", "file chooser") and w.find("File name:", "text"):
                    return w
            return None
        dialog = wait_until(find, timeout, 0.1, "the file dialog")

        def has_keyboard():
            focus = self.x.input_focus()
            return focus in self.x.windows_of(self.proc.pid) and self.x.name(focus) == dialog.name
        wait_until(has_keyboard, 5, 0.05, "the keyboard on the file dialog")
        return dialog

    def menu(self):
        """The popup menu on screen, or None."""
        return desk.events().latest_showing(self._checked_pid(), ("popup menu", "menu"))

    def popup_menu(self, timeout=5):
        """The entries of the popup menu on screen, as nodes in their order."""
        def find():
            menu = self.menu()
            if menu is None:
                return None
            items = [i for i in menu.children() if i.role in ("menu item", "check menu item")]
            return [i for i in items if i.showing] or None
        return wait_until(find, timeout, 0.1, "the popup menu")

    # ---- evidence ----------------------------------------------------------------------

    def keep_evidence(self, exc):
        folder = os.path.join(ARTIFACTS, self.id())
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, exist_ok=True)
        notes = [f"{type(exc).__name__}: {exc}", traceback.format_exc()]
        try:
            self.x.screenshot().save_png(os.path.join(folder, "screen-at-failure.png"), RIG.env)
        except Exception as e:
            notes.append(f"no screenshot: {e}")
        for i, (label, img) in enumerate(self.shots):
            img.save_png(os.path.join(folder, f"{i:02d}-{label}.png"), RIG.env)
        try:
            if self.proc and self.proc.poll() is None:
                app = desk.application(self.proc.pid)
                notes.append("accessibility tree:\n" + (app.dump() if app else "(not registered)"))
                for w in self.x.windows_of(self.proc.pid):
                    notes.append(f"window {w:#x} {self.x.name(w)!r} {self.x.geometry(w)} "
                                 f"state {self.x.net_wm_state(w)} motif {self.x.motif_hints(w)}")
            elif self.proc:
                notes.append(f"the player had ended with code {self.proc.returncode}")
        except Exception as e:
            notes.append(f"could not read the program's state: {e}")
        if self.watcher:
            notes.append(f"windows mapped: {self.watcher.mapped}")
        if self.listener:
            self.listener.save(os.path.join(folder, "monitor.wav"))
            notes.append(f"monitor, last 0.3 s: {desk.describe(self.listener.samples(0.3))}")
        try:
            notes.append("sink inputs: " + repr(desk.sink_inputs(RIG.env)))
        except Exception:
            pass
        notes.append("player output:\n" + self.program_log())
        for name in ("openbox", RIG.protocol_server_name()):
            notes.append(f"{name} log:\n" + RIG.log_tail(name, 10))
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("\n\n".join(notes))
        print(f"\n[{self.id()}] evidence kept in {folder}\n"
              f"player output (last lines):\n{self.program_log()[-1500:]}", flush=True)
