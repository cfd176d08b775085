#!/usr/bin/env python3
"""What the slider row costs while the player plays and while it is paused.

The whole program on a private desktop (Xvfb, openbox, a session bus and a
PulseAudio null sink, as the desktop suite starts them, without the
accessibility bus that a plain desktop does not run), playing a 30 s 44.1 kHz
stereo file with the slider row shown. For each phase it reads, over the same
span:

  - the program's CPU time, all threads (/proc/PID/task/*/schedstat), per
    second of the span;
  - its wakeups (voluntary + involuntary context switches of all threads) per
    second;
  - the X server's CPU time over the span, and scaled to 30 s.

Usage: bench/slider_cost.py [--sonetta [LABEL=]PATH]... [--seconds 10] [--runs 3]
                            [--rows shown,hidden] [--env NAME=VALUE]
Prints one line per build, row and phase with the median of the runs; several
builds (before and after a change, say) are measured in turns in one run. The playing phase starts
3 s into the file; the paused phase starts 1 s after Stop (which pauses).
Each run also measures bench/wakeup_floor, which only wakes ten times a second,
as the floor under the paused figure.
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

from rig import Rig, end_processes, run, wait_until  # noqa: E402

STOP_BUTTON_X = 17 + 8   # the middle of the Stop button, from the strip's left edge
BUTTON_Y = 8


class PlainRig(Rig):
    """The suite's desktop without the accessibility bus."""

    def _start_a11y(self):
        pass


def task_counters(pid):
    """(CPU ns, context switches) summed over the process's threads."""
    cpu = switches = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{task}/schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(f"{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass   # a thread that ended in between
    return cpu, switches


def measure(pid, xpid, seconds):
    cpu0, sw0 = task_counters(pid)
    x0, _ = task_counters(xpid)
    start = time.monotonic()
    time.sleep(seconds)
    span = time.monotonic() - start
    cpu1, sw1 = task_counters(pid)
    x1, _ = task_counters(xpid)
    return {
        "cpu_ms_per_s": (cpu1 - cpu0) / 1e6 / span,
        "wakeups_per_s": (sw1 - sw0) / span,
        "x_ms_per_30s": (x1 - x0) / 1e6 / span * 30,
    }


def one_run(rig, sonetta, wav, seconds, extra_env, show_row):
    home = tempfile.mkdtemp(dir=rig.root)
    config = os.path.join(home, ".config")
    os.makedirs(config)
    with open(os.path.join(config, "SONETTA.INI"), "w") as f:
        f.write(f"[Other]\nShowSlider={int(show_row)}\nMoveMode=0\n")
    env = dict(rig.env, HOME=home, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
    env.pop("QT_ACCESSIBILITY", None)
    env.update(extra_env)
    proc = subprocess.Popen([sonetta, wav], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def window():
            r = run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--class", "."],
                    env, check=False)
            return r.stdout.split()[0] if r.stdout.split() else None
        win = wait_until(window, 15, 0.05, "the strip")
        time.sleep(3)
        playing = measure(proc.pid, rig.procs["xvfb"].pid, seconds)
        geometry = run(["xdotool", "getwindowgeometry", "--shell", win], env).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        run(["xdotool", "mousemove", "--sync", str(int(g["X"]) + STOP_BUTTON_X), str(int(g["Y"]) + BUTTON_Y)], env)
        run(["xdotool", "click", "1"], env)
        # Away from the strip, so that no hover repaints count.
        run(["xdotool", "mousemove", "--sync", "1000", "700"], env)
        time.sleep(1)
        paused = measure(proc.pid, rig.procs["xvfb"].pid, seconds)
        return playing, paused
    finally:
        end_processes([proc.pid])


def floor_run(seconds):
    """The bare 10 Hz wakeup, measured as the player is."""
    proc = subprocess.Popen([os.path.join(ROOT, "build", "bench", "wakeup_floor")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        time.sleep(1)
        return measure(proc.pid, proc.pid, seconds)
    finally:
        end_processes([proc.pid])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sonetta", action="append", default=[], metavar="[LABEL=]PATH",
                        help="a build of the player; several are measured in turns, in one run")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the program, to compare settings")
    parser.add_argument("--rows", default="shown", help="shown, hidden or shown,hidden (the floor)")
    args = parser.parse_args()
    programs = []
    for spec in args.sonetta or [os.path.join(ROOT, "build", "app", "sonetta")]:
        label, _, path = spec.rpartition("=")
        programs.append((label or "sonetta", path))
    configs = [(label, path, row) for label, path in programs for row in args.rows.split(",")]
    extra_env = dict(e.split("=", 1) for e in args.env)
    # The player and the tone writer of this tree, up to date; the desktop's
    # programs are the ones the desktop suite uses, which scripts/deps installs.
    subprocess.run([os.path.join(ROOT, "scripts", "build")], check=True, stdout=subprocess.DEVNULL)
    rig = PlainRig().start()
    try:
        wav = os.path.join(rig.root, "tone.wav")
        subprocess.run([os.path.join(ROOT, "build", "bench", "device_bench"), "write", wav,
                        str(176400 * 30)], check=True, stdout=subprocess.DEVNULL)
        # In turns, so that the load of the machine falls alike on each.
        runs = {c: [] for c in configs}
        floors = []
        for _ in range(args.runs):
            for c in configs:
                runs[c].append(one_run(rig, c[1], wav, args.seconds, extra_env, c[2] == "shown"))
            floors.append(floor_run(args.seconds))
    finally:
        rig.stop()
    print(f"{'':34} {'CPU ms/s':>10} {'wakeups/s':>10} {'X ms/30 s':>10}")
    for c in configs:
        for i, phase in enumerate(("playing", "paused")):
            figures = [r[i] for r in runs[c]]
            med = {k: statistics.median(f[k] for f in figures) for k in figures[0]}
            name = f"{c[0]}, row {c[2]}, {phase}"
            print(f"{name:34} {med['cpu_ms_per_s']:10.2f} {med['wakeups_per_s']:10.1f} {med['x_ms_per_30s']:10.1f}")
    floor = {k: statistics.median(f[k] for f in floors) for k in ("cpu_ms_per_s", "wakeups_per_s")}
    print(f"{'floor: 10 wakeups/s, nothing else':34} {floor['cpu_ms_per_s']:10.2f} {floor['wakeups_per_s']:10.1f}")
    print(f"medians of {args.runs} runs of {args.seconds:g} s each")
    print("targets, row shown: playing CPU <= 1.5 ms/s, wakeups <= 15/s, X <= 10 ms/30 s; paused CPU <= 0.3 ms/s")


if __name__ == "__main__":
    main()
