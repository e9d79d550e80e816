#!/usr/bin/env python3
"""Draws the rack window's art and the application icon as SVG.

Writes resources/art/*.svg and resources/icons/tallvex.svg. All text is
converted to outlines with fontTools so the art needs no font at run time.
The renderer is Qt SVG (SVG 1.2 Tiny): only shapes, paths, groups,
transforms and linear/radial gradients are used -- no filters, masks, clip
paths or text. Glows are radial gradients and the brushed grain is drawn as
thin translucent lines. Output is deterministic (seeded random).

Usage: python3 resources/art-source/make_art.py
"""

import math
import os
import random
import sys

try:
    from fontTools.ttLib import TTFont
    from fontTools.pens.svgPathPen import SVGPathPen
    from fontTools.pens.transformPen import TransformPen
    from fontTools.pens.boundsPen import BoundsPen
except ImportError:
    sys.exit("make_art.py needs fontTools (Debian: apt-get install python3-fonttools)")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ART_DIR = os.path.join(ROOT, "resources", "art")
ICON_DIR = os.path.join(ROOT, "resources", "icons")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"


def num(v):
    """Short decimal for path data: two places, no trailing zeros."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# --------------------------------------------------------------------------
# Text to outlines

class Font:
    def __init__(self, filename):
        path = os.path.join(FONT_DIR, filename)
        if not os.path.exists(path):
            sys.exit(f"font not found: {path} (Debian: apt-get install fonts-dejavu-core)")
        self.tt = TTFont(path)
        self.glyphs = self.tt.getGlyphSet()
        self.cmap = self.tt.getBestCmap()
        self.upm = self.tt["head"].unitsPerEm
        pen = BoundsPen(self.glyphs)
        self.glyphs["H"].draw(pen)
        self.cap = pen.bounds[3] / self.upm  # cap height per em

    def _layout(self, text, size, tracking):
        s = size / self.upm
        x = 0.0
        out = []
        for ch in text:
            name = self.cmap[ord(ch)]
            out.append((name, x))
            x += self.glyphs[name].width * s + tracking
        return out, s

    def outline(self, text, cap, x, baseline, tracking=0.0, anchor="start"):
        """Path data for text whose capitals are `cap` units tall.

        The ink (not the advance) is aligned to x: anchor start puts the
        left ink edge at x, middle centres the ink on x, end puts the right
        ink edge at x. Returns (d, (x0, y0, x1, y1)).
        """
        size = cap / self.cap
        glyphs, s = self._layout(text, size, tracking)
        bp = BoundsPen(self.glyphs)
        for name, gx in glyphs:
            self.glyphs[name].draw(TransformPen(bp, (s, 0, 0, -s, gx, 0)))
        x0, y0, x1, y1 = bp.bounds
        if anchor == "start":
            dx = x - x0
        elif anchor == "middle":
            dx = x - (x0 + x1) / 2
        else:
            dx = x - x1
        sp = SVGPathPen(self.glyphs, ntos=num)
        for name, gx in glyphs:
            self.glyphs[name].draw(TransformPen(sp, (s, 0, 0, -s, gx + dx, baseline)))
        return sp.getCommands(), (x0 + dx, y0 + baseline, x1 + dx, y1 + baseline)


COND_BOLD = Font("DejaVuSansCondensed-Bold.ttf")
SANS_BOLD = Font("DejaVuSans-Bold.ttf")
SANS_BOOK = Font("DejaVuSansCondensed.ttf")


# --------------------------------------------------------------------------
# SVG helpers

class Defs:
    """Collects gradient definitions under unique ids."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.items = []
        self.n = 0

    def _id(self):
        self.n += 1
        return f"{self.prefix}{self.n}"

    @staticmethod
    def _stops(stops):
        out = []
        for st in stops:
            off, col = st[0], st[1]
            op = st[2] if len(st) > 2 else 1
            o = f' stop-opacity="{num(op)}"' if op != 1 else ""
            out.append(f'<stop offset="{num(off)}" stop-color="{col}"{o}/>')
        return "".join(out)

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1, user=False):
        gid = self._id()
        units = ' gradientUnits="userSpaceOnUse"' if user else ""
        self.items.append(
            f'<linearGradient id="{gid}" x1="{num(x1)}" y1="{num(y1)}" x2="{num(x2)}" '
            f'y2="{num(y2)}"{units}>{self._stops(stops)}</linearGradient>')
        return f"url(#{gid})"

    def radial(self, stops, cx, cy, r, fx=None, fy=None, transform=None):
        """Radial gradient in user space."""
        gid = self._id()
        f = ""
        if fx is not None:
            f = f' fx="{num(fx)}" fy="{num(fy)}"'
        t = f' gradientTransform="{transform}"' if transform else ""
        self.items.append(
            f'<radialGradient id="{gid}" cx="{num(cx)}" cy="{num(cy)}" r="{num(r)}"{f} '
            f'gradientUnits="userSpaceOnUse"{t}>{self._stops(stops)}</radialGradient>')
        return f"url(#{gid})"

    def svg(self):
        return "<defs>" + "".join(self.items) + "</defs>" if self.items else ""


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        out.append(f'{k}="{num(v) if isinstance(v, (int, float)) else v}"')
    return " ".join(out)


def rect(x, y, w, h, rx=0, **kw):
    r = f' rx="{num(rx)}"' if rx else ""
    return f'<rect x="{num(x)}" y="{num(y)}" width="{num(w)}" height="{num(h)}"{r} {attrs(**kw)}/>'


def circle(cx, cy, r, **kw):
    return f'<circle cx="{num(cx)}" cy="{num(cy)}" r="{num(r)}" {attrs(**kw)}/>'


def ellipse(cx, cy, rx, ry, **kw):
    return f'<ellipse cx="{num(cx)}" cy="{num(cy)}" rx="{num(rx)}" ry="{num(ry)}" {attrs(**kw)}/>'


def path(d, **kw):
    return f'<path d="{d}" {attrs(**kw)}/>'


def line(x1, y1, x2, y2, **kw):
    return (f'<line x1="{num(x1)}" y1="{num(y1)}" x2="{num(x2)}" y2="{num(y2)}" '
            f'{attrs(**kw)}/>')


def rrect_path(x, y, w, h, r):
    """Rounded rectangle as path data (for outlines built from paths)."""
    return (f"M{num(x + r)} {num(y)}H{num(x + w - r)}A{num(r)} {num(r)} 0 0 1 {num(x + w)} {num(y + r)}"
            f"V{num(y + h - r)}A{num(r)} {num(r)} 0 0 1 {num(x + w - r)} {num(y + h)}"
            f"H{num(x + r)}A{num(r)} {num(r)} 0 0 1 {num(x)} {num(y + h - r)}"
            f"V{num(y + r)}A{num(r)} {num(r)} 0 0 1 {num(x + r)} {num(y)}Z")


def document(w, h, body, defs=None, comment=None):
    c = f"<!-- {comment} -->\n" if comment else ""
    d = defs.svg() if defs else ""
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n{c}'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{num(w)}" height="{num(h)}" viewBox="0 0 {num(w)} {num(h)}">\n'
            f'{d}\n{body}\n</svg>\n')


def write(directory, name, content):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
        f.write(content)


# --------------------------------------------------------------------------
# Palette

SILK = "#e2ded2"          # silk-screen legend ink
SILK_OPACITY = 0.86
LEGEND_CAP = 7            # legend cap height, points
LEGEND_TRACK = 1.6        # legend letter spacing, points


# --------------------------------------------------------------------------
# Legends

# Name -> (size, text, alignment, x anchor in the box, baseline in the box).
# The three field legends share one right edge (x 516 on the faceplate) so
# they read as a column; their caps are centred on their field or lamp, to
# the nearest whole point so the baseline stays on the pixel grid.
LEGENDS = {
    # centred over the grid of eight rate buttons (x 394.8 on the faceplate)
    "FrameRate": ((106, 21), "FRAME RATE", "middle", 394.8 - 349, 14),
    "SessionStart": ((129, 22), "SESSION START", "end", 516 - 393, 176 - 164),
    "VideoStart": ((121, 21), "VIDEO START", "end", 516 - 401, 207 - 196),
    "Keyframes": ((134, 23), "KEYFRAMES", "end", 516 - 415, 240 - 228),
    # under the scan lamp, flush with the meter window's left edge
    "Progress": ((134, 25), "PROGRESS", "start", 0.5, 13),
}


def legend_ink(name):
    (w, h), text, anchor, x, base = LEGENDS[name]
    return COND_BOLD.outline(text, LEGEND_CAP, x, base, LEGEND_TRACK, anchor)


def make_legend(name):
    (w, h), text, anchor, x, base = LEGENDS[name]
    d, _ = legend_ink(name)
    body = path(d, fill=SILK, fill_opacity=SILK_OPACITY)
    return document(w, h, body, comment=f"silk-screened legend: {text}")


# --------------------------------------------------------------------------
# Main buttons: backlit amber caps in a black housing

MAIN_CAPTIONS = {
    "SelectVideo": ["SELECT", "VIDEO"],
    "StartScan": ["START", "SCAN"],
    "Cancel": ["CANCEL"],
    "ExportMIDI": ["EXPORT", "MIDI"],
}


def make_main_button(name, lit):
    W = H = 83.5
    g = Defs("g")
    parts = []
    # housing: black moulded flange, slightly lighter top edge
    parts.append(rect(0.5, 0.5, 82.5, 82.5, 8, fill=g.linear([(0, "#1d1f22"), (1, "#0c0d0f")]),
                      stroke="#050506", stroke_width=1))
    parts.append(path(f"M8.5 1.5H75A7 7 0 0 1 82 8.5", fill="none", stroke="#ffffff",
                      stroke_opacity=0.10, stroke_width=1))
    # well the cap sits in
    parts.append(rect(5, 5, 73.5, 73.5, 5.5, fill="#030304"))
    cx, cy = 41.75, 41.75
    x0, y0, cw = 7, 7, 69.5
    if lit:
        # light spilling out around the cap, kept inside the housing
        parts.append(rect(4, 4, 75.5, 75.5, 6.5,
                          fill=g.radial([(0, "#ffb040", 0.55), (0.8, "#ff9a20", 0.28), (1, "#ff8a10", 0)],
                                        cx, cy, 52)))
        parts.append(rect(x0, y0, cw, cw, 4.5,
                          fill=g.radial([(0, "#fff4dc"), (0.35, "#ffd690"), (0.75, "#ffae3c"), (1, "#e8861c")],
                                        cx, cy - 4, 50)))
        # moulded cap edge: lighter rim, darker bottom lip
        parts.append(rect(x0 + 0.5, y0 + 0.5, cw - 1, cw - 1, 4, fill="none",
                          stroke=g.linear([(0, "#fff8e8", 0.9), (0.5, "#ffc870", 0.4), (1, "#b86010", 0.9)]),
                          stroke_width=1))
        ink, ink_op = "#3a1e04", 0.92
    else:
        parts.append(rect(x0, y0, cw, cw, 4.5,
                          fill=g.linear([(0, "#302e2b"), (0.5, "#222120"), (1, "#191817")])))
        # faint warm tint of the unlit lamp behind the smoked plastic
        parts.append(rect(x0, y0, cw, cw, 4.5,
                          fill=g.radial([(0, "#8a5a20", 0.12), (1, "#8a5a20", 0)], cx, cy, 40)))
        parts.append(rect(x0 + 0.5, y0 + 0.5, cw - 1, cw - 1, 4, fill="none",
                          stroke=g.linear([(0, "#ffffff", 0.16), (0.5, "#ffffff", 0.04), (1, "#000000", 0.5)]),
                          stroke_width=1))
        ink, ink_op = "#b2ab9c", 0.76
    # top sheen of the cap's glossy surface
    parts.append(path(f"M{num(x0 + 4.5)} {num(y0 + 1)}H{num(x0 + cw - 4.5)}"
                      f"Q{num(x0 + cw - 1)} {num(y0 + 1)} {num(x0 + cw - 1)} {num(y0 + 5)}"
                      f"V{num(y0 + 22)}Q{num(cx)} {num(y0 + 16)} {num(x0 + 1)} {num(y0 + 22)}"
                      f"V{num(y0 + 5)}Q{num(x0 + 1)} {num(y0 + 1)} {num(x0 + 4.5)} {num(y0 + 1)}Z",
                      fill=g.linear([(0, "#ffffff", 0.22 if lit else 0.10), (1, "#ffffff", 0)])))
    # caption: the two lines straddle the centre, one line sits just below it
    lines = MAIN_CAPTIONS[name]
    cap, lead = 8, 14
    if len(lines) == 1:
        baselines = [cy + cap / 2]
    else:
        baselines = [cy - lead / 2 + cap / 2 - 0.5, cy + lead / 2 + cap / 2 - 0.5]
    for text, base in zip(lines, baselines):
        d, _ = COND_BOLD.outline(text, cap, cx, round(base), 1.2, "middle")
        parts.append(path(d, fill=ink, fill_opacity=ink_op))
    return document(W, H, "\n".join(parts), g,
                    comment=f"main button {' '.join(lines)}, {'lit' if lit else 'unlit'}")


# --------------------------------------------------------------------------
# Selector buttons: green backlit caps, each with its own margin so the
# touching buttons of a row read as separate caps in one bank.

FPS_CAPTIONS = {
    "fps23976": "23.976", "fps24": "24", "fps25": "25", "fps2997": "29.97",
    "fps30": "30", "fps50": "50", "fps5994": "59.94", "fps60": "60",
    "fpsDF": "DF", "fpsNDF": "NDF",
}


def make_selector(name, lit):
    W, H = 56.4, 27.6
    g = Defs("g")
    parts = []
    x0, y0, cw, ch, r = 2, 2, 52.4, 23.6, 3
    cx, cy = W / 2, H / 2
    parts.append(rect(x0 - 1, y0 - 1, cw + 2, ch + 2, r + 1, fill="#030304"))
    if lit:
        parts.append(rect(0, 0, W, H, 4.5,
                          fill=g.radial([(0, "#50ff90", 0.45), (1, "#40ff80", 0)], cx, cy, 30,
                                        transform=f"translate({num(cx)} {num(cy)}) scale(1 0.55) translate({num(-cx)} {num(-cy)})")))
        parts.append(rect(x0, y0, cw, ch, r,
                          fill=g.radial([(0, "#eaffee"), (0.4, "#9cf5b4"), (0.85, "#3fcf6e"), (1, "#24a854")],
                                        cx, cy - 2, 30,
                                        transform=f"translate({num(cx)} {num(cy)}) scale(1 0.6) translate({num(-cx)} {num(-cy)})")))
        parts.append(rect(x0 + 0.5, y0 + 0.5, cw - 1, ch - 1, r - 0.5, fill="none",
                          stroke=g.linear([(0, "#f4fff6", 0.9), (1, "#127a38", 0.9)]), stroke_width=1))
        ink, ink_op = "#06301a", 0.92
    else:
        parts.append(rect(x0, y0, cw, ch, r,
                          fill=g.linear([(0, "#2e3230"), (1, "#1a1c1b")])))
        parts.append(rect(x0 + 0.5, y0 + 0.5, cw - 1, ch - 1, r - 0.5, fill="none",
                          stroke=g.linear([(0, "#ffffff", 0.15), (0.5, "#ffffff", 0.03), (1, "#000000", 0.5)]),
                          stroke_width=1))
        ink, ink_op = "#b4bcb6", 0.78
    parts.append(rect(x0 + 1, y0 + 1, cw - 2, ch / 2 - 1, r - 1,
                      fill=g.linear([(0, "#ffffff", 0.20 if lit else 0.08), (1, "#ffffff", 0)])))
    d, _ = COND_BOLD.outline(FPS_CAPTIONS[name], 8, cx, round(cy + 4), 0.8, "middle")
    parts.append(path(d, fill=ink, fill_opacity=ink_op))
    return document(W, H, "\n".join(parts), g,
                    comment=f"selector {FPS_CAPTIONS[name]}, {'lit' if lit else 'unlit'}")


# --------------------------------------------------------------------------
# Meter segment (progress LEDs and the scan lamp)

def make_led(lit):
    W, H = 11, 37
    g = Defs("g")
    parts = [rect(0, 0, W, H, 1.5, fill="#030403")]
    if lit:
        parts.append(rect(1, 1, 9, 35, 1,
                          fill=g.linear([(0, "#0a8a26"), (0.22, "#2ee052"), (0.5, "#62ff7c"),
                                         (0.78, "#2ee052"), (1, "#0a8a26")], 0, 0, 1, 0)))
        parts.append(rect(1, 1, 9, 35, 1,
                          fill=g.radial([(0, "#a8ffa8", 0.6), (1, "#40ff60", 0)], 5.5, 18.5, 9,
                                        transform="translate(5.5 18.5) scale(0.6 2.1) translate(-5.5 -18.5)")))
    else:
        parts.append(rect(1, 1, 9, 35, 1,
                          fill=g.linear([(0, "#0b1a0f"), (0.5, "#14301c"), (1, "#0b1a0f")], 0, 0, 1, 0)))
    # glass lens: a narrow reflection down the left side, a rim on top
    parts.append(rect(2, 2, 1.5, 33, 0.75, fill="#ffffff", fill_opacity=0.22 if lit else 0.07))
    parts.append(rect(1.5, 1.5, 8, 34, 0.5, fill="none", stroke="#ffffff",
                      stroke_opacity=0.25 if lit else 0.06, stroke_width=1))
    return document(W, H, "\n".join(parts), g, comment=f"meter segment, {'lit' if lit else 'unlit'}")


# --------------------------------------------------------------------------
# Keyframe jewel

def make_jewel(lit):
    W = H = 21
    c = 10.5
    g = Defs("g")
    parts = []
    # bezel: a dark chrome ring
    parts.append(circle(c, c, 10.25, fill=g.linear([(0, "#5a5e64"), (0.5, "#1e2024"), (1, "#0a0b0c")])))
    parts.append(circle(c, c, 9.75, fill="none", stroke=g.linear([(0, "#ffffff", 0.35), (0.5, "#ffffff", 0),
                                                                    (1, "#ffffff", 0.05)]), stroke_width=0.5))
    if lit:
        parts.append(circle(c, c, 10.25, fill=g.radial([(0.75, "#ffa020", 0.6), (1, "#ff8000", 0.1)], c, c, 10.25)))
    parts.append(circle(c, c, 8.6, fill="#020202"))
    if lit:
        parts.append(circle(c, c, 8.1, fill=g.radial([(0, "#fffbe8"), (0.25, "#ffe07a"), (0.6, "#ffa010"),
                                                      (1, "#b45200")], c, c, 8.1)))
    else:
        parts.append(circle(c, c, 8.1, fill=g.radial([(0, "#3a2a14"), (0.6, "#1c140a"), (1, "#0a0805")],
                                                     c, c + 1, 8.1)))
    # dome reflection
    parts.append(ellipse(c - 1.6, c - 3.6, 4, 2.4, fill=g.radial([(0, "#ffffff", 0.55 if lit else 0.35),
                                                                 (1, "#ffffff", 0)], c - 1.6, c - 3.6, 4.2)))
    parts.append(circle(c - 3, c - 4, 0.9, fill="#ffffff", fill_opacity=0.8 if lit else 0.45))
    return document(W, H, "\n".join(parts), g, comment=f"keyframe jewel, {'lit' if lit else 'unlit'}")


# --------------------------------------------------------------------------
# Logo plate

def logo_mark(parts, g, x, y, s):
    """The product mark: two picture frames with a cut between them and a
    marker flag dropping onto the cut. Drawn in a 40 x 40 box at (x, y)
    scaled by s."""
    def T(px, py):
        return x + px * s, y + py * s
    fx = [(2, 13, 16, 22), (22, 13, 16, 22)]
    for (px, py, w, h) in fx:
        ax, ay = T(px, py)
        parts.append(rect(ax, ay, w * s, h * s, 1.6 * s,
                          fill=g.linear([(0, "#d8dce2"), (1, "#8a9098")])))
        # sprocket holes
        for i in range(4):
            hx, hy = T(px + 2 + i * 3.6, py + 1.6)
            parts.append(rect(hx, hy, 1.8 * s, 1.8 * s, 0.4 * s, fill="#15171a"))
            hx, hy = T(px + 2 + i * 3.6, py + h - 3.4)
            parts.append(rect(hx, hy, 1.8 * s, 1.8 * s, 0.4 * s, fill="#15171a"))
        ix, iy = T(px + 2, py + 5)
        parts.append(rect(ix, iy, (w - 4) * s, (h - 10) * s, 0.6 * s, fill="#2a2e34"))
    # marker flag on the cut
    a = T(20, 11)
    b = T(14.5, 2)
    cpt = T(25.5, 2)
    parts.append(path(f"M{num(a[0])} {num(a[1])}L{num(b[0])} {num(b[1])}H{num(cpt[0])}Z",
                      fill=g.linear([(0, "#ffcf6a"), (1, "#ff9418")])))
    l0, l1 = T(19.6, 10), T(20.4, 38)
    parts.append(rect(l0[0], l0[1], l1[0] - l0[0], l1[1] - l0[1], fill="#ffb238"))


def make_logo():
    W, H = 231, 74
    g = Defs("g")
    parts = []
    # raised enamel badge with a polished rim
    parts.append(rect(0.5, 0.5, 230, 73, 6, fill=g.linear([(0, "#8c9198"), (0.45, "#3a3d42"), (1, "#17181a")]),))
    parts.append(rect(2, 2, 227, 70, 4.5, fill=g.linear([(0, "#0b0c0e"), (1, "#16181b")])))
    parts.append(rect(2.5, 2.5, 226, 69, 4, fill="none", stroke="#000000", stroke_opacity=0.6, stroke_width=1))
    parts.append(rect(2, 2, 227, 30, 4.5, fill=g.linear([(0, "#ffffff", 0.06), (1, "#ffffff", 0)])))
    # a broad diagonal reflection across the enamel
    parts.append(rect(2, 2, 227, 70, 4.5, fill=g.linear([(0, "#ffffff", 0), (0.42, "#ffffff", 0),
                                                         (0.5, "#ffffff", 0.035), (0.62, "#ffffff", 0),
                                                         (1, "#ffffff", 0)], 0, 0, 1, 1)))
    logo_mark(parts, g, 12, 17, 1.0)
    base = 43
    # wordmark fitted between the mark and a right margin equal to the mark's
    _, wb = SANS_BOLD.outline("TALLVEX", 21, 0, 0, 0, "start")
    wtrack = ((217 - 63) - (wb[2] - wb[0])) / 6
    d, bb = SANS_BOLD.outline("TALLVEX", 21, 63, base, wtrack, "start")
    # struck lettering: a shadow below and a lit top edge around the metal
    parts.append(f'<g transform="translate(0 1)">{path(d, fill="#000000", fill_opacity=0.9)}</g>')
    parts.append(f'<g transform="translate(0 -0.5)">{path(d, fill="#ffffff", fill_opacity=0.35)}</g>')
    parts.append(path(d, fill=g.linear([(0, "#f6f7f8"), (0.5, "#c9cdd3"), (0.52, "#aeb3ba"), (1, "#8a9097")],
                                       0, base - 22, 0, base, user=True)))
    # secondary line set to the wordmark's exact width
    sub = "PICTURE CUTS TO MIDI"
    _, sb = COND_BOLD.outline(sub, 6.5, 0, 0, 0, "start")
    track = ((bb[2] - bb[0]) - (sb[2] - sb[0])) / (len(sub) - 1)
    d2, _ = COND_BOLD.outline(sub, 6.5, bb[0], 57.5, track, "start")
    parts.append(path(d2, fill="#ffb238", fill_opacity=0.95))
    return document(W, H, "\n".join(parts), g, comment="TALLVEX badge")


# --------------------------------------------------------------------------
# Backplate

def make_backplate():
    W, H = 840, 420
    rnd = random.Random(1404)
    g = Defs("g")
    parts = []
    parts.append(rect(0, 0, W, H, fill=g.linear([(0, "#26292e"), (0.45, "#1d2024"), (1, "#141619")])))

    # brushed grain: thin translucent streaks, faded at their ends
    grains = []
    for shade in ("#ffffff", "#000000"):
        for peak in (0.012, 0.02, 0.03):
            grains.append(g.linear([(0, shade, 0), (0.25, shade, peak), (0.75, shade, peak), (1, shade, 0)],
                                   0, 0, 1, 0))
    streaks = []
    for _ in range(2300):
        y = rnd.randrange(0, H * 2) / 2
        length = rnd.uniform(40, 520)
        x = rnd.uniform(-length * 0.5, W - length * 0.5)
        hgt = rnd.choice((0.5, 0.5, 0.5, 1))
        streaks.append(rect(round(x, 1), y, round(length, 1), hgt, fill=rnd.choice(grains)))
    parts.append("<g>" + "".join(streaks) + "</g>")

    # soft falloff: lighter band near the top, darker lower edge
    parts.append(rect(0, 0, W, 140, fill=g.linear([(0, "#ffffff", 0.05), (1, "#ffffff", 0)])))

    # bevelled edge
    parts.append(rect(0, 0, W, 1, fill="#ffffff", fill_opacity=0.22))
    parts.append(rect(0, 1, W, 1, fill="#ffffff", fill_opacity=0.07))
    parts.append(rect(0, H - 1, W, 1, fill="#000000", fill_opacity=0.7))
    parts.append(rect(0, H - 2, W, 1, fill="#000000", fill_opacity=0.25))
    parts.append(rect(0, 0, 1, H, fill="#ffffff", fill_opacity=0.08))
    parts.append(rect(W - 1, 0, 1, H, fill="#000000", fill_opacity=0.45))

    # rack ears: a groove where the chassis front ends
    for gx in (46, W - 47):
        parts.append(rect(gx, 2, 1, H - 4, fill="#000000", fill_opacity=0.55))
        parts.append(rect(gx + 1, 2, 1, H - 4, fill="#ffffff", fill_opacity=0.06))
    for ex in (23, W - 23):
        for ey in (57, 363):
            parts.append(screw_hole(g, ex, ey, rnd))

    # engraved group line for the frame rate block, broken by its legend
    _, bb = legend_ink("FrameRate")
    lx0, lx1 = bb[0] + 349 - 6, bb[2] + 349 + 6
    top = 31.5
    engr = []
    for off, col, op in ((1, "#ffffff", 0.06), (0, "#000000", 0.55)):
        x0, x1, y0, y1 = 268.5 + off, 616.5 + off, top + off, 116.5 + off
        r = 4
        d = (f"M{num(lx0)} {num(y0)}H{num(x0 + r)}Q{num(x0)} {num(y0)} {num(x0)} {num(y0 + r)}"
             f"V{num(y1 - r)}Q{num(x0)} {num(y1)} {num(x0 + r)} {num(y1)}H{num(x1 - r)}"
             f"Q{num(x1)} {num(y1)} {num(x1)} {num(y1 - r)}V{num(y0 + r)}Q{num(x1)} {num(y0)} "
             f"{num(x1 - r)} {num(y0)}H{num(lx1)}")
        engr.append(path(d, fill="none", stroke=col, stroke_opacity=op, stroke_width=1))
    parts.extend(engr)

    # button banks: recessed floors under the selector rows
    for (bx, by, bw, bh) in ((280, 43, 229.6, 31.6), (280, 79, 229.6, 31.6),
                             (544, 43, 60.4, 31.6), (544, 79, 60.4, 31.6)):
        parts.append(recess(g, bx, by, bw, bh, 3))

    # main button well
    parts.append(recess(g, 99, 29, 95.5, 359.5, 9, depth=0.6))

    # seats for the file name label and the two timecode fields
    parts.append(recess(g, 282, 123, 430, 24, 3))
    parts.append(recess(g, 544, 156, 170, 63, 3))

    # meter window holding the scan lamp and the 32 segments
    parts.append(recess(g, 277, 255, 439, 50, 4, floor="#050607", depth=1))
    parts.append(rect(278, 256, 437, 20, 3, fill=g.linear([(0, "#ffffff", 0.035), (1, "#ffffff", 0)])))
    # a machined divider between the scan lamp and the segments, so the lamp never reads as the
    # meter's first segment
    parts.append(rect(294, 259, 1, 44, fill="#000000", fill_opacity=0.9))
    parts.append(rect(295, 259, 1, 44, fill="#ffffff", fill_opacity=0.08))
    return document(W, H, "\n".join(parts), g, comment="faceplate, 2U, black anodised")


def recess(g, x, y, w, h, r, floor="#0d0e10", depth=0.8):
    """A machined recess: dark floor, shadowed top lip, lit bottom lip."""
    out = [rect(x, y, w, h, r, fill=floor, fill_opacity=depth)]
    out.append(rect(x + 0.5, y + 0.5, w - 1, h - 1, max(r - 0.5, 0), fill="none",
                    stroke=g.linear([(0, "#000000", 0.8), (0.5, "#000000", 0.3), (1, "#ffffff", 0.09)]),
                    stroke_width=1))
    return "".join(out)


def screw_hole(g, cx, cy, rnd):
    """A slotted oval hole with a black-oxide Phillips screw and washer."""
    out = []
    sw, sh = 28, 14
    x, y = cx - sw / 2, cy - sh / 2
    out.append(rect(x, y, sw, sh, sh / 2, fill=g.linear([(0, "#010101"), (1, "#0a0b0c")])))
    # the hole's lower wall catches the light, its upper wall is in shadow
    out.append(rect(x + 0.5, y + 0.5, sw - 1, sh - 1, sh / 2 - 0.5, fill="none",
                    stroke=g.linear([(0, "#000000", 0.9), (0.55, "#000000", 0.3), (1, "#ffffff", 0.14)]),
                    stroke_width=1))
    # screws never sit centred in a slot
    scx = cx + rnd.choice((-3.5, -2.5, 2.5, 3.5))
    scy = cy
    rw, rh = 9, 7
    out.append(circle(scx, scy + 1.5, rw + 0.5, fill=g.radial([(0.7, "#000000", 0.7), (1, "#000000", 0)],
                                                              scx, scy + 1.5, rw + 0.5)))
    # washer
    out.append(circle(scx, scy, rw, fill=g.linear([(0, "#3c3f44"), (0.5, "#202226"), (1, "#0e0f11")])))
    out.append(circle(scx, scy, rw - 0.5, fill="none", stroke=g.linear([(0, "#ffffff", 0.22), (0.5, "#ffffff", 0.03),
                                                                       (1, "#ffffff", 0.08)]),
                      stroke_width=1))
    # pan head, a shallow dome lit from above
    out.append(circle(scx, scy + 0.4, rh + 0.3, fill="#060607"))
    out.append(circle(scx, scy, rh, fill=g.radial([(0, "#5c6068"), (0.45, "#2e3136"), (0.85, "#16171a"),
                                                   (1, "#0c0d0e")], scx - 1.5, scy - 2.8, rh * 1.45)))
    # Phillips recess: dark tapered cross with lit lower walls
    ang = rnd.uniform(5, 80)
    arm = "M-0.9 -0.9L-0.55 -4.3H0.55L0.9 -0.9Z"
    cross = "".join(f'<path d="{arm}" transform="rotate({a})" fill="#050506"/>' for a in (0, 90, 180, 270))
    lit = ('<path d="M0.55 -4.3L0.9 -0.9M4.3 0.55L0.9 0.9M-0.55 4.3L-0.9 0.9" fill="none" '
           'stroke="#ffffff" stroke-opacity="0.16" stroke-width="0.5"/>')
    out.append(f'<g transform="translate({num(scx)} {num(scy)}) rotate({num(ang)})">{cross}'
               f'{circle(0, 0, 1.3, fill="#050506")}</g>')
    out.append(f'<g transform="translate({num(scx)} {num(scy)}) rotate({num(ang)})">{lit}</g>')
    # specular spot on the dome
    out.append(ellipse(scx - 2.4, scy - 3.6, 2.6, 1.5, fill=g.radial([(0, "#ffffff", 0.55), (1, "#ffffff", 0)],
                                                                    scx - 2.4, scy - 3.6, 2.6,
                                                                    transform=f"translate({num(scx - 2.4)} {num(scy - 3.6)}) scale(1 0.6) translate({num(-(scx - 2.4))} {num(-(scy - 3.6))})")))
    return "".join(out)


# --------------------------------------------------------------------------
# Application icon

def make_icon():
    """The rack's mark over a short lit meter, on a black anodised tile."""
    S = 256
    rnd = random.Random(7)
    g = Defs("g")
    parts = []
    parts.append(rect(8, 10, 240, 240, 40, fill="#000000", fill_opacity=0.35))
    parts.append(rect(8, 6, 240, 240, 40, fill=g.linear([(0, "#30343a"), (0.5, "#1e2125"), (1, "#121417")])))
    shades = [g.linear([(0, c, 0), (0.3, c, o), (0.7, c, o), (1, c, 0)], 0, 0, 1, 0)
              for c, o in (("#ffffff", 0.05), ("#000000", 0.12))]
    for _ in range(90):
        y = rnd.randrange(30, 224)
        x = rnd.uniform(16, 150)
        parts.append(rect(x, y, rnd.uniform(40, 220 - x + 16), 1, fill=rnd.choice(shades)))
    parts.append(rect(9, 7, 238, 238, 39, fill="none",
                      stroke=g.linear([(0, "#ffffff", 0.28), (0.3, "#ffffff", 0.05), (1, "#000000", 0.4)]),
                      stroke_width=2))
    logo_mark(parts, g, 40, 12, 4.4)
    # meter window
    parts.append(rect(36, 186, 184, 42, 8, fill="#040505"))
    parts.append(rect(37, 187, 182, 40, 7, fill="none", stroke=g.linear([(0, "#000000", 0.8), (1, "#ffffff", 0.12)]),
                      stroke_width=2))
    for i in range(8):
        x = 46 + i * 21.5
        if i < 5:
            parts.append(rect(x, 194, 15, 26, 2, fill=g.linear([(0, "#0f9a2e"), (0.5, "#62ff7c"), (1, "#0f9a2e")],
                                                               0, 0, 1, 0)))
        else:
            parts.append(rect(x, 194, 15, 26, 2, fill="#12301a"))
    return document(S, S, "\n".join(parts), g, comment="Tallvex application icon")


# --------------------------------------------------------------------------

def main():
    write(ART_DIR, "backplate14.svg", make_backplate())
    for name in LEGENDS:
        write(ART_DIR, f"{name}.svg", make_legend(name))
    write(ART_DIR, "Logo04.svg", make_logo())
    write(ART_DIR, "led_on.svg", make_led(True))
    write(ART_DIR, "led_off.svg", make_led(False))
    write(ART_DIR, "keyframeLED2_ON.svg", make_jewel(True))
    write(ART_DIR, "keyframeLED2_OFF.svg", make_jewel(False))
    for name in MAIN_CAPTIONS:
        write(ART_DIR, f"{name}_ON.svg", make_main_button(name, True))
        write(ART_DIR, f"{name}_OFF.svg", make_main_button(name, False))
    for name in FPS_CAPTIONS:
        write(ART_DIR, f"{name}_ON.svg", make_selector(name, True))
        write(ART_DIR, f"{name}_OFF.svg", make_selector(name, False))
    write(ICON_DIR, "tallvex.svg", make_icon())


if __name__ == "__main__":
    main()
