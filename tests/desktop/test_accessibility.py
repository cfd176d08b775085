"""The strip as a screen reader meets it, read through the accessibility bus and
its events: a playing slider that stays quiet, the focus where the keyboard
left it after every step and window, the player's state in the strip's
description, the menu from the keyboard, the About window and a box."""

import os
import re
import time

import desk
from harness import CAPTION, DesktopTest, scenario
from rig import wait_until

VALUE_EVENTS = ("object:property-change:accessible-value", "object:value-changed")
WATCHED = VALUE_EVENTS + ("object:state-changed:focused", "object:property-change:accessible-description")
ABOUT_TEXTS = ["Visit the Sonetta and Rondelle WWW info page at ", "for new versions and development plans."]


class Recorder:
    """The accessibility events of one process, as a screen reader hears them."""

    def __init__(self, pid):
        from gi.repository import GLib
        self.pyatspi = desk.atspi()
        self.context = GLib.MainContext.default()
        self.pid = pid
        self.heard = []
        for kind in WATCHED:
            self.pyatspi.Registry.registerEventListener(self._on_event, kind)
        # The program learns from the registry which events are listened for.
        self.pump(0.5)

    def _on_event(self, event):
        try:
            if event.source.get_process_id() != self.pid:
                return
            self.heard.append((time.monotonic(), str(event.type), event.source.getRoleName(),
                               event.source.name or "", event.detail1))
        except Exception:
            pass  # the object may be gone already

    def pump(self, seconds=0.0):
        end = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def mark(self):
        self.pump()
        return len(self.heard)

    def since(self, mark, kinds, role=None):
        self.pump()
        return [e for e in self.heard[mark:] if e[1] in kinds and (role is None or e[2] == role)]

    def stop(self):
        for kind in WATCHED:
            self.pyatspi.Registry.deregisterEventListener(self._on_event, kind)


class Accessibility(DesktopTest):

    def recorder(self):
        rec = Recorder(self.proc.pid)
        self.addCleanup(rec.stop)
        return rec

    def focused(self, rec=None):
        """The name of the strip's control that has the focus, or None."""
        if rec:
            rec.pump()
        node = self.strip().find_all(pred=lambda n: "focused" in n.states)
        return node[0].name if node else None

    def wait_focus(self, name, rec, what, win=None):
        def there():
            rec.pump()
            if win and self.x.active_window() != win:
                return False
            return self.focused() == name
        try:
            wait_until(there, 8, 0.1, f"the focus on {name}")
        except TimeoutError:
            self.fail(f"{what}: the focus should be on {name!r} in the active strip; it is on "
                      f"{self.focused()!r}, active window {self.x.active_window()} (strip {win})")

    def description(self):
        return self.strip().acc.description

    def wait_state(self, state, what):
        try:
            wait_until(lambda: self.description() == state, 8, 0.1, f"the strip to say {state}")
        except TimeoutError:
            self.fail(f"{what}: the strip's description should be {state!r}; reads {self.description()!r}")

    def keyboard_menu(self):
        self.x.key("Menu")
        return self.popup_menu()

    def open_dialog_and_type(self, path):
        dialog = self.file_dialog()
        field = dialog.find("File name:", "text")
        self.press(field)
        self.x.key("ctrl+a")
        self.x.type(path)
        self.x.key("Return")
        wait_until(lambda: not [w for w in self.top_levels() if w.role in ("dialog", "file chooser")
                                and w.find("File name:", "text")], 8, 0.1, "the file dialog to close")

    @scenario(timeout=90)
    def test_playing_slider_is_quiet_and_reads_as_time(self):
        self.write_settings(show_slider=True, move_mode=False)
        wav = desk.make_wav(os.path.join(self.dir, "long tone.wav"), (75, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        self.wait_transport(play=False, stop=True, what="playing")
        rec = self.recorder()
        self.wait_focus("Stop", rec, "at start", win)
        slider = self.strip().find("Position", "slider")

        counts = {}
        for where in ("unfocused", "focused"):
            if where == "focused":
                # Back from Stop past the disabled Play: the last stop, the slider.
                self.x.key("shift+Tab")
                self.wait_focus("Position", rec, "Shift+Tab from Stop", win)
            mark = rec.mark()
            rec.pump(5)
            counts[where] = len(rec.since(mark, VALUE_EVENTS))
        print(f"\nslider value events in 5 s while playing: {counts}", flush=True)
        self.assertGreater(slider.value(), 0, "the thumb follows playback")
        self.assertEqual(counts, {"unfocused": 0, "focused": 0}, "value changes told while playing")

        # The user's own move is told, and the slider reads as time.
        mark = rec.mark()
        self.x.key("Right")
        wait_until(lambda: rec.since(mark, VALUE_EVENTS), 3, 0.05, "the arrow key's move to be told")
        text = self.strip().find("Position", "slider").acc.description
        print(f"slider reads: {text!r}", flush=True)
        self.assertRegex(text, r"^0:\d\d of 1:15$")

    @scenario(timeout=150)
    def test_focus_follows_the_strip_through_states_dialogs_and_boxes(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (4, 440))
        copy = os.path.join(self.dir, "copy.wav")
        self.start(wav, listen=False)
        win = self.main_window()
        rec = self.recorder()
        self.wait_focus("Stop", rec, "at start", win)
        self.wait_state("Playing", "at start")

        # Each step: the key, the control that has the focus after it, the state.
        for key, focus, state in (("space", "Play", "Paused"), ("Return", "Stop", "Playing")):
            mark = rec.mark()
            self.x.key(key)
            self.wait_focus(focus, rec, f"{key} pressed", win)
            self.wait_state(state, f"{key} pressed")
            rec.pump(0.3)
            focus_moves = [e[3] for e in rec.since(mark, ("object:state-changed:focused",)) if e[4]]
            told = [e for e in rec.since(mark, ("object:property-change:accessible-description",))
                    if e[3] == CAPTION]
            print(f"{key}: focus to {focus_moves}, state told {len(told)} time(s)", flush=True)
            self.assertEqual(focus_moves, [focus], f"where the focus went on {key}")
            self.assertEqual(len(told), 1, f"how often the state was told on {key}")
        # The file plays to its end: the focus goes from Stop to Play.
        self.wait_focus("Play", rec, "the end of the file", win)
        self.wait_state("Stopped", "the end of the file")

        # The menu from the keyboard has its first entry selected.
        entries = self.keyboard_menu()
        self.assertEqual(entries[0].name, "Open...")
        self.assertTrue({"selected", "focused"} & entries[0].states, f"the first entry reads {entries[0]}")
        # The Slider entry, unticked, reads as what it is: a check item.
        slider = entries[2]
        self.assertNotIn("checked", slider.states)
        self.assertTrue(slider.role == "check menu item" or slider.acc.description == "not checked",
                        f"the Slider entry reads {slider} {slider.acc.description!r}")
        self.x.key("Return")
        self.open_dialog_and_type(wav)
        self.wait_focus("Stop", rec, "after Open...", win)
        self.wait_state("Playing", "after Open...")

        self.keyboard_menu()
        self.x.key("Down")
        self.x.key("Return")
        self.open_dialog_and_type(copy)
        wait_until(lambda: os.path.exists(copy), 10, 0.1, "the copy")
        self.wait_focus("Play", rec, "after Save As...", win)
        self.wait_state("Stopped", "after Save As...")

        # A file that cannot be opened: the box, read once, then the strip again.
        self.keyboard_menu()
        self.x.key("Return")
        missing = os.path.join(self.dir, "missing.wav")
        self.open_dialog_and_type(missing)
        box = self.wait_box()
        message = [t for t in box["texts"] if "missing.wav" in t]
        self.assertEqual(len(message), 1, f"the box's labels: {box['texts']}")
        node = box["node"]
        spoken = [node.name, node.acc.description or ""] + box["texts"]
        self.assertEqual(sum(message[0] in s for s in spoken), 1, f"the box reads {spoken}")
        self.x.key("Return")
        wait_until(lambda: not self.boxes(), 5, 0.1, "the box to close")
        # Nothing is open now, so both transport buttons are disabled: the focus
        # goes on to the next button.
        self.wait_focus("Rewind", rec, "after the box", win)
        self.wait_state("No file open", "after the box")

    @scenario(timeout=60)
    def test_the_strip_has_the_focus_after_the_start_up_dialog(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (30, 440))
        self.start(listen=False)
        self.open_dialog_and_type(wav)
        win = self.main_window()
        rec = self.recorder()
        self.wait_focus("Stop", rec, "after the start-up dialog", win)
        self.wait_state("Playing", "after the start-up dialog")

    @scenario(timeout=90)
    def test_about_window_reads_as_a_dialog_and_mode_keeps_the_focus(self):
        wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (60, 440))
        self.start(wav, listen=False)
        win = self.main_window()
        rec = self.recorder()
        self.wait_focus("Stop", rec, "at start", win)

        self.keyboard_menu()
        self.x.key("Up")   # from the first entry round to the last, About...
        self.x.key("Return")
        about = wait_until(lambda: [w for w in self.top_levels() if w.name == "About Sonetta"], 5, 0.1,
                           "the About window")[0]
        self.assertEqual(about.role, "dialog")
        labels = [n.name or n.text() for n in about.find_all("label")]
        for text in ABOUT_TEXTS:
            self.assertIn(text, labels)
        address = about.find_all("text")
        self.assertEqual([(n.name, (n.text() or "")[:4]) for n in address], [("Information page address", "http")])
        buttons = [n for n in self.strip().find_all("push button") if n.showing]
        self.assertEqual([b.name for b in buttons if b.enabled], [], "strip controls read as enabled under About")
        self.press(about.find("OK", "push button"))
        self.wait_focus("Stop", rec, "after the About window", win)

        # Mode: the focus stays on the button in its place, named for what it does.
        self.x.key("Tab", "Tab")
        self.wait_focus("Show title bar", rec, "Tab to Mode", win)
        for name in ("Hide title bar", "Show title bar"):
            self.x.key("space")
            self.wait_focus(name, rec, "Mode pressed", win)
