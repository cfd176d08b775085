"""Watching an installed Sonetta play on the desktop suite's rig (tests/desktop/rig.py):
its stream on the sound server, the tone on the null sink's monitor, its
window, and the Exit button.

Used by the install tests and by scripts/package-test; the rig itself belongs
to the desktop suite and is only imported here.
"""

import math
import os
import select
import shutil
import struct
import subprocess
import sys
import time
import wave

# CTest's way of saying "skipped".
SKIP = 77

RIG_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
RIG_TOOLS = ("Xvfb", "openbox", "dbus-daemon", "pulseaudio", "pactl", "parec", "xdotool", "xprop")

# The Exit button, in the strip's client coordinates.
EXIT_BUTTON = (96, 8)


def load_rig():
    """The desktop suite's rig module and None, or None and why it cannot be had."""
    if not os.path.exists(os.path.join(RIG_DIR, "rig.py")):
        return None, f"the desktop suite's rig ({RIG_DIR}/rig.py) is not there"
    missing = [tool for tool in RIG_TOOLS if not shutil.which(tool)]
    if missing:
        return None, f"the rig needs {', '.join(missing)} (scripts/deps installs them)"
    if RIG_DIR not in sys.path:
        sys.path.insert(0, RIG_DIR)
    import rig
    return rig, None


def write_tone(path, frequency, seconds, rate=44100):
    """A 16-bit stereo sine tone at half scale."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        step = 2 * math.pi * frequency / rate
        frames = bytearray()
        for i in range(int(rate * seconds)):
            v = int(16383 * math.sin(step * i))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))


def sink_inputs(env):
    """The sound server's sink inputs, each a dict of its properties plus
    'corked' (True while the stream is paused)."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=env, capture_output=True,
                         text=True, timeout=10, check=True).stdout
    streams = []
    for block in out.split("Sink Input #")[1:]:
        stream = {}
        for line in block.splitlines():
            line = line.strip()
            if line.startswith("Corked:"):
                stream["corked"] = line.split(":", 1)[1].strip() == "yes"
            elif " = " in line:
                key, value = line.split(" = ", 1)
                stream[key] = value.strip('"')
        streams.append(stream)
    return streams


def stream_of(env, binary):
    """The first sink input made by a process whose program is `binary`, or None."""
    for stream in sink_inputs(env):
        if stream.get("application.process.binary") == binary:
            return stream
    return None


def monitor_tone(env, sink, seconds=2.5, measure=1.0, rate=48000, timeout=10.0):
    """Records `seconds` of the sink's monitor and measures its last `measure`
    seconds (the monitor lags behind the stream, and the recording starts with
    what was played before): returns (frequency in Hz by zero crossings, RMS
    level on a 0..1 scale)."""
    wanted = int(seconds * rate) * 2
    rec = subprocess.Popen(["parec", f"--device={sink}.monitor", "--format=s16le",
                            f"--rate={rate}", "--channels=1", "--raw", "--latency-msec=50"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    data = b""
    deadline = time.monotonic() + timeout
    try:
        while len(data) < wanted and time.monotonic() < deadline:
            if select.select([rec.stdout], [], [], 0.2)[0]:
                chunk = os.read(rec.stdout.fileno(), 65536)
                if not chunk:
                    break
                data += chunk
    finally:
        rec.kill()
        rec.wait(timeout=10)
        rec.stdout.close()
    samples = struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])
    tail = samples[-int(measure * rate):]
    if len(samples) < wanted // 2 or not tail:
        return 0.0, 0.0
    rms = math.sqrt(sum(s * s for s in tail) / len(tail)) / 32768.0
    crossings = sum(1 for a, b in zip(tail, tail[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(tail) / rate), rms


def strip_window(env, pid):
    """The mapped top-level window of process `pid` that carries the strip, or None."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Sonetta"],
                       env=env, capture_output=True, text=True, timeout=10)
    ids = r.stdout.split()
    return ids[0] if ids else None


def click_exit(env, window):
    x, y = EXIT_BUTTON
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                   env=env, capture_output=True, timeout=10, check=True)


def wait_for_end(pid, timeout):
    """Waits for process `pid` to end. Returns its exit status when it is our
    child (processes launched for us are, under the rig's subreaper), None
    when it ended but its status went elsewhere; raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return os.waitstatus_to_exitcode(status)
        except ChildProcessError:
            if not os.path.exists(f"/proc/{pid}"):
                return None
        time.sleep(0.05)
    raise TimeoutError(f"process {pid} still runs after {timeout} s")


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]
