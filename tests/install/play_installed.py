"""Starts an installed Sonetta with a file on the desktop suite's rig, checks
that it plays the file, and ends it by its Exit button.
    play_installed.py [PROGRAM]     PROGRAM defaults to /usr/bin/sonetta
Exit status 0 when it played and ended with status 0, 77 when the rig is not
available, 1 otherwise. scripts/package-test runs it on the installed package."""

import os
import subprocess
import sys
import tempfile

import playing

TONE_HZ = 550


def main(program):
    rig, why_not = playing.load_rig()
    if rig is None:
        print(f"skipped: {why_not}")
        return playing.SKIP
    desk = rig.Rig().start()
    player = None
    try:
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(desk.env, HOME=os.path.join(tmp, "home"),
                       XDG_CONFIG_HOME=os.path.join(tmp, "home", ".config"))
            wav = os.path.join(tmp, "tone.wav")
            playing.write_tone(wav, TONE_HZ, 8.0)
            log_path = os.path.join(tmp, "player.log")
            with open(log_path, "wb") as log:
                player = subprocess.Popen([program, wav], env=env, stdin=subprocess.DEVNULL,
                                          stdout=log, stderr=subprocess.STDOUT)

            def said():
                with open(log_path, errors="replace") as f:
                    return f.read().strip() or "nothing"
            try:
                stream = rig.wait_until(lambda: playing.stream_of(env, os.path.basename(program)), 20,
                                        what="the player's sound stream")
            except TimeoutError as e:
                player.kill()
                player.wait()
                print(f"FAIL: {e}; the player said: {said()}")
                return 1
            if int(stream["application.process.id"]) != player.pid:
                print(f"FAIL: the stream comes from process {stream['application.process.id']}, not {player.pid}")
                return 1
            print(f"ok: {program} has a stream on the sound server")

            frequency, level = playing.monitor_tone(env, rig.SINK)
            if level < 0.05 or abs(frequency - TONE_HZ) > TONE_HZ * 0.03:
                print(f"FAIL: the monitor carries {frequency:.0f} Hz at level {level:.3f}, not {TONE_HZ} Hz")
                return 1
            print(f"ok: the monitor carries {frequency:.0f} Hz at level {level:.2f}")

            window = rig.wait_until(lambda: playing.strip_window(env, player.pid), 10, what="the strip's window")
            playing.click_exit(env, window)
            try:
                status = player.wait(timeout=10)
            except subprocess.TimeoutExpired:
                print("FAIL: the player still runs 10 s after a click on Exit")
                return 1
            if status != 0:
                print(f"FAIL: the player ended with status {status}; it said: {said()}")
                return 1
            settings = os.path.join(env["XDG_CONFIG_HOME"], "SONETTA.INI")
            if not os.path.exists(settings):
                print(f"FAIL: Exit wrote no {settings}")
                return 1
            print("ok: Exit ended the player with status 0 and wrote its settings")
            return 0
    finally:
        if player and player.poll() is None:
            player.kill()
        desk.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "/usr/bin/sonetta"))
