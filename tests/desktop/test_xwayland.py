"""On a Wayland session the player asks for XWayland: under a headless Wayland
compositor that honours stay-on-top for X clients (mutter, with XWayland), the
strip maps, on top, and plays."""

import os
import re
import shutil
import subprocess
import tempfile

import desk
import harness
from harness import CAPTION, DesktopTest, scenario
from rig import descendants, end_processes, remove_x_displays_of, wait_until


class XWayland(DesktopTest):

    def setUp(self):
        super().setUp()
        self.compositor = None
        self.runtime = None
        if not shutil.which("mutter") or not shutil.which("Xwayland"):
            self.fail("mutter and Xwayland are needed (scripts/deps installs them)")

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            if self.compositor and self.compositor.poll() is None:
                helpers = descendants(self.compositor.pid)
                # mutter first and alone: it ends its XWayland and removes the X
                # displays it reserved in /tmp. Ended together with XWayland, or
                # killed, it leaves their lock files and sockets behind.
                end_processes([self.compositor.pid], grace=10)
                end_processes(helpers)
            if self.compositor:
                remove_x_displays_of(self.compositor.pid)
            if self.runtime:
                shutil.rmtree(self.runtime, ignore_errors=True)

    def start_compositor(self):
        """Starts mutter with a virtual monitor and XWayland; returns the
        environment that puts a program on its Wayland session."""
        # A socket's path has room for 107 bytes: a short folder of the rig's.
        runtime = tempfile.mkdtemp(prefix="wl-", dir=harness.RIG.root)
        env = {k: v for k, v in harness.RIG.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime = runtime
        log_path = os.path.join(self.dir, "mutter.log")
        with open(log_path, "wb") as log:
            self.compositor = subprocess.Popen(
                ["mutter", "--headless", "--wayland", "--virtual-monitor", "1024x768"], env=env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def ready():
            if self.compositor.poll() is not None:
                raise AssertionError(f"mutter ended with {self.compositor.returncode}:\n{open(log_path).read()}")
            m = re.search(r"public X11 display (:\d+)", open(log_path, errors="replace").read())
            auth = [f for f in os.listdir(runtime) if f.startswith(".mutter-Xwaylandauth.")]
            return m and auth and os.path.exists(os.path.join(runtime, "wayland-0")) and (m.group(1), auth[0])
        display, auth = wait_until(ready, 20, 0.1, "mutter and its XWayland")
        return {"XDG_RUNTIME_DIR": runtime, "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-0",
                "DISPLAY": display, "XAUTHORITY": os.path.join(runtime, auth)}

    def xprop(self, session, *args):
        env = dict(harness.RIG.env, **session)
        return subprocess.run(["xprop", *args], env=env, capture_output=True, text=True, timeout=10).stdout

    @scenario(timeout=90)
    def test_the_strip_maps_on_top_and_plays_through_xwayland(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        session = self.start_compositor()
        self.listener = desk.Listener(harness.RIG.env)
        env = self.program_env(**session)
        # The player makes its own choice of platform on a Wayland session.
        env.pop("QT_QPA_PLATFORM", None)
        self.log_path = os.path.join(self.dir, "sonetta.log")
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([harness.SONETTA, wav], env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=log, start_new_session=True)
        x = desk.X(dict(harness.RIG.env, **session))

        def strip():
            for w in x.windows_of(self._checked_pid()):
                g = x.geometry(w)
                if x.name(w) == CAPTION and g and g["mapped"]:
                    return w
            return None
        win = wait_until(strip, 15, 0.1, "the strip on XWayland's screen")
        g = x.geometry(win)
        self.assertEqual((g["w"], g["h"]), (105, 17), f"the strip's size: {g}")
        self.assertIn("_NET_WM_STATE_ABOVE", self.xprop(session, "-root", "_NET_SUPPORTED"),
                      "mutter names stay-on-top among the hints it honours")
        # The compositor's window manager writes the state it gives the window.
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in x.net_wm_state(win), 5, 0.1, "the strip kept on top")
        self.listener.wait_tone(440, timeout=8)
