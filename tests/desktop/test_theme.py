"""Readable under the desktop's colour scheme: the About window's title and
address, which the form draws in a fixed black, and the strip's pictures keep
a contrast of 4.5:1 against the background the theme gives them, under a
light and a dark palette and at twice the size. Under the light palette the
fixed black already has that contrast, so it is drawn unchanged.

The dark palette is Fusion's dark scheme, preloaded into the player by the
suite's own library (dark_palette.cpp). With SONETTA_DESKTOP_SHOTS set to a
folder, every screenshot is kept there to be looked at."""

import os

from harness import BUTTON, BUTTON_LEFT, CAPTION, DesktopTest, RIG, scenario
from rig import wait_until
from test_menu import GAP

DARK_PALETTE = os.environ.get("SONETTA_DARK_PALETTE")
KEEP_SHOTS = os.environ.get("SONETTA_DESKTOP_SHOTS")
READABLE = 4.5


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def ink_on_background(pixels):
    """The background (the commonest colour) and the ink (the colour farthest
    from it) of a region of text or of a picture."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    ink = max(counts, key=lambda p: contrast(p, background))
    return background, ink


class Theme(DesktopTest):

    def look(self, name, dark, scale):
        env = {"QT_SCALE_FACTOR": str(scale)}
        if dark:
            if not DARK_PALETTE or not os.path.exists(DARK_PALETTE):
                self.fail(f"no dark palette library at {DARK_PALETTE!r} (SONETTA_DARK_PALETTE, built with the tests)")
            env["LD_PRELOAD"] = DARK_PALETTE
        # A file that is not there: the warning box first, then a strip with
        # Play and Stop disabled beside the enabled buttons.
        self.start(os.path.join(self.dir, "not there.wav"), listen=False, **env)
        box = self.wait_box()
        self.screenshot(f"{name}-box")
        self.press(box["node"].find("OK", "push button"), k := scale)
        win = self.main_window()
        self.wait_transport(play=False, stop=False, what="the strip after the box")
        g = self.x.geometry(win)

        def picture(img, button):
            left = g["x"] + BUTTON_LEFT[button] * k
            return [p for row in img.region(left + 3 * k, g["y"] + 3 * k, (BUTTON - 6) * k, (BUTTON - 6) * k)
                    for p in row]

        def repainted():
            # Play shows its disabled picture once it has none of the enabled ink.
            img = self.x.screenshot()
            exit_ink = ink_on_background(picture(img, "Exit"))[1]
            return exit_ink not in picture(img, "Play") and img
        strip = wait_until(repainted, 5, 0.1, "Play's disabled picture")
        self.shots.append((f"{name}-strip", strip))
        readings = {button: ink_on_background(picture(strip, button)) for button in ("Play", "Exit")}
        face, ink = readings["Exit"]
        self.assertGreaterEqual(contrast(face, ink), READABLE, f"the Exit picture: {ink} on {face}")
        face, ink = readings["Play"]
        # Disabled pictures are meant to recede, but must still show.
        self.assertGreaterEqual(contrast(face, ink), 1.8, f"the disabled Play picture: {ink} on {face}")

        self.x.click(g["x"] + GAP[0] * k, g["y"] + GAP[1] * k, button=3)
        items = {e.name: e for e in self.popup_menu()}
        self.screenshot(f"{name}-menu")
        self.press(items["About..."], k)
        about = wait_until(lambda: next((w for w in self.top_levels() if w.name == "About Sonetta"), None),
                           5, 0.1, "the About window")
        xid = wait_until(lambda: [w for w in self.x.windows_of(self.proc.pid)
                                  if self.x.name(w) == "About Sonetta"], 5, 0.1, "the About window on screen")[0]
        wait_until(lambda: self.x.geometry(xid)["mapped"], 5, 0.1, "the About window mapped")
        wait_until(lambda: about.find("OK", "push button").extents()[2] > 0, 5, 0.1, "the About window laid out")
        img = self.screenshot(f"{name}-about")

        # The accessibility tree gives places in the toolkit's own pixels.
        title = about.find(CAPTION, "label")
        address = about.find_all("text")[0]
        results = {}
        for what, node, inset in (("title", title, 0), ("address", address, 4)):
            x, y, w, h = (v * k for v in node.extents())
            inset *= k
            region = [p for row in img.region(x + inset, y + inset, w - 2 * inset, h - 2 * inset) for p in row]
            background, ink = ink_on_background(region)
            results[what] = (background, ink)
            self.assertGreaterEqual(contrast(background, ink), READABLE,
                                    f"the About window's {what}: {ink} on {background}")
        self.press(about.find("OK", "push button"), k)
        wait_until(lambda: not any(w.name == "About Sonetta" for w in self.top_levels()), 5, 0.1,
                   "the About window to close")
        if KEEP_SHOTS:
            os.makedirs(KEEP_SHOTS, exist_ok=True)
            for label, shot in self.shots:
                shot.save_png(os.path.join(KEEP_SHOTS, f"{label}.png"), RIG.env)
        return results

    def at_each_scale(self, palette, dark, check):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                check(self.look(f"{palette}-{scale}x", dark=dark, scale=scale))
                self.stop_program()
                self.shots = []

    @scenario(timeout=90)
    def test_light_palette_draws_the_fixed_black(self):
        def check(results):
            # The form's own black, not a colour of the theme's.
            for what in ("title", "address"):
                self.assertEqual(results[what][1], (0, 0, 0), f"the {what}'s ink")
        self.at_each_scale("light", False, check)

    @scenario(timeout=90)
    def test_dark_palette_keeps_the_about_texts_readable(self):
        def check(results):
            for what in ("title", "address"):
                background, ink = results[what]
                self.assertLess(luminance(background), 0.1, f"the {what} stands on a dark background")
        self.at_each_scale("dark", True, check)
