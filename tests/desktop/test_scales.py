"""Sharp at every scale: the strip with its slider row, shown at 1× to 3×
(QT_SCALE_FACTOR, fractional ones included), read back from the screen. Every
button's edges, the gap after the third button and the slider row's edges lie
where one rounding rule puts them; the glyphs' strokes are as wide as the
scale makes of one pixel; the Exit cross is whole and symmetric, the Minimize
square keeps its hole, the disabled Play triangle is symmetric on its axis;
the About window's strip picture is drawn for the scale too.
With SONETTA_DESKTOP_SHOTS set to a folder, the screenshots are kept there to
be looked at."""

import math
import os
import time

import desk
from harness import BUTTON, BUTTON_LEFT, DesktopTest, RIG, scenario
from rig import wait_until
from test_menu import GAP

NAVY = (4, 4, 124)

KEEP_SHOTS = os.environ.get("SONETTA_DESKTOP_SHOTS")
SCALES = (1, 1.25, 1.5, 1.75, 2, 3)


def edge(logical, scale):
    """The device pixel edge of a designed coordinate: the nearest, halves up."""
    return int(logical * scale + 0.5)


def unit(scale):
    """The width of a line: the whole number nearest the scale, halves down."""
    return max(1, math.ceil(scale - 0.5))


def ink(img, left, top, width, height):
    """The pixels of a region that differ from its commonest colour, as (x, y)
    relative to the region."""
    rows = img.region(left, top, width, height)
    counts = {}
    for row in rows:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    face = max(counts, key=counts.get)
    return {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p != face}


def box(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs), max(ys)


def mirrored(points, left_right, top_bottom):
    x0, y0, x1, y1 = box(points)
    return {(x0 + x1 - x if left_right else x, y0 + y1 - y if top_bottom else y) for x, y in points}


def runs(points):
    """The lengths of the horizontal runs of a set of pixels."""
    lengths = []
    for x, y in sorted(points, key=lambda p: (p[1], p[0])):
        if (x - 1, y) not in points:
            length = 1
            while (x + length, y) in points:
                length += 1
            lengths.append(length)
    return lengths


def pieces(points, diagonal):
    steps = [(1, 0), (-1, 0), (0, 1), (0, -1)]
    if diagonal:
        steps += [(1, 1), (1, -1), (-1, 1), (-1, -1)]
    left, count = set(points), 0
    while left:
        count += 1
        todo = [left.pop()]
        while todo:
            x, y = todo.pop()
            for dx, dy in steps:
                if (x + dx, y + dy) in left:
                    left.remove((x + dx, y + dy))
                    todo.append((x + dx, y + dy))
    return count


class Scales(DesktopTest):

    def look(self, scale):
        self.write_settings(show_slider=True, move_mode=False)
        self.start(self.wav, listen=False, QT_SCALE_FACTOR=str(scale))
        self.wait_transport(play=False, stop=True, what="playing")
        win = self.main_window()
        g = self.x.geometry(win)
        self.assertEqual((g["w"], g["h"]), (edge(105, scale), edge(42, scale)), f"the client area at {scale}×")

        def settled():
            first = self.x.screenshot()
            second = self.x.screenshot()
            strip = (g["x"], g["y"], g["w"], edge(BUTTON, scale))
            return first.region(*strip) == second.region(*strip) and second
        img = wait_until(settled, 5, 0.1, "the strip to be painted")
        self.shots.append((f"strip-{scale}x", img))
        return g, img

    def check(self, scale, g, img):
        u = unit(scale)
        x0, y0 = g["x"], g["y"]
        height = edge(BUTTON, scale)
        middle = y0 + height // 2
        black = img.px(x0 + edge(BUTTON, scale) - 1, middle)
        for name, left in BUTTON_LEFT.items():
            first, last = x0 + edge(left, scale), x0 + edge(left + BUTTON, scale) - 1
            # The dark outer edge, `u` pixels wide, ends on the button's last column.
            self.assertEqual([img.px(x, middle) == black for x in range(last - u, last + 1)],
                             [False] + [True] * u, f"{name}'s right edge at {scale}×")
            self.assertNotEqual(img.px(first, middle), black, f"{name}'s left edge at {scale}×")
        # The gap after the third button: the window's colour, as wide as the rule makes it.
        gap = [img.px(x, middle) for x in range(x0 + edge(51, scale), x0 + edge(54, scale))]
        self.assertEqual(len(set(gap)), 1, f"the gap at {scale}×")
        self.assertNotIn(black, gap, f"the gap at {scale}×")
        # The slider row's panel spans the strip's width exactly, its edge `u` pixels wide.
        row = y0 + edge(BUTTON + 2, scale)
        shadow = img.px(x0 + g["w"] - 1, row)
        self.assertEqual([img.px(x, row) == shadow for x in range(x0 + g["w"] - u - 1, x0 + g["w"])],
                         [False] + [True] * u, f"the panel's right edge at {scale}×")

        def glyph(name):
            inset = 2 * u
            left = x0 + edge(BUTTON_LEFT[name], scale) + inset
            width = edge(BUTTON_LEFT[name] + BUTTON, scale) - edge(BUTTON_LEFT[name], scale) - 2 * inset
            return ink(img, left, y0 + inset, width, height - 2 * inset)

        cross = glyph("Exit")
        self.assertEqual(set(runs(cross)), {u}, f"the Exit cross's strokes at {scale}×")
        self.assertEqual(mirrored(cross, True, False), cross, f"the Exit cross, left to right, at {scale}×")
        self.assertEqual(mirrored(cross, False, True), cross, f"the Exit cross, top to bottom, at {scale}×")
        self.assertEqual(pieces(cross, diagonal=True), 1, f"the Exit cross in one piece at {scale}×")
        square = glyph("Minimize")
        bx0, by0, bx1, by1 = box(square)
        hole = {(x, y) for x in range(bx0, bx1 + 1) for y in range(by0, by1 + 1)} - square
        self.assertTrue(hole, f"the Minimize square's hole at {scale}×")
        self.assertEqual(pieces(hole, diagonal=False), 1, f"the Minimize square's hole at {scale}×")
        self.assertEqual(min(runs(square)), u, f"the Minimize square's strokes at {scale}×")
        triangle = glyph("Play")
        self.assertEqual(mirrored(triangle, False, True), triangle, f"the disabled Play triangle at {scale}×")

    def about(self, scale, g):
        """The About window's strip picture: its band as wide as the gap and
        as high as a button, at the scale."""
        self.x.click(g["x"] + edge(GAP[0], scale), g["y"] + edge(GAP[1], scale), button=3)
        items = {e.name: e for e in self.popup_menu()}
        self.press(items["About..."], scale)
        xid = wait_until(lambda: [w for w in self.x.windows_of(self.proc.pid)
                                  if self.x.name(w) == "About Sonetta"], 5, 0.1, "the About window")[0]
        wait_until(lambda: self.x.geometry(xid)["mapped"], 5, 0.1, "the About window mapped")
        a = self.x.geometry(xid)

        def band():
            img = self.x.screenshot()
            region = img.region(a["x"], a["y"], a["w"], a["h"] // 3)
            navy = {(x, y) for y, row in enumerate(region) for x, p in enumerate(row) if p == NAVY}
            return navy and img, navy
        img, navy = wait_until(lambda: band()[0] and band(), 5, 0.1, "the About window's strip picture")
        self.shots.append((f"about-{scale}x", img))
        # Where the picture falls between device pixels decides the last
        # pixel of a fraction; the band is never stretched beyond it.
        x0, y0, x1, y1 = box(navy)
        width, height = x1 - x0 + 1, y1 - y0 + 1
        self.assertLess(abs(width - 3 * scale), 1, f"the strip picture's band is {width} wide at {scale}×")
        self.assertLess(abs(height - 17 * scale), 1, f"the strip picture's band is {height} high at {scale}×")
        self.assertEqual(len(navy), (x1 - x0 + 1) * (y1 - y0 + 1), f"the band is whole at {scale}×")

    def title_bar(self, scale, g):
        """The strip with its own title bar (the Mode button), kept to be looked at."""
        about = next(w for w in self.x.windows_of(self.proc.pid) if self.x.name(w) == "About Sonetta")
        self.x.close(about)
        win = self.main_window()
        wait_until(lambda: self.strip().find("Exit", "push button").enabled, 5, 0.1, "the strip enabled again")
        x, y = g["x"] + edge(BUTTON_LEFT["Mode"] + BUTTON // 2, scale), g["y"] + edge(BUTTON // 2, scale)

        self.x.click(x, y)
        wait_until(lambda: self.x.geometry(win)["h"] > g["h"], 5, 0.1, "the title bar")
        time.sleep(0.3)
        self.shots.append((f"title-{scale}x", self.x.screenshot()))

    @scenario(timeout=150)
    def test_the_strip_is_sharp_at_every_scale(self):
        self.wav = desk.make_wav(os.path.join(self.dir, "tone.wav"), (60, 440))
        for scale in SCALES:
            with self.subTest(scale=scale):
                g, img = self.look(scale)
                try:
                    self.check(scale, g, img)
                    self.about(scale, g)
                    self.title_bar(scale, g)
                finally:
                    self.stop_program()
        if KEEP_SHOTS:
            os.makedirs(KEEP_SHOTS, exist_ok=True)
            for label, shot in self.shots:
                shot.save_png(os.path.join(KEEP_SHOTS, f"{label}.png"), RIG.env)
