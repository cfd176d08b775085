#!/usr/bin/python3
"""Runs the desktop scenarios against the real player.

    run_desktop_tests.py --sonetta build/app/sonetta [--artifacts DIR] [--sound-server pipewire]
                         [SCENARIO ...]

A SCENARIO is a module name from this folder without its test_ prefix
(first_run, playback, start_up, modes, menu, about); with none, all of them run.
Each run brings up its own desktop (X server, window manager, accessibility bus,
sound server: PulseAudio, or PipeWire with --sound-server pipewire) and takes it
down again at the end. A scenario module that sets RUN_ON_EVERY_SOUND_SERVER is
registered with CTest once for each server. A failed scenario keeps its
screenshots, the recording of the sound server's monitor and what the player
printed in a folder under --artifacts, named in the output.
"""

import argparse
import atexit
import os
import shutil
import signal
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, HERE)

import desk  # noqa: E402
import harness  # noqa: E402
from rig import SOUND_SERVERS, Rig, keep_only_allowed_environment  # noqa: E402

TOOLS = ["Xvfb", "openbox", "dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher",
         "pactl", "parec", "xdotool", "xprop", "xwininfo", "xev", "stdbuf",
         "import", "convert", "sox"]
SERVER_TOOLS = {"pulseaudio": ["pulseaudio"], "pipewire": ["pipewire", "wireplumber", "pipewire-pulse"]}


def scenario_names():
    return sorted(f[5:-3] for f in os.listdir(HERE) if f.startswith("test_") and f.endswith(".py"))


def main():
    keep_only_allowed_environment()
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sonetta", required=True, help="the player binary")
    ap.add_argument("--artifacts", default=os.path.join(os.getcwd(), "desktop-artifacts"),
                    help="where failed scenarios keep their evidence")
    ap.add_argument("--deadline", type=int, default=240,
                    help="seconds after which the run is given up (the rig is still taken down)")
    ap.add_argument("--sound-server", choices=SOUND_SERVERS, default="pulseaudio",
                    help="the sound server of the rig (default: pulseaudio)")
    ap.add_argument("-k", dest="patterns", action="append", help="only tests whose name contains this")
    ap.add_argument("scenarios", nargs="*", help=f"any of: {', '.join(scenario_names())}")
    opts = ap.parse_args()

    missing = [t for t in TOOLS + SERVER_TOOLS[opts.sound_server] if not shutil.which(t)]
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    if missing:
        print(f"desktop tests: missing tools: {', '.join(missing)} (scripts/deps installs them)")
        return 2
    if not os.access(opts.sonetta, os.X_OK):
        print(f"desktop tests: no player binary at {opts.sonetta}")
        return 2

    started = time.monotonic()
    rig = Rig(opts.sound_server)

    def give_up(signum, frame):
        raise KeyboardInterrupt(f"signal {signum} (the run is bounded to {opts.deadline} s)")
    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGINT, give_up)
    atexit.register(rig.stop)

    names = opts.scenarios or scenario_names()
    result = None
    try:
        rig.start()
        # The suite reads the desktop through the same buses the player uses.
        os.environ.update({k: rig.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        os.environ["AT_SPI_BUS_ADDRESS"] = rig.a11y_address
        desk.events()  # listening from before the first player starts
        harness.RIG = rig
        harness.SONETTA = os.path.abspath(opts.sonetta)
        harness.ARTIFACTS = os.path.abspath(opts.artifacts)

        loader = unittest.TestLoader()
        if opts.patterns:
            loader.testNamePatterns = [f"*{p}*" for p in opts.patterns]
        suite = unittest.TestSuite(loader.loadTestsFromName(f"test_{n}") for n in names)

        # The whole run is bounded, whatever a scenario does; the scenarios'
        # own timeouts use the alarm signal, this one a timer thread.
        watchdog = threading.Timer(opts.deadline, os.kill, (os.getpid(), signal.SIGTERM))
        watchdog.daemon = True
        watchdog.start()
        result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    except KeyboardInterrupt as exc:
        print(f"\ndesktop tests: given up: {exc}")
        return 3
    finally:
        keep = None
        if result is None or not result.wasSuccessful():
            keep = os.path.join(os.path.abspath(opts.artifacts),
                                "rig-logs-" + "-".join(names) + f"-{opts.sound_server}")
            print(f"desktop tests: the rig's logs are kept in {keep}")
        rig.stop(keep_logs=keep)

    elapsed = time.monotonic() - started
    # A test that fails and then fails again in its tearDown (a sanitizer report
    # in the player's output, say) is one failed test.
    failed = len({test.id() for test, _ in result.failures + result.errors}) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped)
    for test, reason in result.skipped:
        print(f"skipped: {test.id()}: {reason}")
    print(f"desktop tests ({', '.join(names)}; {opts.sound_server}): {passed} passed, {failed} failed, "
          f"{len(result.skipped)} skipped in {elapsed:.1f} s")
    return 0 if failed == 0 and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
