#!/usr/bin/python3
"""The whole test suite from inside a made-up user's desktop session, and the
proof that it touched nothing of the user's.

    session_pass.py BUILD_DIR [CTEST_OPTION ...]

The session is what a terminal on an ordinary desktop holds: a session bus
(dbus-daemon) with a PulseAudio server on it that owns org.PulseAudio1 and
plays to a null sink, an X server on DISPLAY, PULSE_SERVER pointing at that
sound server, XDG_RUNTIME_DIR with the bus's socket in it, XDG_SESSION_TYPE=x11,
the toolkit's and SDL's choices of a desktop user, and a HOME whose
~/.config/SONETTA.INI and another file hold known bytes. CTest runs the built
suite from there. Afterwards: the user's files are byte for byte as before and
nothing was added to the home or runtime folder; the user's sound server lists
the same modules, sinks and sink inputs and the same default sink; /tmp holds
what it held (scripts/session-test gives the run a /tmp of its own, so that
anything a test leaves there shows; in a /tmp shared with the machine, the
user's own entries are compared; and an empty stand-in for the account's
home from the password database, where a program without HOME would write);
and no process the tests started is left.

The last line printed is the result; the exit status is 0 only when CTest
passed and every check held.
"""

import ctypes
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from rig import descendants, end_processes, wait_until  # noqa: E402

SETTINGS = b"[Other]\r\nShowSlider=1\r\nMoveMode=1\r\n; the user's own, kept as written\r\n"
NOTES = bytes(range(256)) * 4
USER_SINK = "users_speakers"


def log(text):
    print(f"session: {text}", flush=True)


class Session:
    """The made-up user's desktop: its folders, servers and environment."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "run")
        self.logs = os.path.join(root, "logs")
        self.procs = {}
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.logs)
        with open(os.path.join(self.home, ".config", "SONETTA.INI"), "wb") as f:
            f.write(SETTINGS)
        with open(os.path.join(self.home, "notes.bin"), "wb") as f:
            f.write(NOTES)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "USER": "root" if os.getuid() == 0 else os.environ.get("USER", "user"),
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_SESSION_TYPE": "x11",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
        }
        for name in ("CI", "TERM"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def spawn(self, name, cmd, **kw):
        with open(os.path.join(self.logs, f"{name}.log"), "wb") as out:
            p = subprocess.Popen(cmd, env=self.env, stdin=subprocess.DEVNULL, stdout=kw.pop("stdout", out),
                                 stderr=out, **kw)
        self.procs[name] = p
        return p

    def read_reported(self, name, fd):
        data = b""
        deadline = time.monotonic() + 15
        import select
        while not data.endswith(b"\n") and time.monotonic() < deadline:
            if not select.select([fd], [], [], 0.2)[0]:
                continue
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        os.close(fd)
        if not data.strip():
            raise RuntimeError(f"{name} did not start; its log:\n{self.tail(name)}")
        return data.decode().strip()

    def tail(self, name, lines=8):
        with open(os.path.join(self.logs, f"{name}.log"), errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def start(self):
        r, w = os.pipe()
        self.spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=(w,))
        os.close(w)
        self.env["DISPLAY"] = ":" + self.read_reported("Xvfb", r)
        r, w = os.pipe()
        self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            f"--address=unix:path={self.runtime}/bus", f"--print-address={w}"], pass_fds=(w,))
        os.close(w)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.read_reported("dbus-daemon", r)
        socket = os.path.join(self.runtime, "pulse", "native")
        conf = os.path.join(self.root, "user.pa")
        with open(conf, "w") as f:
            f.write(f"load-module module-null-sink sink_name={USER_SINK} rate=48000 channels=2\n"
                    f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n"
                    f"set-default-sink {USER_SINK}\n")
        self.spawn("pulseaudio", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--system=no", "-F", conf, "--log-target=stderr"])
        self.env["PULSE_SERVER"] = f"unix:{socket}"
        try:
            wait_until(lambda: self.pactl("info").returncode == 0 and self.owns_pulse_name(), 15, 0.1,
                       "the user's sound server to answer and own org.PulseAudio1 on the session bus")
        except TimeoutError as exc:
            raise RuntimeError(f"{exc}; pulseaudio's log:\n{self.tail('pulseaudio')}") from None
        # What else a desktop user's terminal may hold: choices for the toolkit,
        # SDL, the sound server and the player, and names of servers that are
        # not there. A test that saw any of them would behave differently.
        self.env.update({
            "PULSE_RUNTIME_PATH": os.path.join(self.runtime, "pulse"),
            "PIPEWIRE_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": "wayland-0",
            "XAUTHORITY": os.path.join(self.home, ".Xauthority"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_SCALE_FACTOR": "2",
            "QT_STYLE_OVERRIDE": "fusion",
            "SDL_AUDIODRIVER": "pulseaudio",
            "SONETTA_AUDIO_OUTPUT": "pulse",
        })

    def owns_pulse_name(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.PulseAudio1"],
                           env=self.env, capture_output=True, text=True, timeout=10)
        return "true" in r.stdout

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=10)

    def sound_state(self):
        """What the tests must leave as it was at the user's sound server."""
        state = {}
        for what in ("modules", "sinks", "sink-inputs", "sources", "source-outputs"):
            r = self.pactl("list", "short", what)
            state[what] = r.stdout if r.returncode == 0 else f"(pactl failed: {r.stderr.strip()})"
        info = self.pactl("info").stdout
        state["default sink"] = next((line for line in info.splitlines() if line.startswith("Default Sink")), "")
        return state

    def own_pids(self):
        return {p.pid for p in self.procs.values()}

    def stop(self):
        end_processes(list(self.own_pids()))


def tree(folder, skip=(), owner=None):
    """Every entry under `folder`: a file by its contents' hash, anything else by its kind.
    The folders in `skip` (the source tree and the build, which the run writes to,
    when they are under /tmp) are left out; with `owner`, so is every entry another
    user owns (in a /tmp shared with the machine, only the user's own can be the
    tests')."""
    found = {}
    for top, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(top, d)) not in skip]
        for name in dirs + files:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, folder)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if owner is not None and st.st_uid != owner:
                continue
            if stat.S_ISREG(st.st_mode):
                try:
                    with open(path, "rb") as f:
                        found[rel] = hashlib.sha256(f.read()).hexdigest()
                except OSError:  # gone meanwhile
                    continue
            elif stat.S_ISDIR(st.st_mode):
                found[rel] = "folder"
            elif stat.S_ISSOCK(st.st_mode):
                found[rel] = "socket"
            elif stat.S_ISLNK(st.st_mode):
                found[rel] = "link to " + os.readlink(path)
            else:
                found[rel] = "other"
    return found


def differences(label, before, after):
    out = []
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            was, now = before.get(key, "(none)"), after.get(key, "(none)")
            out.append(f"{label} {key}: was {str(was).strip()!r}, now {str(now).strip()!r}")
    return out


def reap_ended(keep):
    for pid in descendants(os.getpid()):
        if pid not in keep:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        return f"{pid} {command}"
    except OSError:
        return str(pid)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    ctest_options = sys.argv[2:]
    # Orphans of the tests (a daemon that forked away) come to this process, so
    # that they are found below.
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    session = Session(os.path.join(build, "session-pass"))
    problems = []
    summary = "CTest did not run"
    try:
        session.start()
        user_files = tree(session.home)
        runtime = tree(session.runtime)
        sound = session.sound_state()
        source = os.path.realpath(os.path.join(HERE, "..", ".."))
        ours = {source, os.path.realpath(build)}
        # A /tmp of the run's own (scripts/session-test, as root) is compared
        # whole; one shared with the machine, for the user's own entries.
        tmp_owner = None if os.environ.get("SONETTA_SESSION_PRIVATE_TMP") else os.getuid()
        tmp = tree("/tmp", ours, tmp_owner)
        # scripts/session-test hides the account's real home under an empty
        # folder of the run's own: a program that found no HOME would go there.
        account_home = os.environ.get("SONETTA_SESSION_ACCOUNT_HOME")
        account = tree(account_home) if account_home else {}
        log(f"a made-up session on {session.env['DISPLAY']}, bus {session.env['DBUS_SESSION_BUS_ADDRESS']}, "
            f"sound server {session.env['PULSE_SERVER']} (owns org.PulseAudio1)"
            + (f"; {account_home} stands in for the account's home" if account_home else ""))

        output = os.path.join(build, "session-pass-ctest.txt")
        with open(output, "w") as out:
            ctest = subprocess.Popen(["ctest", "--output-on-failure", "--timeout", "300", *ctest_options],
                                     cwd=build, env=session.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for line in ctest.stdout:
                out.write(line)
                sys.stdout.write(line)
            status = ctest.wait()
        counts = [line for line in open(output) if "% tests passed" in line]
        summary = counts[-1].strip() if counts else f"CTest ended with status {status} and no summary"
        if status != 0:
            problems.append(f"CTest failed ({summary})")

        # A moment for what the tests ended to be gone; orphans that have ended
        # since are reaped here (they came to this process).
        time.sleep(1)
        reap_ended(session.own_pids())
        left = [p for p in descendants(os.getpid()) if p not in session.own_pids()]
        if left:
            problems.append("processes left by the tests: " + "; ".join(describe(p) for p in left))
            end_processes(left)
        if not session.owns_pulse_name():
            problems.append("the user's sound server no longer owns org.PulseAudio1")
        problems += differences("the user's file", user_files, tree(session.home))
        problems += differences("the user's runtime folder:", runtime, tree(session.runtime))
        problems += differences("the user's sound server:", sound, session.sound_state())
        problems += differences("/tmp:", tmp, tree("/tmp", ours, tmp_owner))
        if account_home:
            problems += differences(f"the account's home {account_home}:", account, tree(account_home))
        dead = [n for n, p in session.procs.items() if p.poll() is not None]
        if dead:
            problems.append(f"the session's own servers ended during the run: {', '.join(dead)}")
    except Exception as exc:  # the session itself could not be made
        problems.append(f"{type(exc).__name__}: {exc}")
    finally:
        session.stop()
    for p in problems:
        log(p)
    if problems:
        print(f"session ({summary}): FAILED: {len(problems)} problem(s); see above")
        return 1
    shutil.rmtree(session.root, ignore_errors=True)
    print(f"session ({summary}): the user's files, sound server, /tmp and processes as before")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    sys.exit(main())
