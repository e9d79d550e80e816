#!/usr/bin/env python3
"""Generates the accuracy corpus: clips with known cut frames and known distractors.

    make_corpus.py [OUT_DIR] [--force] [-j N]

OUT_DIR defaults to build/accuracy-corpus in the repository. Each clip is a sequence of shots
(slow camera moves over generated photographic-looking pictures, synthetic sources, grain and
noise, busy patterns, flat colours) joined by hard cuts, dissolves and dips, with changes inside
shots that are no cuts: flashes, whip pans, lower thirds, heavy grain, fast motion, busy
patterns, colour drifts. OUT_DIR/corpus.json lists every clip with its cut frames and
distractors. After making a clip the script probes it with ffprobe and decodes it, and stops with
an error when the file does not hold the frames it should or a cut does not show in the pictures
(in the luma, or for a cut that changes only the colour, in the chroma).

A stamp in OUT_DIR holds a hash of this script and the ffmpeg version line; when it matches and
every clip is there, the script does nothing. Files are written under temporary names and
renamed, so an interrupted run leaves nothing that looks finished. Everything is deterministic:
fixed seeds, one encoder thread, bit-exact muxing.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import hashlib
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from fractions import Fraction
from pathlib import Path

WIDTH, HEIGHT = 320, 180
STAMP_NAME = ".stamp"
CORPUS_NAME = "corpus.json"
COMMAND_TIMEOUT_S = 600
REPO = Path(__file__).resolve().parents[2]

FFMPEG = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
          "-filter_threads", "1", "-filter_complex_threads", "1"]
# No encoder version strings, creation times or random ids in the files.
BITEXACT = ["-fflags", "+bitexact", "-flags", "+bitexact", "-map_metadata", "-1"]


class CorpusError(Exception):
    pass


def run(args: list[str]) -> bytes:
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=COMMAND_TIMEOUT_S)
    except subprocess.TimeoutExpired as error:
        raise CorpusError(f"{args[0]} did not finish within {COMMAND_TIMEOUT_S} s") from error
    if done.returncode != 0:
        raise CorpusError(f"{' '.join(args)}\nfailed with exit code {done.returncode}:\n"
                          f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def temporary_name(path: Path) -> Path:
    # Hidden, and named per process so that two runs into one directory never share one.
    return path.with_name(f".{path.name}.{os.getpid()}.part")


def write_atomically(path: Path, text: str) -> None:
    temporary = temporary_name(path)
    temporary.write_text(text)
    os.replace(temporary, path)


# ---------------------------------------------------------------------------------------------
# Pictures that the camera moves over. Rendered once per corpus as PNG files; a shot loops its
# one frame and crops, pans or zooms inside it.

STILL_SIZE = (960, 540)
WIDE_SIZE = (2560, 540)  # for whip pans and fast pans


def foliage(size: tuple[int, int], seed: int, tint: str) -> str:
    """Three octaves of noise, large blobs to fine grain, tinted: reads like leaves or rock."""
    w, h = size
    return (
        f"color=c=gray:s=16x9,format=gray,noise=alls=100:allf=u:all_seed={seed},"
        f"scale={w}x{h}:flags=bicubic[a];"
        f"color=c=gray:s=80x45,format=gray,noise=alls=70:allf=u:all_seed={seed + 1},"
        f"scale={w}x{h}:flags=bicubic[b];"
        f"color=c=gray:s={w}x{h},format=gray,noise=alls=30:allf=u:all_seed={seed + 2},"
        f"gblur=sigma=1.2[c];"
        f"[a][b]blend=all_mode=overlay[ab];[ab][c]blend=all_mode=softlight,format=gbrp,"
        f"lutrgb={tint}"
    )


def landscape(size: tuple[int, int], horizon: int, phase: float, sky: tuple[int, int, int],
              ground: tuple[int, int, int]) -> str:
    """A sky gradient over rolling hills with a textured ground."""
    w, h = size
    # geq wraps values past 255 rather than clipping them: the colours leave room for the ramps.
    ridge = f"{horizon}+40*sin(X/90+{phase})+25*sin(X/37+{phase * 2 + 1})"
    sr, sg, sb = sky
    gr, gg, gb = ground
    return (
        f"color=c=gray:s={w}x{h},format=gbrp,"
        f"geq=r='if(gt(Y\\,{ridge})\\,{gr}+35*sin(X/13)*sin(Y/7)+Y/8\\,{sr}+Y/4)':"
        f"g='if(gt(Y\\,{ridge})\\,{gg}+30*sin(X/11+Y/5)+Y/10\\,{sg}+Y/6)':"
        f"b='if(gt(Y\\,{ridge})\\,{gb}+Y/20\\,{sb}-Y/6)',"
        f"gblur=sigma=1.2,noise=alls=10:all_seed=5"
    )


def fractal(size: tuple[int, int], x: float, y: float, scale: float) -> str:
    w, h = size
    return (f"mandelbrot=s={w}x{h}:start_x={x}:start_y={y}:start_scale={scale}:maxiter=600:"
            f"inner=convergence:outer=normalized_iteration_count,trim=end_frame=1,"
            f"gblur=sigma=0.8")


def skyline(size: tuple[int, int], seed: int) -> str:
    """A city against an evening sky: boxes of buildings with rows of lit windows."""
    w, h = size
    rng = random.Random(seed)
    boxes, x = [], 0
    while x < w:
        bw, bh = rng.randint(50, 140), rng.randint(140, 420)
        shade = rng.randint(30, 80)
        colour = f"0x{shade:02x}{shade + rng.randint(0, 20):02x}{shade + rng.randint(10, 40):02x}"
        boxes.append(f"drawbox=x={x}:y={h - bh}:w={bw}:h={bh}:color={colour}:t=fill")
        for row in range(h - bh + 12, h - 10, rng.randint(18, 30)):
            lit = rng.randint(1, max(1, bw // 20))
            for column in range(lit):
                wx = x + 6 + column * (bw - 12) // lit
                boxes.append(f"drawbox=x={wx}:y={row}:w=8:h=6:color=0xf0d070:t=fill")
        x += bw + rng.randint(0, 12)
    return (f"gradients=s={w}x{h}:c0=0x203070:c1=0xe08050:nb_colors=2:x0=0:y0=0:x1=0:y1={h}:"
            f"seed={seed},format=rgb24,trim=end_frame=1,{','.join(boxes)},"
            f"noise=alls=12:allf=u:all_seed={seed},gblur=sigma=0.7")


def soft_gradient(size: tuple[int, int], colors: list[str], seed: int) -> str:
    w, h = size
    named = ":".join(f"c{i}={c}" for i, c in enumerate(colors))
    return (f"gradients=s={w}x{h}:{named}:nb_colors={len(colors)}:seed={seed}:"
            f"x0={w // 10}:y0={h // 10}:x1={w * 8 // 10}:y1={h * 9 // 10},format=rgb24,"
            f"trim=end_frame=1,noise=alls=25:allf=u:all_seed={seed},gblur=sigma=2")


STILLS = {
    "foliage-amber": (STILL_SIZE, foliage(STILL_SIZE, 7, "r='val*0.8+40':g='val*0.7+30':"
                                                        "b='val*0.5+20'")),
    "foliage-moss": (STILL_SIZE, foliage(STILL_SIZE, 21, "r='val*0.5+20':g='val*0.8+30':"
                                                       "b='val*0.4+10'")),
    "foliage-dusk": (STILL_SIZE, foliage(STILL_SIZE, 35, "r='val*0.6+50':g='val*0.4+20':"
                                                       "b='val*0.7+60'")),
    "hills-day": (STILL_SIZE, landscape(STILL_SIZE, 260, 0.0, (120, 160, 235), (50, 80, 40))),
    "hills-dusk": (STILL_SIZE, landscape(STILL_SIZE, 330, 1.3, (110, 70, 160), (40, 30, 50))),
    "fractal-spiral": (STILL_SIZE, fractal(STILL_SIZE, -0.7435669, 0.1314023, 0.0022)),
    "fractal-valley": (STILL_SIZE, fractal(STILL_SIZE, -0.7453, 0.1127, 0.0065)),
    "fractal-bulb": (STILL_SIZE, fractal(STILL_SIZE, -0.16, 1.0405, 0.026)),
    "gradient-warm": (STILL_SIZE, soft_gradient(STILL_SIZE, ["0x2060a0", "0xd09050", "0x304020",
                                                              "0xe0e0c0"], 9)),
    "gradient-cold": (STILL_SIZE, soft_gradient(STILL_SIZE, ["0x102030", "0x6080c0", "0xa0d0e0",
                                                              "0x203060"], 13)),
    "wide-foliage": (WIDE_SIZE, foliage(WIDE_SIZE, 8, "r='val*0.4+20':g='val*0.6+40':"
                                                     "b='val*0.8+50'")),
    "wide-hills": (WIDE_SIZE, landscape(WIDE_SIZE, 300, 2.0, (110, 150, 225), (60, 70, 30))),
    "wide-city": (WIDE_SIZE, skyline(WIDE_SIZE, 3)),
}
PHOTO_STILLS = [name for name, (size, _) in STILLS.items() if size == STILL_SIZE]
WIDE_STILLS = [name for name, (size, _) in STILLS.items() if size == WIDE_SIZE]

# Synthetic shots, each moving on its own. Sources that draw random patterns get fixed seeds.
SYNTHETIC = {
    "testsrc2": "testsrc2=s={size}:r={rate}",
    "bars": "smptehdbars=s={size}:r={rate},scroll=horizontal=0.004",
    "mandelbrot": "mandelbrot=s={size}:r={rate}:start_scale=2.5",
    "cellauto": ("cellauto=s={size}:r={rate}:rule=110:seed={seed},format=rgb24,"
                 "colorchannelmixer=rr=0.2:gg=0.6:bb=0.9"),
    # The first generations of a random field die off within a few frames, a change as big as a
    # cut, so the shot starts once the field has settled.
    "life": ("life=s={size}:r={rate}:seed={seed}:mold=10:life_color=#ffd040:"
             "death_color=#203060:mold_color=#602010,trim=start_frame=30,setpts=PTS-STARTPTS"),
    "gradients": ("gradients=s={size}:r={rate}:c0=0x2040c0:c1=0xe0a020:c2=0x20c060:"
                  "nb_colors=3:x0=0:y0=0:x1=320:y1=180:speed=0.03:seed={seed}"),
}

# Busy shots: every frame differs strongly from the one before, on a coarse grid as well as on
# the pixels (cells of 4 or 8 pixels). Kept apart from SYNTHETIC so that the shots drawn from it
# stay as they were. Each comes with its tone: a cut between two busy shots joins a bright one and
# a dark one, or it would not show against the changes inside them.
BUSY = {
    # Bright specks of colour on a dark ground, new ones every frame.
    "confetti": ("color=c=gray:s={w8}x{h8}:r={rate},format=rgb24,"
                 "noise=alls=100:allf=t+u:all_seed={seed},"
                 "lutrgb=r='if(gt(val\\,160)\\,255\\,24)':g='if(gt(val\\,165)\\,220\\,30)':"
                 "b='if(gt(val\\,158)\\,210\\,70)',scale={w}:{h}:flags=neighbor", "dark"),
    # Rule 30 scrolls a chaotic pattern up by a cell every frame.
    "automaton": ("cellauto=s={w4}x{h4}:r={rate}:rule=30:seed={seed}:start_full=1,"
                  "scale={w}:{h}:flags=neighbor,format=rgb24,"
                  "colorchannelmixer=rr=0.9:gg=0.5:bb=0.2", "dark"),
    # The replicator rule (B1357/S1357) never settles: most cells flip every generation.
    "replicator": ("life=s={w4}x{h4}:r={rate}:rule=B1357/S1357:seed={seed}:ratio=0.4:"
                   "life_color=#f0e8d0:death_color=#803020,scale={w}:{h}:flags=neighbor",
                   "bright"),
    # Coarse television static, tinted.
    "static": ("color=c=gray:s={w5}x{h5}:r={rate},format=gray,"
               "noise=alls=100:allf=t+u:all_seed={seed},lut=y='(val-128)*2.2+128',"
               "scale={w}:{h}:flags=bicubic,format=rgb24,"
               "lutrgb=r='val*0.9':g='val*0.7+40':b='val*0.3+80'", "bright"),
}

# Shots that open on a frame unlike the ones after it: a random field and its first generations,
# which change as much as a cut does for a few frames and then settle (as a shot that starts on a
# muzzle flash or a strobe would). Kept apart from SYNTHETIC, whose draws stay as they were.
FIELDS = {
    "life-field": ("life=s={size}:r={rate}:seed={seed}:ratio=0.5:mold=10:life_color=#ffd040:"
                   "death_color=#203060:mold_color=#602010"),
    "cold-field": ("life=s={size}:r={rate}:seed={seed}:ratio=0.55:mold=10:life_color=#e0f0ff:"
                   "death_color=#102040:mold_color=#405070"),
}
# Frames after a field's first that still change like a cut.
FIELD_SETTLING = 8


# ---------------------------------------------------------------------------------------------
# Clip model


@dataclasses.dataclass
class Shot:
    """One shot of a clip. `kind` picks the picture and its motion:

    pan       crop window over a still, drifting (params: still, x0, y0, vx, vy, win)
    zoom      slow zoom over a still (still, cx, cy, z0, z1)
    whip      drift, a whip across a wide still at `at` over `span` frames, drift
    sway      fast back-and-forth pan over a wide still (fast motion)
    shake     hand-held shake over a still (fast motion)
    spin      a still spinning (fast motion)
    crash     a zoom from wide to tight within a dozen frames (fast motion)
    synthetic one of SYNTHETIC (name, seed)
    busy      one of BUSY (name, seed): every frame differs strongly from the one before
    flat      one colour given as Y, U and V (y, u, v), or with `ramp` a luma ramp from y at the
              left to y + ramp at the right under one hue
    black     black frames
    jitter    hand-held shake with quick, irregular steps over a still (still, amplitude, phase)
    field     one of FIELDS (name): a random field and its evolution
    """

    kind: str
    frames: int
    params: dict = dataclasses.field(default_factory=dict)
    grain: int = 0  # strength of temporal noise over the whole shot
    dim: float = 1.0  # luma and saturation scaled by this: a night scene
    # The same above the black level of video range (16), which stays: a night scene whose
    # darkest parts are black and no darker.
    night: float = 1.0
    fade_in: int = 0
    fade_out: int = 0
    flashes: list[tuple[int, str]] = dataclasses.field(default_factory=list)  # (frame, kind)
    lower_third: tuple[int, int, int] | None = None  # (first frame, slide frames, hold frames)
    grain_kind: str = "uniform"  # or "film": gaussian grain on the luma alone
    # The picture's chroma replaced by this U and V: its luma under one hue.
    tint: tuple[int, int] | None = None
    hue: int = 0  # the chroma turned by this many degrees; the luma stays
    luma_offset: int = 0  # added to every luma value, after the tint
    # A gradual turn of the hue inside the shot: (first frame, frames, degrees).
    hue_drift: tuple[int, int, int] | None = None
    # Cut into this shot (its first frame) is a hard case of this kind, for the diagnosis.
    note: str | None = None
    # Black bars: "letterbox" (2.39:1 inside the frame) or "pillarbox" (4:3 inside it).
    matte: str | None = None
    # The shot opens on a flash: its first frame far brighter, the next few decaying to the
    # picture (the cut is on the flash).
    opening_flash: int = 0  # frames of the decay after the flash frame; 0 for none

    def describe(self) -> str:
        p = self.params
        if self.kind == "synthetic":
            text = p["name"]
        elif self.kind == "black":
            text = "black"
        elif self.kind == "busy":
            text = f"busy {p['name']}"
        elif self.kind == "flat":
            text = f"{'ramp' if p.get('ramp') else 'flat'} yuv {p['y']} {p['u']} {p['v']}"
        elif self.kind == "field":
            text = p["name"]
        else:
            text = f"{self.kind} {p['still']}"
            if self.kind == "zoom":
                text += f" z{p['z0']:.2g}-{p['z1']:.2g}"
        if self.tint:
            text += f" tint {self.tint[0]} {self.tint[1]}"
        text += f" hue {self.hue}" if self.hue else ""
        text += f" luma {self.luma_offset:+d}" if self.luma_offset else ""
        text += f" {self.matte}" if self.matte else ""
        text += " opens on a flash" if self.opening_flash else ""
        if self.grain:
            text += f" {'film ' if self.grain_kind == 'film' else ''}grain {self.grain}"
        text += f" night {self.night}" if self.night != 1.0 else ""
        return text + (f" dim {self.dim}" if self.dim != 1.0 else "")

    def starts_dark(self) -> bool:
        return self.kind == "black" or self.fade_in > 0

    def ends_dark(self) -> bool:
        return self.kind == "black" or self.fade_out > 0


@dataclasses.dataclass
class Join:
    """How a shot follows the one before: a hard cut, or a transition of `frames` frames."""

    # "cut", "dissolve" (xfade fade), "fadeblack" (xfade fadeblack), "jumpdissolve" (a
    # dissolve whose first step is twice as large as the others)
    kind: str = "cut"
    frames: int = 0


CUT = Join()


@dataclasses.dataclass
class Profile:
    codec: str  # ffprobe codec_name
    # Where the key frames go: "scenecut" (the encoder's own choice, at most cuts), "fixed-N"
    # (every N frames, whatever the picture) or "intra" (every frame).
    gop: str
    args: list[str]
    pixel_format: str
    tag: str = ""  # what else sets the profile apart (rate cap, B-frames), for the clip's name

    @property
    def label(self) -> str:
        label = self.codec if self.gop in ("scenecut", "intra") else f"{self.codec}-{self.gop}"
        return f"{label}-{self.tag}" if self.tag else label


def x264_default() -> Profile:
    # The encoder's own defaults: scene-cut detection, keyint 250, min-keyint 25, B-frames.
    return Profile("h264", "scenecut", ["-c:v", "libx264", "-threads", "1"], "yuv420p")


def x264_fixed_gop(interval: int, bframes: int = 3) -> Profile:
    params = f"keyint={interval}:min-keyint={interval}:scenecut=0:bframes={bframes}:open-gop=0"
    return Profile("h264", f"fixed-{interval}",
                   ["-c:v", "libx264", "-threads", "1", "-x264-params", params], "yuv420p",
                   "" if bframes == 3 else f"b{bframes}")


def x264_scenecut(keyint: int, bframes: int) -> Profile:
    # Scene-cut detection on, with the encoder's own min-keyint for this keyint (a tenth of it):
    # regular key frames every `keyint` frames and more at the cuts.
    return Profile("h264", f"scenecut-{keyint}",
                   ["-c:v", "libx264", "-threads", "1", "-x264-params",
                    f"keyint={keyint}:bframes={bframes}"], "yuv420p", f"b{bframes}")


def rate_cap(kbit_s: int) -> list[str]:
    # A proxy's rate: the buffer holds two seconds' worth, so a key frame may take a few
    # frames' share and the P-frames after it starve.
    return ["-b:v", f"{kbit_s}k", "-maxrate", f"{kbit_s}k", "-bufsize", f"{2 * kbit_s}k"]


def x264_capped(interval: int, kbit_s: int, bframes: int) -> Profile:
    params = f"keyint={interval}:min-keyint={interval}:scenecut=0:bframes={bframes}:open-gop=0"
    return Profile("h264", f"fixed-{interval}",
                   ["-c:v", "libx264", "-threads", "1", *rate_cap(kbit_s), "-x264-params",
                    params], "yuv420p", f"cap{kbit_s}k" + ("" if bframes else "-b0"))


def x265_fixed_gop(interval: int, kbit_s: int | None = None) -> Profile:
    params = (f"log-level=error:pools=none:frame-threads=1:keyint={interval}:"
              f"min-keyint={interval}:scenecut=0:open-gop=0")
    cap = rate_cap(kbit_s) if kbit_s else []
    return Profile("hevc", f"fixed-{interval}", ["-c:v", "libx265", "-tag:v", "hvc1", *cap,
                                                 "-x265-params", params], "yuv420p",
                   f"cap{kbit_s}k" if kbit_s else "")


def x265_default() -> Profile:
    return Profile("hevc", "scenecut", ["-c:v", "libx265", "-tag:v", "hvc1", "-x265-params",
                                        "log-level=error:pools=none:frame-threads=1"], "yuv420p")


def prores() -> Profile:
    return Profile("prores", "intra", ["-c:v", "prores_ks", "-profile:v", "2", "-vendor",
                                       "apl0", "-threads", "1"], "yuv422p10le")


def mjpeg() -> Profile:
    return Profile("mjpeg", "intra", ["-c:v", "mjpeg", "-q:v", "3", "-threads", "1"],
                   "yuvj422p")


CONTAINERS = {"mp4": ("mp4", "mp4"), "mov": ("mov", "mov"), "mkv": ("matroska", "mkv"),
              "mpegts": ("mpegts", "ts")}


@dataclasses.dataclass
class Clip:
    name: str
    theme: str
    profile: Profile
    container: str
    rate: str
    shots: list[Shot]
    joins: list[Join]  # joins[i] joins shots[i] to shots[i + 1]
    width: int = WIDTH
    height: int = HEIGHT
    # A burned-in timecode and a watermark over every frame, as on a picture reference.
    burn_in: bool = False

    @property
    def file(self) -> str:
        return f"{self.name}.{CONTAINERS[self.container][1]}"


@dataclasses.dataclass
class Layout:
    """Where each shot lands in the clip, and what the clip is expected to hold."""

    starts: list[int]
    frame_count: int
    cuts: list[int]
    distractors: list[tuple[str, int, int]]
    hard_cases: list[tuple[str, int]]


def lay_out(clip: Clip) -> Layout:
    starts, cuts, distractors, notes = [], [], [], []
    position = 0
    for index, shot in enumerate(clip.shots):
        join = clip.joins[index - 1] if index > 0 else None
        if join is None:
            start = 0
        elif join.kind == "cut":
            start = position
            previous = clip.shots[index - 1]
            # From a shot that ends dark (faded out, or black) into one that starts dark there
            # is no cut: the picture stays dark across the join.
            if not (previous.ends_dark() and shot.starts_dark()):
                cuts.append(start)
                if shot.note:
                    notes.append((shot.note, start))
        else:
            start = position - join.frames
            kind = {"fadeblack": "dip", "jumpdissolve": "dissolve"}.get(join.kind, join.kind)
            distractors.append((kind, start, join.frames))
        starts.append(start)
        position = start + shot.frames
        if shot.fade_in:
            distractors.append(("fade-in", start, shot.fade_in))
        if shot.fade_out:
            distractors.append(("fade-out", start + shot.frames - shot.fade_out, shot.fade_out))
        for frame, kind in shot.flashes:
            if kind in ("white", "bright"):
                distractors.append(("flash", start + frame, 2 if kind == "bright" else 1))
            else:
                distractors.append(flash_distractor(kind, start + frame))
        if shot.opening_flash:
            distractors.append(("flash-decay", start + 1, shot.opening_flash))
        if shot.kind == "field":
            distractors.append(("evolving", start + 1, FIELD_SETTLING))
        if shot.lower_third:
            first, slide, hold = shot.lower_third
            distractors.append(("lower-third", start + first, 2 * slide + hold))
        if shot.kind == "whip":
            distractors.append(("whip-pan", start + shot.params["at"], shot.params["span"]))
        # Cellular automata redraw most of the picture every frame.
        busy = shot.params.get("name") == "cellauto"
        if shot.kind in ("sway", "shake", "spin", "crash", "jitter") or busy:
            distractors.append(("fast-motion", start, shot.frames))
        if shot.grain:
            distractors.append(("grain", start, shot.frames))
        if shot.kind == "busy":
            distractors.append(("busy", start, shot.frames))
        if shot.hue_drift:
            first, frames, _ = shot.hue_drift
            distractors.append(("colour-drift", start + first, frames))
    distractors = merge_dips(distractors)
    distractors.sort(key=lambda d: (d[1], d[0]))
    return Layout(starts, position, cuts, distractors, notes)


# Flashes beyond a white frame and a two-frame burst: "lightning-N" (one very bright frame, then a
# decay over N frames), "sky-N" (the same on the upper part of the picture) and "strobe-N" (a
# bright frame every other frame, N of them).
def flash_frames(kind: str) -> list[tuple[float, float, float]]:
    """The flash's frames as (gain, lift, share of the picture from the top), in order."""
    name, count = kind.split("-")
    n = int(count)
    if name == "strobe":
        return [(1.9, 70, 1.0) if i % 2 == 0 else (1.0, 0, 1.0) for i in range(2 * n - 1)]
    share = 1.0 if name == "lightning" else 0.6
    frames = [(2.4, 100, share)]
    for i in range(1, n + 1):
        left = (1 - i / (n + 1)) ** 1.5  # most of the light goes in the first frames
        frames.append((1 + 1.1 * left, round(60 * left), share))
    return frames


def flash_distractor(kind: str, first: int) -> tuple[str, int, int]:
    return (kind.split("-")[0], first, len(flash_frames(kind)))


def merge_dips(distractors: list[tuple[str, int, int]]) -> list[tuple[str, int, int]]:
    """A fade to black followed (after black frames, if any) by a fade from black is one dip."""
    outs = [d for d in distractors if d[0] == "fade-out"]
    ins = [d for d in distractors if d[0] == "fade-in"]
    merged, used = [], set()
    for out in outs:
        end = out[1] + out[2]
        follower = next((i for i in ins if end <= i[1] <= end + 12 and i not in used), None)
        if follower is None:
            merged.append(out)
            continue
        used.add(follower)
        merged.append(("dip", out[1], follower[1] + follower[2] - out[1]))
    rest = [d for d in distractors if d[0] not in ("fade-out", "fade-in")]
    return rest + merged + [i for i in ins if i not in used]


# ---------------------------------------------------------------------------------------------
# Filter graphs


def tick(rate: str) -> Fraction:
    return 1 / Fraction(rate)


class GraphBuilder:
    def __init__(self, clip: Clip, still_dir: Path):
        self.clip = clip
        self.still_dir = still_dir
        self.inputs: list[str] = []
        self.chains: list[str] = []
        self.width, self.height = clip.width, clip.height
        self.size = f"{clip.width}x{clip.height}"
        t = tick(clip.rate)
        self.timebase = f"{t.numerator}/{t.denominator}"

    def still_input(self, name: str) -> str:
        # At the clip's rate: a link at another rate makes xfade refuse it and the output resample.
        self.inputs += ["-framerate", self.clip.rate, "-i", str(self.still_dir / f"{name}.png")]
        return f"[{len(self.inputs) // 4 - 1}:v]"

    def looped_still(self, name: str, frames: int) -> str:
        # One decoded picture repeated: the PNG is read once, not once per frame.
        return (f"{self.still_input(name)}format=rgb24,loop=loop={frames - 1}:size=1,"
                f"setpts=N")

    def picture(self, shot: Shot, seed: int) -> str:
        p, n, rate = shot.params, shot.frames, self.clip.rate
        if shot.kind == "synthetic":
            source = SYNTHETIC[p["name"]].format(size=self.size, rate=rate, seed=seed)
            return f"{source},trim=end_frame={n}"
        if shot.kind == "busy":
            w, h = self.width, self.height
            source = BUSY[p["name"]][0].format(rate=rate, seed=seed, w=w, h=h, w4=w // 4,
                                               h4=h // 4, w5=w // 5, h5=h // 5, w8=w // 8,
                                               h8=-(-h // 8))
            return f"{source},trim=end_frame={n}"
        if shot.kind == "flat":
            # Drawn straight in Y, U and V, so that two flat shots can share their luma exactly.
            y, u, v = p["y"], p["u"], p["v"]
            luma = f"{y}+{p['ramp']}*X/W" if p.get("ramp") else str(y)
            return (f"color=c=black:s={self.size}:r={rate},format=yuv444p,trim=end_frame=1,"
                    f"geq=lum='{luma}':cb={u}:cr={v},loop=loop={n - 1}:size=1,setpts=N")
        if shot.kind == "black":
            return f"color=c=black:s={self.size}:r={rate},trim=end_frame={n}"
        if shot.kind == "pan":
            win_w = p["win"]
            win_h = win_w * 9 // 16
            return (f"{self.looped_still(p['still'], n)},"
                    f"crop=w={win_w}:h={win_h}:x='{p['x0']}+{p['vx']}*n':y='{p['y0']}+{p['vy']}*n',"
                    f"scale={self.width}:{self.height}:flags=area")
        if shot.kind in ("zoom", "crash"):
            z0, z1 = p["z0"], p["z1"]
            if shot.kind == "zoom":
                z = f"{z0}+{z1 - z0}*on/{n}"
            else:  # from z0 to z1 within `span` frames from `at` on, eased
                z = (f"{z0}+{z1 - z0}*if(lt(on\\,{p['at']})\\,0\\,"
                     f"if(gt(on\\,{p['at'] + p['span']})\\,1\\,"
                     f"(1-cos(PI*(on-{p['at']})/{p['span']}))/2))")
            return (f"{self.still_input(p['still'])}format=rgb24,"
                    f"zoompan=z='{z}':x='{p['cx']}*iw-iw/zoom/2':y='{p['cy']}*ih-ih/zoom/2':"
                    f"d={n}:s={self.size}:fps={rate}")
        if shot.kind == "whip":
            at, span, distance = p["at"], p["span"], p["distance"]
            ease = (f"if(lt(n\\,{at})\\,0\\,if(gt(n\\,{at + span})\\,1\\,"
                    f"(1-cos(PI*(n-{at})/{span}))/2))")
            # Three-frame mix: the blur a shutter leaves on a fast pan.
            return (f"{self.looped_still(p['still'], n)},"
                    f"crop=w=960:h=540:x='{p['x0']}+0.6*n+{distance}*{ease}':y=0,"
                    f"scale={self.width}:{self.height}:flags=area,tmix=frames=3")
        if shot.kind == "sway":
            return (f"{self.looped_still(p['still'], n)},"
                    f"crop=w=960:h=540:x='800-780*cos(n*{p['speed']})':y=0,"
                    f"scale={self.width}:{self.height}:flags=area,tmix=frames=2")
        if shot.kind == "shake":
            a = p["amplitude"]
            return (f"{self.looped_still(p['still'], n)},"
                    f"crop=w=800:h=450:x='80+{a}*sin(n*1.1)+{a * 0.6}*sin(n*2.7+1)':"
                    f"y='45+{a * 0.6}*sin(n*1.7)+{a * 0.4}*sin(n*3.1+2)',"
                    f"scale={self.width}:{self.height}:flags=area")
        if shot.kind == "spin":
            side = 400 * self.width // WIDTH
            return (f"{self.looped_still(p['still'], n)},crop=540:540,scale={side}:{side},"
                    f"rotate=a='n*{p['speed']}',crop={self.width}:{self.height},tmix=frames=2")
        if shot.kind == "jitter":
            a, ph, jerk = p["amplitude"], p["phase"], p["jerk"]
            # Irregular steps of a hand-held camera: a slow sway, quick twitches, and now and then
            # a jerk that moves the frame within a frame or two and holds.
            x = (f"80+{a}*(0.5*sin(n*0.9+{ph})+0.35*sin(n*2.9+{ph * 2})+"
                 f"0.25*sin(n*6.1+{ph * 3}))+{jerk}*tanh(12*sin(n*0.23+{ph}))")
            y = (f"45+{a * 0.6}*(0.5*sin(n*1.3+{ph + 1})+0.35*sin(n*3.7+{ph * 2 + 1})+"
                 f"0.25*sin(n*7.3+{ph * 3 + 1}))+{jerk * 0.5}*tanh(12*sin(n*0.17+{ph + 2}))")
            return (f"{self.looped_still(p['still'], n)},"
                    f"crop=w=800:h=450:x='{x}':y='{y}',"
                    f"scale={self.width}:{self.height}:flags=area,tmix=frames=2")
        if shot.kind == "field":
            source = FIELDS[p["name"]].format(size=self.size, rate=rate, seed=seed)
            return f"{source},trim=end_frame={n}"
        raise CorpusError(f"{self.clip.name}: unknown shot kind {shot.kind}")

    def shot_chain(self, index: int, shot: Shot) -> str:
        chain = self.picture(shot, seed=index * 7 + 3)
        chain += ",format=yuv444p,setsar=1"
        if shot.dim != 1.0:
            chain += f",lutyuv=y='val*{shot.dim}':u='128+(val-128)*{shot.dim}':" \
                     f"v='128+(val-128)*{shot.dim}'"
        if shot.night != 1.0:
            chain += f",lutyuv=y='16+(val-16)*{shot.night}':u='128+(val-128)*{shot.night}':" \
                     f"v='128+(val-128)*{shot.night}'"
        if shot.tint or shot.luma_offset:
            u, v = shot.tint or ("val", "val")
            chain += f",lutyuv=y='val+{shot.luma_offset}':u={u}:v={v}"
        if shot.hue:
            chain += f",hue=h={shot.hue}"
        if shot.hue_drift:
            first, frames, degrees = shot.hue_drift
            chain += (f",hue=h='{degrees}*clip((n-{first})/{frames}\\,0\\,1)'")
        if shot.grain and shot.grain_kind == "film":
            chain += f",noise=c0s={shot.grain}:c0f=t:all_seed={index + 17}"
        elif shot.grain:
            chain += f",noise=alls={shot.grain}:allf=t+u:all_seed={index + 17}"
        if shot.matte:
            chain += self.matte(shot.matte)
        if shot.fade_in:
            chain += f",fade=t=in:start_frame=0:nb_frames={shot.fade_in}"
        if shot.fade_out:
            chain += f",fade=t=out:start_frame={shot.frames - shot.fade_out}:" \
                     f"nb_frames={shot.fade_out}"
        # Frame n at exactly n frame durations, whatever time base the source chose.
        chain += f",settb=expr={self.timebase},setpts=N"
        return chain

    def matte(self, kind: str) -> str:
        w, h = self.width, self.height
        if kind == "letterbox":
            bar = round((h - w / 2.39) / 2)
            return (f",drawbox=x=0:y=0:w={w}:h={bar}:color=black:t=fill,"
                    f"drawbox=x=0:y={h - bar}:w={w}:h={bar}:color=black:t=fill")
        bar = round((w - h * 4 / 3) / 2)
        return (f",drawbox=x=0:y=0:w={bar}:h={h}:color=black:t=fill,"
                f"drawbox=x={w - bar}:y=0:w={bar}:h={h}:color=black:t=fill")

    def build(self, layout: Layout) -> str:
        clip = self.clip
        for index, shot in enumerate(clip.shots):
            self.chains.append(f"{self.shot_chain(index, shot)}[s{index}]")
        # Shots joined by transitions make one run each; runs are then concatenated.
        runs: list[tuple[str, int]] = []  # (label, frame count)
        for index, shot in enumerate(clip.shots):
            join = clip.joins[index - 1] if index > 0 else CUT
            if join.kind == "cut":
                runs.append((f"[s{index}]", shot.frames))
                continue
            label, length = runs.pop()
            t = tick(clip.rate)
            offset = float((length - join.frames) * t)
            duration = float(join.frames * t)
            out = f"[x{index}]"
            if join.kind == "jumpdissolve":
                # P runs from 1 to 0 over the transition; the new shot's share takes one step
                # more on the first frame that moves, and reaches 1 one frame early.
                step = 1 / join.frames
                share = f"if(lt(1-P\\,{step / 2:.6f})\\,0\\,min(1\\,1-P+{step:.6f}))"
                transition = f"custom:expr='A+(B-A)*{share}'"
            else:
                transition = "fade" if join.kind == "dissolve" else "fadeblack"
            self.chains.append(
                f"{label}[s{index}]xfade=transition={transition}:duration={duration:.9f}:"
                f"offset={offset:.9f},settb=expr={self.timebase},setpts=N{out}")
            runs.append((out, length - join.frames + shot.frames))
        labels = "".join(label for label, _ in runs)
        joined = (f"{labels}concat=n={len(runs)}:v=1:a=0,settb=expr={self.timebase},setpts=N")
        for index, shot in enumerate(clip.shots):
            start = layout.starts[index]
            for frame, kind in shot.flashes:
                at = start + frame
                if kind == "white":
                    joined += (f",drawbox=x=0:y=0:w=iw:h=ih:color=white@0.92:t=fill:"
                               f"enable='eq(n\\,{at})'")
                elif kind == "bright":  # a flash of light on the scene over two frames
                    joined += (f",lutyuv=y='min(255\\,val*1.6+50)':"
                               f"enable='between(n\\,{at}\\,{at + 1})'")
                else:
                    joined += self.light(at, flash_frames(kind))
            if shot.opening_flash:
                decay = shot.opening_flash
                frames = [(2.6, 110, 1.0)] + [(1 + 0.9 * (1 - i / (decay + 1)),
                                               round(40 * (1 - i / (decay + 1))), 1.0)
                                              for i in range(1, decay + 1)]
                joined += self.light(start, frames)
        lower = 0
        for index, shot in enumerate(clip.shots):
            if shot.lower_third:
                first, slide, hold = shot.lower_third
                self.chains.append(f"{joined}[j{lower}]")
                joined = self.lower_third(f"[j{lower}]", layout.starts[index] + first, slide,
                                          hold, lower)
                lower += 1
        if clip.burn_in:
            joined += self.burn_in()
        joined += f",format={clip.profile.pixel_format}[v]"
        self.chains.append(joined)
        return ";".join(self.chains)

    def light(self, first: int, frames: list[tuple[float, float, float]]) -> str:
        """Light on the scene from frame `first` on: each frame's luma times a gain plus a lift,
        over the given share of the picture from the top."""
        chain = ""
        for i, (gain, lift, share) in enumerate(frames):
            if gain == 1.0 and lift == 0:
                continue
            at = first + i
            if share >= 1.0:
                chain += (f",lutyuv=y='min(255\\,val*{gain:.3f}+{lift})':"
                          f"enable='eq(n\\,{at})'")
            else:
                rows = round(self.height * share)
                chain += (f",geq=lum='if(lt(Y\\,{rows})\\,min(255\\,lum(X\\,Y)*{gain:.3f}+"
                          f"{lift}*(1-Y/{rows}))\\,lum(X\\,Y))':cb='cb(X\\,Y)':cr='cr(X\\,Y)':"
                          f"enable='eq(n\\,{at})'")
        return chain

    def burn_in(self) -> str:
        """A timecode counting the frames (seven-segment digits drawn as boxes, so that the
        pictures do not depend on the fonts installed) in a dark box at the bottom, and a
        watermark of word-shaped bars across the middle."""
        fps = round(float(Fraction(self.clip.rate)))
        w, h = self.width, self.height
        digit_w, digit_h, gap, t = 6, 10, 2, 2
        # Digits HH:MM:SS:FF from 01:00:00:00, as the value of each position at frame n.
        ff = f"mod(n\\,{fps})"
        ss = f"mod(floor(n/{fps})\\,60)"
        mm = f"mod(floor(n/{fps * 60})\\,60)"
        values = ["0", "1", f"floor({mm}/10)", f"mod({mm}\\,10)", f"floor({ss}/10)",
                  f"mod({ss}\\,10)", f"floor({ff}/10)", f"mod({ff}\\,10)"]
        lit = {"a": "02356789", "b": "01234789", "c": "013456789", "d": "0235689",
               "e": "0268", "f": "045689", "g": "2345689"}
        half = digit_h // 2
        segments = {"a": (0, 0, digit_w, t), "b": (digit_w - t, 0, t, half + 1),
                    "c": (digit_w - t, half, t, digit_h - half), "d": (0, digit_h - t, digit_w, t),
                    "e": (0, half, t, digit_h - half), "f": (0, 0, t, half + 1),
                    "g": (0, half - t // 2, digit_w, t)}
        width = 8 * digit_w + 7 * gap + 3 * 3
        left, top = (w - width) // 2, h - digit_h - 8
        chain = (f",drawbox=x={left - 4}:y={top - 3}:w={width + 8}:h={digit_h + 6}:"
                 f"color=black@0.8:t=fill")
        x = left
        for position, value in enumerate(values):
            for name, (dx, dy, bw, bh) in segments.items():
                on = "+".join(f"eq({value}\\,{d})" for d in lit[name])
                chain += (f",drawbox=x={x + dx}:y={top + dy}:w={bw}:h={bh}:color=white:t=fill:"
                          f"enable='gt({on}\\,0)'")
            x += digit_w + gap + (3 if position % 2 == 1 and position < 7 else 0)
        # The watermark: three words of bars, light and half transparent.
        for bx, by, bw, bh in ((w // 2 - 70, h // 2 - 8, 34, 14), (w // 2 - 30, h // 2 - 8, 46, 14),
                               (w // 2 + 22, h // 2 - 8, 48, 14)):
            chain += f",drawbox=x={bx}:y={by}:w={bw}:h={bh}:color=white@0.3:t=fill"
        return chain

    def lower_third(self, main: str, first: int, slide: int, hold: int, index: int) -> str:
        """A caption box that slides in from the left, holds, and slides out again.

        The 'text' is drawn as word-shaped bars: a font would make the pictures depend on the
        fonts installed.
        """
        box_w, box_h, left, top = 200, 34, 12, self.height - 48
        words = "".join(
            f",drawbox=x={x}:y={y}:w={w}:h={h}:color=white:t=fill"
            for x, y, w, h in ((8, 6, 44, 10), (56, 6, 70, 10), (8, 21, 30, 7), (42, 21, 52, 7),
                               (98, 21, 24, 7)))
        self.chains.append(f"color=c=0x183050:s={box_w}x{box_h}:r={self.clip.rate}{words},"
                           f"format=yuv444p[lt{index}]")
        travel = box_w + left
        hold_end = first + slide + hold
        x = (f"if(lt(n\\,{first + slide})\\,{left}-{travel}+(n-{first}+1)*{travel}/{slide}\\,"
             f"if(lt(n\\,{hold_end})\\,{left}\\,{left}-(n-{hold_end}+1)*{travel}/{slide}))")
        return (f"{main}[lt{index}]overlay=x='{x}':y={top}:shortest=1:"
                f"enable='between(n\\,{first}\\,{hold_end + slide - 1})'")


# ---------------------------------------------------------------------------------------------
# The corpus: themes, each made several times with different codecs, containers and rates.

RATES = {"10": "10/1", "23.976": "24000/1001", "24": "24/1", "25": "25/1",
         "29.97": "30000/1001", "30": "30/1", "50": "50/1", "59.94": "60000/1001", "60": "60/1"}


class ShotMaker:
    """Draws shots with a seeded generator, so that every run makes the same clips."""

    def __init__(self, rng: random.Random, fps: float):
        self.rng = rng
        self.fps = fps
        self.last_still = None

    def seconds(self, low: float, high: float) -> int:
        return max(1, round(self.rng.uniform(low, high) * self.fps))

    def still(self, wide: bool = False) -> str:
        choices = [s for s in (WIDE_STILLS if wide else PHOTO_STILLS) if s != self.last_still]
        self.last_still = self.rng.choice(choices)
        return self.last_still

    def speed(self) -> float:
        """Still pixels per frame for a slow camera move, whatever the rate."""
        return round(self.rng.uniform(12, 40) / self.fps * self.rng.choice((-1, 1)), 3)

    def pan(self, frames: int, still: str | None = None, win: int | None = None) -> Shot:
        rng = self.rng
        win = win or rng.choice((640, 720, 800))
        still = still or self.still()
        return Shot("pan", frames, {"still": still, "win": win,
                                    "x0": rng.randint(0, 960 - win) if win < 960 else 0,
                                    "y0": rng.randint(0, 540 - win * 9 // 16),
                                    "vx": self.speed(), "vy": round(self.speed() / 3, 3)})

    def zoom(self, frames: int, still: str | None = None, z0: float | None = None,
             cx: float | None = None, cy: float | None = None) -> Shot:
        rng = self.rng
        z0 = z0 if z0 is not None else round(rng.uniform(1.0, 1.6), 2)
        z1 = round(z0 * rng.uniform(1.1, 1.35) if rng.random() < 0.7 else z0 / 1.2, 3)
        z1 = max(1.0, z1)
        return Shot("zoom", frames, {
            "still": still or self.still(), "z0": z0, "z1": z1,
            "cx": cx if cx is not None else round(rng.uniform(0.35, 0.65), 3),
            "cy": cy if cy is not None else round(rng.uniform(0.35, 0.65), 3)})

    def synthetic(self, frames: int, names: tuple[str, ...] = tuple(SYNTHETIC)) -> Shot:
        # The same source twice in a row would restart its animation, hardly a cut.
        self.last_still = self.rng.choice([n for n in names if n != self.last_still])
        return Shot("synthetic", frames, {"name": self.last_still})

    def photo(self, frames: int) -> Shot:
        return self.pan(frames) if self.rng.random() < 0.5 else self.zoom(frames)

    def any(self, frames: int) -> Shot:
        if self.rng.random() < 0.65:
            return self.photo(frames)
        # Cellular automata redraw most of the picture every frame; they are in the motion
        # theme, not everywhere.
        return self.synthetic(frames, ("testsrc2", "bars", "mandelbrot", "life", "gradients"))

    def black(self, frames: int) -> Shot:
        return Shot("black", frames)

    def busy(self, frames: int, names: tuple[str, ...] = tuple(BUSY)) -> Shot:
        self.last_still = self.rng.choice([n for n in names if n != self.last_still])
        return Shot("busy", frames, {"name": self.last_still})

    def hues(self) -> tuple[tuple[int, int], tuple[int, int]]:
        """Two (U, V) pairs of one saturation whose hues lie 110 to 180 degrees apart: U and V
        each differ by tens of code values."""
        rng = self.rng
        radius = rng.randint(32, 44)
        first = rng.uniform(0, 2 * math.pi)
        second = first + math.radians(rng.uniform(110, 180)) * rng.choice((-1, 1))
        return tuple((round(128 + radius * math.cos(a)), round(128 + radius * math.sin(a)))
                     for a in (first, second))

    def continued_pan(self, first_frames: int, second_frames: int) -> tuple[Shot, Shot]:
        """One slow camera move over a still cut in two: the second shot goes on where the first
        stopped, so that the luma hardly changes across the cut."""
        rng = self.rng
        vx = self.speed()
        vy = round(vx / 3, 3)
        x0 = rng.randint(10, 40) if vx > 0 else rng.randint(280, 310)
        y0 = rng.randint(20, 40) if vy > 0 else rng.randint(140, 160)
        params = {"still": self.still(), "win": 640, "x0": x0, "y0": y0, "vx": vx, "vy": vy}
        later = dict(params, x0=round(x0 + vx * first_frames, 3),
                     y0=round(y0 + vy * first_frames, 3))
        return Shot("pan", first_frames, params), Shot("pan", second_frames, later)


def fill(make: ShotMaker, shots: list[Shot], joins: list[Join], target: int, low: float,
         high: float) -> None:
    """Adds ordinary shots until the clip holds about `target` frames."""
    while sum(s.frames for s in shots) - sum(j.frames for j in joins) < target:
        shots.append(make.any(make.seconds(low, high)))
        joins.append(CUT)


def theme_plain(make: ShotMaker, target: int):
    shots = [make.any(make.seconds(1.5, 4))]
    joins: list[Join] = []
    fill(make, shots, joins, target, 1.2, 4.0)
    return shots, joins


def theme_flashes(make: ShotMaker, target: int):
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        shot = make.any(make.seconds(2.5, 5))
        spots = sorted(make.rng.sample(range(6, shot.frames - 6), 2))
        if spots[1] - spots[0] < 4:
            spots = spots[:1]
        shot.flashes = [(f, make.rng.choice(("white", "bright"))) for f in spots]
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_dissolves(make: ShotMaker, target: int):
    shots, joins = [make.photo(make.seconds(2, 4))], []
    while sum(s.frames for s in shots) - sum(j.frames for j in joins) < target:
        if make.rng.random() < 0.6:
            length = make.rng.randint(10, 30)
            joins.append(Join("dissolve", length))
            shots.append(make.any(length + make.seconds(1.5, 3.5)))
        else:
            joins.append(CUT)
            shots.append(make.any(make.seconds(1.5, 3.5)))
        # A transition needs the whole of its length from the shot before it.
        if joins[-1].kind != "cut" and shots[-2].frames < joins[-1].frames + 10:
            shots[-2].frames = joins[-1].frames + 10
    return shots, joins


def theme_fades(make: ShotMaker, target: int):
    rng = make.rng
    first = make.photo(make.seconds(2, 4))
    first.fade_in = rng.randint(12, 30)  # the programme fades up from black
    shots, joins = [first], []
    step = 0
    while sum(s.frames for s in shots) - sum(j.frames for j in joins) < target:
        step += 1
        kind = step % 4
        if kind == 1:  # dip to black made with xfade
            length = rng.randint(20, 30)
            shots[-1].frames = max(shots[-1].frames, length + 12)
            joins.append(Join("fadeblack", length))
            shots.append(make.any(length + make.seconds(2, 3.5)))
        elif kind == 2:  # fade out, a few black frames, fade in
            shots[-1].fade_out = rng.randint(8, 20)
            hold = rng.randint(0, 6)
            if hold:
                shots.append(make.black(hold))
                joins.append(CUT)
            shot = make.any(make.seconds(2, 3.5))
            shot.fade_in = rng.randint(8, 20)
            shots.append(shot)
            joins.append(CUT)
        elif kind == 3:  # fade to black, then a hard cut out of the black
            shots[-1].fade_out = rng.randint(10, 24)
            shot = make.any(make.seconds(2, 3.5))
            shot.note = "cut-after-fade-out"
            shots.append(shot)
            joins.append(CUT)
        else:  # a hard cut into black, then a fade from black
            slug = make.black(rng.randint(4, 12))
            slug.note = "cut-into-black"
            shots.append(slug)
            joins.append(CUT)
            shot = make.any(make.seconds(2, 3.5))
            shot.fade_in = rng.randint(10, 24)
            shots.append(shot)
            joins.append(CUT)
        if shots[-1].kind != "black" and rng.random() < 0.5:
            shots.append(make.any(make.seconds(1.5, 3)))
            joins.append(CUT)
    shots[-1].frames = max(shots[-1].frames, 40)
    shots[-1].fade_out = rng.randint(15, 30)  # and fades out at the end
    return shots, joins


def theme_whips(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        if rng.random() < 0.6:
            frames = make.seconds(2.5, 4.5)
            span = rng.randint(4, 10)
            at = rng.randint(frames // 3, frames // 2)
            make.last_still = None
            shots.append(Shot("whip", frames, {"still": make.still(wide=True), "at": at,
                                               "span": span, "x0": rng.randint(0, 200),
                                               "distance": rng.randint(1100, 1400)}))
        else:
            shots.append(make.any(make.seconds(1.5, 3)))
        joins.append(CUT)
    return shots, joins[:-1]


def theme_lower_thirds(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        shot = make.photo(make.seconds(3.5, 6))
        if rng.random() < 0.75:
            slide = rng.randint(5, 10)
            hold = rng.randint(shot.frames // 3, shot.frames // 2)
            first = rng.randint(5, shot.frames - 2 * slide - hold - 5)
            shot.lower_third = (first, slide, hold)
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_grain(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        shot = make.any(make.seconds(1.5, 4))
        if rng.random() < 0.7:
            shot.grain = rng.choice((35, 50, 70))
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_motion(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [], []
    step = 0
    while sum(s.frames for s in shots) < target:
        frames = make.seconds(2, 4)
        kind = ("sway", "shake", "spin", "crash", "busy", "plain")[step % 6]
        step += 1
        if kind == "sway":
            make.last_still = None
            shot = Shot("sway", frames, {"still": make.still(wide=True),
                                         "speed": round(rng.uniform(0.05, 0.09), 3)})
        elif kind == "shake":
            shot = Shot("shake", frames, {"still": make.still(),
                                          "amplitude": rng.randint(25, 45)})
        elif kind == "spin":
            shot = Shot("spin", frames, {"still": make.still(),
                                         "speed": round(rng.uniform(0.04, 0.09), 3)})
        elif kind == "crash":
            at = rng.randint(frames // 4, frames // 2)
            shot = Shot("crash", frames, {"still": make.still(), "z0": 1.0, "z1": 3.0,
                                          "cx": 0.5, "cy": 0.5, "at": at,
                                          "span": rng.randint(8, 14)})
        elif kind == "busy":
            shot = make.synthetic(frames, ("cellauto", "life"))
        else:
            shot = make.any(frames)
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_short_shots(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [make.any(make.seconds(1.5, 3))], []
    while sum(s.frames for s in shots) < target:
        # Runs of very short shots (5 to 19 frames: cuts within 20 frames of each other) and
        # shots under a second, between ordinary ones.
        for _ in range(rng.randint(1, 3)):
            shot = make.any(rng.randint(5, 19))
            shot.note = "short-shot"
            shots.append(shot)
            joins.append(CUT)
        shot = make.any(round(rng.uniform(0.4, 0.9) * make.fps))
        shot.note = "after-short-shot"
        shots.append(shot)
        joins.append(CUT)
        shots.append(make.any(make.seconds(1.5, 3)))
        joins.append(CUT)
    return shots, joins


def theme_slugs(make: ShotMaker, target: int):
    rng = make.rng
    shots, joins = [make.any(make.seconds(1.5, 3))], []
    while sum(s.frames for s in shots) < target:
        slug = make.black(rng.randint(2, 12))
        slug.note = "cut-into-black"
        shots.append(slug)
        joins.append(CUT)
        shot = make.any(make.seconds(1.5, 3.5))
        shot.note = "cut-out-of-black"
        shots.append(shot)
        joins.append(CUT)
    return shots, joins


def theme_reframes(make: ShotMaker, target: int):
    """Cuts between two framings of the same picture (wide and tight, or two places in it), and
    between two night scenes."""
    rng = make.rng
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        still = make.still()
        cx, cy = round(rng.uniform(0.4, 0.6), 3), round(rng.uniform(0.4, 0.6), 3)
        pick = rng.random()
        if pick < 0.4:
            wide = make.zoom(make.seconds(1.5, 3), still, z0=1.0, cx=cx, cy=cy)
            tight = make.zoom(make.seconds(1.5, 3), still, z0=round(rng.uniform(2.0, 2.8), 2),
                              cx=cx, cy=cy)
            pair = [wide, tight] if rng.random() < 0.6 else [tight, wide]
            pair[1].note = "reframe"
        elif pick < 0.65:
            pair = [make.pan(make.seconds(1.5, 3), still, win=640),
                    make.pan(make.seconds(1.5, 3), still, win=640)]
            pair[1].note = "reframe"
        else:  # two night scenes: the whole change of the cut is a third of a day scene's
            pair = [make.photo(make.seconds(1.5, 3)), make.photo(make.seconds(1.5, 3))]
            for shot in pair:
                shot.dim = 0.3
            pair[1].note = "dark-cut"
        shots += pair
        joins += [CUT, CUT]
        shots.append(make.any(make.seconds(1.5, 3)))
        joins.append(CUT)
    return shots, joins[:-1]


def theme_montage(make: ShotMaker, target: int):
    """Quick cutting, as in a trailer or a music video: enough cuts for an encoder's key frames
    to show a rhythm of their own."""
    shots, joins = [make.any(make.seconds(1, 2.5))], []
    while sum(s.frames for s in shots) < target:
        shot = make.any(make.seconds(0.8, 2.6))
        if make.rng.random() < 0.15:
            shot.flashes = [(shot.frames // 2, "white")]
        shots.append(shot)
        joins.append(CUT)
    return shots, joins


def theme_mixed(make: ShotMaker, target: int):
    """Everything at once, as a trailer would have it."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(1.5, 3))], []
    while sum(s.frames for s in shots) - sum(j.frames for j in joins) < target:
        pick = rng.randrange(8)
        if pick == 0:
            length = rng.randint(10, 24)
            shots[-1].frames = max(shots[-1].frames, length + 10)
            joins.append(Join("dissolve", length))
            shots.append(make.any(length + make.seconds(1.5, 3)))
            continue
        joins.append(CUT)
        if pick == 1:
            slug = make.black(rng.randint(2, 8))
            slug.note = "cut-into-black"
            shots.append(slug)
            shot = make.any(make.seconds(1, 2.5))
            shot.note = "cut-out-of-black"
            joins.append(CUT)
            shots.append(shot)
        elif pick == 2:
            shot = make.any(rng.randint(6, 18))
            shot.note = "short-shot"
            shots.append(shot)
        elif pick == 3:
            shot = make.photo(make.seconds(2, 3.5))
            shot.flashes = [(rng.randint(8, shot.frames - 8), rng.choice(("white", "bright")))]
            shots.append(shot)
        elif pick == 4:
            frames = make.seconds(2, 3.5)
            make.last_still = None
            shots.append(Shot("whip", frames, {"still": make.still(wide=True),
                                               "at": frames // 2 - 4,
                                               "span": rng.randint(4, 8), "x0": 100,
                                               "distance": 1300}))
        elif pick == 5:
            shot = make.any(make.seconds(1.5, 3))
            shot.grain = 50
            shots.append(shot)
        elif pick == 6:
            shot = make.photo(make.seconds(3.5, 5))
            shot.lower_third = (10, 7, shot.frames // 3)
            shots.append(shot)
        else:
            shots.append(make.any(make.seconds(1, 3)))
    return shots, joins


def extend(shots: list[Shot], joins: list[Join], shot: Shot, join: Join = CUT,
           note: str | None = None) -> Shot:
    shots.append(shot)
    joins.append(join)
    if note:
        shot.note = note
    return shot


def length(shots: list[Shot], joins: list[Join]) -> int:
    return sum(s.frames for s in shots) - sum(j.frames for j in joins)


def theme_heavy_grain(make: ShotMaker, target: int,
                      shot_seconds: tuple[float, float] = (1.5, 4)):
    """Heavy temporal noise, film grain on the luma, and ordinary shots with a little grain.
    Under a rate cap the P-frames smear the grain away and each key frame brings it back."""
    rng = make.rng
    shots, joins = [], []
    while sum(s.frames for s in shots) < target:
        shot = make.any(make.seconds(*shot_seconds))
        pick = rng.random()
        if pick < 0.4:
            shot.grain = rng.choice((60, 70, 80))
        elif pick < 0.7:
            shot.grain, shot.grain_kind = rng.choice((40, 55)), "film"
        elif pick < 0.9:
            shot.grain = rng.choice((12, 20))
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_busy(make: ShotMaker, target: int):
    """Cuts into busy shots, out of them and between two of them, among ordinary shots."""
    rng = make.rng
    shots, joins = [make.any(make.seconds(1.5, 3))], []
    step = 0
    while length(shots, joins) < target:
        kind = step % 3
        step += 1
        if kind == 0:
            extend(shots, joins, make.busy(make.seconds(1.5, 3)), note="into-busy")
            extend(shots, joins, make.any(make.seconds(1.5, 3)), note="out-of-busy")
        elif kind == 1:
            # A bright one and a dark one: two busy shots alike in brightness would make a cut
            # no larger than the changes inside them.
            tones = ["bright", "dark"] if rng.random() < 0.5 else ["dark", "bright"]
            for tone, note in zip(tones, ("into-busy", "busy-to-busy")):
                names = tuple(n for n, (_, t) in BUSY.items() if t == tone)
                extend(shots, joins, make.busy(make.seconds(1.5, 3), names), note=note)
            extend(shots, joins, make.any(make.seconds(1.5, 3)), note="out-of-busy")
        else:
            shot = extend(shots, joins, make.any(make.seconds(2, 3.5)))
            if rng.random() < 0.5:
                shot.flashes = [(shot.frames // 2, rng.choice(("white", "bright")))]
    return shots, joins


def theme_colour(make: ShotMaker, target: int):
    """Cuts that change the hue and not the brightness: two flat colours, two luma ramps, a
    texture under one tint and then another, a coloured picture and then the same with its hue
    turned (the luma moves by one code value at most). Between them ordinary shots with flashes
    and lower thirds, dissolves from one hue to another and hues drifting inside a shot."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(1.5, 3))], []
    step = rng.randrange(4)
    while length(shots, joins) < target:
        kind = step % 4
        step += 1
        a, b = make.hues()
        if kind in (0, 1):
            y = rng.randint(70, 170) if kind == 0 else rng.randint(40, 90)
            ramp = {} if kind == 0 else {"ramp": rng.randint(60, 110)}
            extend(shots, joins, Shot("flat", make.seconds(1, 2),
                                      {"y": y, "u": a[0], "v": a[1], **ramp}))
            second = extend(shots, joins, Shot("flat", make.seconds(1, 2),
                                               {"y": y + 1, "u": b[0], "v": b[1], **ramp}),
                            note="colour-only")
            if kind == 0 and rng.random() < 0.6:
                # Into a third hue by a dissolve: a change of colour that is no cut.
                frames = rng.randint(12, 24)
                second.frames = max(second.frames, frames + 10)
                c = make.hues()[0]
                extend(shots, joins, Shot("flat", frames + make.seconds(1, 2),
                                          {"y": y + 1, "u": c[0], "v": c[1]}),
                       Join("dissolve", frames))
        else:
            first, second = make.continued_pan(make.seconds(1.2, 2), make.seconds(1.8, 2.8))
            if kind == 2:
                first.tint, second.tint = a, b
            else:
                second.hue = rng.choice((120, 150, 180, 210, 240))
            second.luma_offset = 1
            if rng.random() < 0.6:
                second.hue_drift = (second.frames // 3, rng.randint(15, 30),
                                    rng.choice((-150, -90, 90, 150)))
            extend(shots, joins, first)
            extend(shots, joins, second, note="colour-only")
        shot = extend(shots, joins, make.photo(make.seconds(1.8, 3)))
        if rng.random() < 0.5:
            shot.flashes = [(rng.randint(8, shot.frames - 8), rng.choice(("white", "bright")))]
        else:
            shot.lower_third = (6, 6, shot.frames // 3)
    return shots, joins


def theme_brief(make: ShotMaker, target: int, cuts: tuple[int, ...]):
    """A file of a few seconds whose cuts fall on the given frames."""
    bounds = [0, *cuts, target]
    shots = [make.any(end - start) for start, end in zip(bounds, bounds[1:])]
    return shots, [CUT] * (len(shots) - 1)


def theme_long_gop(make: ShotMaker, target: int):
    """Ordinary cuts and the usual distractors, for files whose key frames lie ten seconds
    apart."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(2, 4))], []
    while length(shots, joins) < target:
        pick = rng.randrange(6)
        if pick == 0:
            frames = rng.randint(12, 24)
            shots[-1].frames = max(shots[-1].frames, frames + 10)
            extend(shots, joins, make.any(frames + make.seconds(1.5, 3)),
                   Join("dissolve", frames))
        elif pick == 1:
            shot = extend(shots, joins, make.any(make.seconds(2, 4)))
            shot.flashes = [(rng.randint(8, shot.frames - 8), rng.choice(("white", "bright")))]
        elif pick == 2:
            shot = extend(shots, joins, make.photo(make.seconds(3.5, 5)))
            shot.lower_third = (10, 7, shot.frames // 3)
        elif pick == 3:
            shot = extend(shots, joins, make.any(make.seconds(1.5, 3.5)))
            shot.grain = rng.choice((35, 50))
        elif pick == 4:
            frames = make.seconds(2.5, 4)
            make.last_still = None
            extend(shots, joins, Shot("whip", frames, {
                "still": make.still(wide=True), "at": frames // 2 - 4,
                "span": rng.randint(4, 8), "x0": rng.randint(0, 200),
                "distance": rng.randint(1100, 1400)}))
        else:
            extend(shots, joins, make.any(make.seconds(1.5, 4)))
    return shots, joins


def theme_cadence(make: ShotMaker, target: int, every: int = 25):
    """A cut every `every` frames (25, 50, 75, ...): beside, not on, the regular key frames of
    an encoder whose key-frame interval is 12 or 24."""
    count = target // every
    shots = [make.any(every) for _ in range(count - 1)]
    shots.append(make.any(target - every * (count - 1)))
    return shots, [CUT] * (len(shots) - 1)


def picture_of(shot: Shot) -> str:
    return shot.params.get("still") or shot.params.get("name") or shot.kind


def short_shot(make: ShotMaker, frames: int, shots: list[Shot]) -> Shot:
    """A shot of a few frames: a slow pan or a synthetic picture (a zoom over so few frames
    would race), none of the pictures of the last four shots: the short shots' pictures do not
    come back."""
    recent = {picture_of(shot) for shot in shots[-4:]}
    rng = make.rng
    if rng.random() < 0.7:
        still = rng.choice([s for s in PHOTO_STILLS if s not in recent])
        make.last_still = still
        return make.pan(frames, still)
    name = rng.choice([n for n in ("testsrc2", "bars", "mandelbrot", "gradients")
                       if n not in recent])
    make.last_still = name
    return Shot("synthetic", frames, {"name": name})


def theme_quick_cuts(make: ShotMaker, target: int):
    """Runs of shots of 2, 3, 5 and 8 frames in some order, each a picture of its own that does
    not come back, between ordinary shots: both cuts of each short shot are cuts."""
    rng = make.rng
    shots, joins = [make.any(make.seconds(1.2, 2.5))], []
    while length(shots, joins) < target:
        lengths = [2, 3, 5, 8]
        rng.shuffle(lengths)
        for frames in lengths:
            extend(shots, joins, short_shot(make, frames, shots), note="short-shot")
        after = make.any(make.seconds(1.2, 2.5))
        while picture_of(after) in {picture_of(shot) for shot in shots[-4:]}:
            after = make.any(make.seconds(1.2, 2.5))
        extend(shots, joins, after, note="after-short-shot")
    return shots, joins


def night_dim(make: ShotMaker) -> float:
    # Stills average about 100 to 130 in luma: a mean of 25 to 45 once dimmed.
    return round(make.rng.uniform(0.1, 0.25), 2)


def theme_night(make: ShotMaker, target: int):
    """Cuts between two night shots of about the same brightness (a mean luma of 16 to 40), and
    between two crops of one dark place, some under light grain, between day shots."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(1.5, 3))], []
    while length(shots, joins) < target:
        dim = night_dim(make)
        if rng.random() < 0.5:
            pair = [make.photo(make.seconds(1.5, 3)), make.photo(make.seconds(1.5, 3))]
            note = "dark-cut"
        else:
            # Two crops of a soft gradient hardly differ once dimmed: places with some detail.
            still = rng.choice([s for s in PHOTO_STILLS if not s.startswith("gradient")])
            cx, cy = round(rng.uniform(0.4, 0.6), 3), round(rng.uniform(0.4, 0.6), 3)
            pair = [make.zoom(make.seconds(1.5, 3), still, z0=1.0, cx=cx, cy=cy),
                    make.zoom(make.seconds(1.5, 3), still, z0=round(rng.uniform(1.6, 2.4), 2),
                              cx=cx, cy=cy)]
            if rng.random() < 0.5:
                pair.reverse()
            note = "dark-reframe"
        grain = rng.choice((0, 0, 8, 12))
        for shot in pair:
            shot.night = round(dim * rng.uniform(0.9, 1.1), 3)
            shot.grain = grain
        extend(shots, joins, pair[0])
        extend(shots, joins, pair[1], note=note)
        extend(shots, joins, make.photo(make.seconds(1.5, 3)))
    return shots, joins


def jitter(make: ShotMaker, frames: int) -> Shot:
    rng = make.rng
    return Shot("jitter", frames, {"still": make.still(), "amplitude": rng.randint(18, 32),
                                   "phase": round(rng.uniform(0, 6.28), 2),
                                   "jerk": rng.randint(25, 45)})


def whip_into_cut(make: ShotMaker, frames: int) -> Shot:
    """A drift, then a whip pan that the cut ends while the camera still races."""
    rng = make.rng
    span = rng.randint(6, 10)
    make.last_still = None
    return Shot("whip", frames, {"still": make.still(wide=True),
                                 "at": frames - rng.randint(3, span - 2), "span": span,
                                 "x0": rng.randint(0, 150), "distance": rng.randint(1100, 1350)})


def theme_handheld(make: ShotMaker, target: int):
    """Hand-held shake from the first frame on, whip pans that end in a cut, and ordinary
    shots between."""
    rng = make.rng
    shots, joins = [jitter(make, make.seconds(2, 3.5))], []
    step = 0
    while length(shots, joins) < target:
        kind = step % 3
        step += 1
        if kind == 0:
            extend(shots, joins, whip_into_cut(make, make.seconds(1.5, 2.5)))
            extend(shots, joins, make.photo(make.seconds(1.5, 3)), note="after-whip")
        elif kind == 1:
            extend(shots, joins, jitter(make, make.seconds(2, 4)))
        else:
            extend(shots, joins, make.any(make.seconds(1.5, 3)))
            if rng.random() < 0.5:
                extend(shots, joins, jitter(make, make.seconds(1.5, 3)))
    return shots, joins


def theme_lightning(make: ShotMaker, target: int):
    """Lightning (a very bright frame, then the light decaying over several frames) on the whole
    picture or on its upper part, strobes, and photographers' flashes, inside shots."""
    rng = make.rng
    shots, joins = [], []
    while length(shots, joins) < target:
        shot = make.photo(make.seconds(2.5, 4.5))
        if rng.random() < 0.6:
            shot.night = round(rng.uniform(0.3, 0.6), 2)  # storms come at night or under clouds
        kinds = [f"{rng.choice(('lightning', 'lightning', 'sky'))}-{rng.randint(3, 8)}"]
        if rng.random() < 0.5:
            kinds.append(rng.choice((f"strobe-{rng.randint(3, 5)}", "white", "bright")))
        at = rng.randint(5, 12)
        for kind in kinds:
            if at + 14 < shot.frames:
                shot.flashes.append((at, kind))
            at += rng.randint(16, 24)
        shots.append(shot)
        joins.append(CUT)
    return shots, joins[:-1]


def theme_jump_dissolves(make: ShotMaker, target: int):
    """Dissolves whose first step is twice the others, dissolves from a letterboxed or
    pillarboxed shot to a full-frame one, and hard cuts."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(2, 3.5))], []
    while length(shots, joins) < target:
        pick = rng.randrange(5)
        frames = rng.randint(8, 20)
        if pick < 2:
            shots[-1].frames = max(shots[-1].frames, frames + 10)
            kind = "jumpdissolve" if pick == 0 else "dissolve"
            if pick == 1:
                shots[-1].matte = rng.choice(("letterbox", "pillarbox"))
            extend(shots, joins, make.photo(frames + make.seconds(1.5, 3)), Join(kind, frames))
        else:
            extend(shots, joins, make.any(make.seconds(1.5, 3)))
    return shots, joins


def theme_flash_cuts(make: ShotMaker, target: int):
    """Cuts into a frame unlike the ones after it: a random field and its first generations, or
    a shot that opens on a flash; beside them flashes inside shots."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(1.5, 3))], []
    step = 0
    while length(shots, joins) < target:
        kind = step % 3
        step += 1
        if kind == 0:
            field = Shot("field", make.seconds(1.2, 2), {"name": rng.choice(tuple(FIELDS))})
            extend(shots, joins, field, note="cut-on-flash")
        elif kind == 1:
            shot = make.photo(make.seconds(1.5, 3))
            shot.opening_flash = rng.randint(1, 3)
            extend(shots, joins, shot, note="cut-on-flash")
        else:
            shot = extend(shots, joins, make.photo(make.seconds(2, 3.5)))
            shot.flashes = [(rng.randint(8, shot.frames - 8), rng.choice(("white", "bright")))]
            continue
        extend(shots, joins, make.photo(make.seconds(1.5, 3)))
    return shots, joins


def theme_field_cuts(make: ShotMaker, target: int):
    """Cuts from a smooth gradient into a random field on a large picture, which the scan's
    reduction averages to an almost flat grey near the gradient's level: the step into the field
    is far smaller than the one into its dark evolution, and the cut is on the field."""
    shots, joins = [make.photo(make.seconds(1.5, 3))], []
    while length(shots, joins) < target:
        extend(shots, joins, make.synthetic(make.seconds(1.5, 2.5), ("gradients",)))
        field = Shot("field", make.seconds(1.2, 2), {"name": make.rng.choice(tuple(FIELDS))})
        extend(shots, joins, field, note="cut-on-flash")
        extend(shots, joins, make.photo(make.seconds(1.5, 3)))
    return shots, joins


def theme_reel(make: ShotMaker, target: int):
    """A picture reference: everything above in one reel, with a burned-in timecode and a
    watermark over every frame."""
    rng = make.rng
    shots, joins = [make.photo(make.seconds(2, 4))], []
    while length(shots, joins) < target:
        pick = rng.randrange(10)
        if pick == 0:
            for frames in rng.sample((2, 3, 5, 8), 3):
                extend(shots, joins, short_shot(make, frames, shots), note="short-shot")
            extend(shots, joins, make.photo(make.seconds(1.5, 3)), note="after-short-shot")
        elif pick == 1:
            dim = night_dim(make)
            extend(shots, joins, make.photo(make.seconds(1.5, 3))).night = dim
            extend(shots, joins, make.photo(make.seconds(1.5, 3)), note="dark-cut").night = dim
        elif pick == 2:
            extend(shots, joins, jitter(make, make.seconds(2, 3.5)))
        elif pick == 3:
            extend(shots, joins, whip_into_cut(make, make.seconds(1.5, 2.5)))
            extend(shots, joins, make.photo(make.seconds(1.5, 3)), note="after-whip")
        elif pick == 4:
            shot = extend(shots, joins, make.photo(make.seconds(2.5, 4)))
            shot.flashes = [(rng.randint(6, 12), f"lightning-{rng.randint(3, 7)}")]
            shot.night = 0.5
        elif pick == 5:
            shot = extend(shots, joins, make.photo(make.seconds(2, 3.5)))
            shot.flashes = [(rng.randint(8, shot.frames - 8), rng.choice(("white", "bright")))]
        elif pick == 6:
            frames = rng.randint(10, 20)
            shots[-1].frames = max(shots[-1].frames, frames + 10)
            shots[-1].matte = rng.choice(("letterbox", "pillarbox", None))
            extend(shots, joins, make.photo(frames + make.seconds(1.5, 3)),
                   Join(rng.choice(("dissolve", "jumpdissolve")), frames))
        elif pick == 7:
            extend(shots, joins, make.photo(make.seconds(1.5, 3))).matte = rng.choice(
                ("letterbox", "pillarbox"))
        else:
            extend(shots, joins, make.any(make.seconds(1.5, 4)))
    return shots, joins


THEMES = {
    "plain": theme_plain, "flashes": theme_flashes, "dissolves": theme_dissolves,
    "fades": theme_fades, "whips": theme_whips, "lowerthirds": theme_lower_thirds,
    "grain": theme_grain, "motion": theme_motion, "short": theme_short_shots,
    "slugs": theme_slugs, "reframes": theme_reframes, "montage": theme_montage,
    "mixed": theme_mixed,
    "capgrain": theme_heavy_grain, "grain60": theme_heavy_grain, "busy": theme_busy,
    "colour": theme_colour, "brief": theme_brief, "longgop": theme_long_gop,
    "cadence": theme_cadence,
    "quickcuts": theme_quick_cuts, "night": theme_night, "handheld": theme_handheld,
    "lightning": theme_lightning, "jumpdissolves": theme_jump_dissolves,
    "flashcuts": theme_flash_cuts, "reel": theme_reel, "fieldcuts": theme_field_cuts,
}
# Clip lengths in seconds; other themes make clips of 10 to 30 s.
THEME_SECONDS = {"brief": (1, 3), "cadence": (4, 30), "longgop": (20, 40), "reel": (30, 120)}

# (theme, profile, container, rate, seconds): every theme on several codecs and rates, so
# that a weakness shows as a pattern and not as one clip.
PLAN = [
    ("plain", x264_default, "mp4", "25", 24), ("plain", x264_fixed_gop(24), "mp4", "29.97", 14),
    ("plain", prores, "mov", "23.976", 12), ("plain", x264_default, "mpegts", "50", 16),
    ("flashes", x264_default, "mp4", "29.97", 24), ("flashes", x265_default, "mp4", "25", 14),
    ("flashes", mjpeg, "mov", "24", 12),
    ("dissolves", x264_default, "mp4", "23.976", 24),
    ("dissolves", x264_fixed_gop(12), "mp4", "25", 16), ("dissolves", prores, "mov", "29.97", 14),
    ("fades", x264_default, "mp4", "25", 24), ("fades", x264_fixed_gop(48), "mov", "59.94", 14),
    ("fades", x264_default, "mkv", "24", 18),
    ("whips", x264_default, "mp4", "24", 22), ("whips", x265_default, "mp4", "29.97", 14),
    ("whips", mjpeg, "mov", "50", 11),
    ("lowerthirds", x264_default, "mp4", "29.97", 22), ("lowerthirds", prores, "mov", "25", 14),
    ("lowerthirds", x264_fixed_gop(30), "mp4", "23.976", 16),
    ("grain", x264_default, "mp4", "23.976", 22), ("grain", x264_fixed_gop(24), "mp4", "50", 12),
    ("grain", x264_default, "mpegts", "29.97", 16),
    ("motion", x264_default, "mp4", "25", 22), ("motion", x265_default, "mp4", "59.94", 12),
    ("motion", x264_default, "mkv", "29.97", 16),
    ("short", x264_default, "mp4", "24", 20), ("short", x264_fixed_gop(24), "mp4", "29.97", 14),
    ("short", prores, "mov", "25", 12), ("short", x264_default, "mpegts", "59.94", 12),
    ("slugs", x264_default, "mp4", "29.97", 20), ("slugs", mjpeg, "mov", "23.976", 12),
    ("slugs", x264_fixed_gop(12), "mp4", "50", 12),
    ("reframes", x264_default, "mp4", "25", 22), ("reframes", x265_default, "mp4", "24", 14),
    ("reframes", prores, "mov", "29.97", 14),
    ("montage", x264_default, "mp4", "25", 28), ("montage", x264_default, "mp4", "29.97", 26),
    ("montage", x264_default, "mov", "23.976", 28), ("montage", x265_default, "mp4", "24", 24),
    ("montage", x264_default, "mkv", "50", 20),
    ("mixed", x264_default, "mp4", "23.976", 24), ("mixed", x264_default, "mov", "29.97", 24),
    ("mixed", x264_fixed_gop(36), "mp4", "25", 18), ("mixed", x265_default, "mp4", "50", 12),
    ("mixed", x264_default, "mkv", "59.94", 14), ("mixed", mjpeg, "mov", "25", 12),
    # Entries below may end in a dict: "size" (width, height) instead of 320 x 180, "seed" for
    # the shots instead of the clip's name (clips with one seed and rate hold the same pictures),
    # and the theme's own arguments.
    #
    # Grain under a rate cap with fixed GOPs, scene-cut detection off: the P-frames smear the
    # grain and each key frame brings the texture back. 200 kbit/s on 320 x 180 is, per pixel,
    # the 800 kbit/s of a 640 x 360 proxy; three clips are such proxies.
    ("capgrain", x264_capped(48, 200, 3), "mp4", "25", 16),
    ("capgrain", x264_capped(48, 200, 0), "mp4", "25", 14),
    ("capgrain", x264_capped(24, 200, 3), "mp4", "29.97", 14),
    ("capgrain", x264_capped(24, 200, 0), "mkv", "23.976", 14),
    ("capgrain", x264_capped(48, 800, 3), "mp4", "25", 14, {"size": (640, 360)}),
    ("capgrain", x264_capped(48, 800, 0), "mov", "29.97", 12, {"size": (640, 360)}),
    ("capgrain", x265_fixed_gop(48, 200), "mp4", "25", 14),
    ("capgrain", x265_fixed_gop(48, 800), "mp4", "23.976", 12, {"size": (640, 360)}),
    # Grain at 60 frames per second on files of key frames only.
    ("grain60", mjpeg, "mov", "59.94", 10, {"shot_seconds": (1, 2.5)}),
    ("grain60", prores, "mov", "60", 10, {"shot_seconds": (1, 2.5)}),
    ("grain60", mjpeg, "mkv", "60", 10, {"shot_seconds": (1, 2.5)}),
    ("busy", x264_default, "mp4", "25", 18), ("busy", x264_fixed_gop(12, 2), "mp4", "25", 14),
    ("busy", x264_fixed_gop(24), "mp4", "29.97", 14),
    ("busy", x264_fixed_gop(250), "mp4", "25", 16), ("busy", prores, "mov", "24", 12),
    ("colour", x264_default, "mp4", "25", 20), ("colour", x264_fixed_gop(24), "mp4", "29.97", 16),
    ("colour", x265_default, "mp4", "23.976", 16), ("colour", prores, "mov", "24", 14),
    ("colour", mjpeg, "mov", "25", 14),
    # Files of one to three seconds.
    ("brief", x264_default, "mp4", "25", 1, {"seed": "brief-1s", "cuts": (14,)}),
    ("brief", x264_fixed_gop(12), "mp4", "25", 1, {"seed": "brief-1s", "cuts": (14,)}),
    ("brief", prores, "mov", "25", 1, {"seed": "brief-1s", "cuts": (14,)}),
    ("brief", mjpeg, "mov", "25", 1, {"seed": "brief-1s", "cuts": (14,)}),
    ("brief", x264_default, "mp4", "10", 3, {"seed": "brief-3s", "cuts": (11, 21)}),
    ("brief", mjpeg, "mov", "10", 3, {"seed": "brief-3s", "cuts": (11, 21)}),
    ("brief", x264_default, "mp4", "29.97", 2, {"cuts": (27,)}),
    ("brief", x264_fixed_gop(24), "mp4", "25", 2, {"cuts": (19, 36)}),
    ("brief", prores, "mov", "24", 2, {"cuts": (30,)}),
    ("brief", x264_default, "mkv", "24", 2, {"cuts": (16, 33)}),
    ("brief", mjpeg, "mov", "50", 2, {"cuts": (38, 71)}),
    # Key frames 250 frames apart, whatever the pictures do.
    ("longgop", x264_fixed_gop(250), "mp4", "25", 32),
    ("longgop", x264_fixed_gop(250), "mkv", "29.97", 24),
    ("longgop", x264_fixed_gop(250), "mov", "23.976", 36),
    ("longgop", x265_fixed_gop(250), "mp4", "24", 28),
    # Cuts at 25, 50, 75 (and on, every 25 frames) with scene-cut detection on and 2 B-frames:
    # regular key frames at 0, 12, 24, 36, ... beside those the encoder puts at the cuts.
    ("cadence", x264_scenecut(12, 2), "mp4", "25", 4, {"seed": "cadence-4s"}),
    ("cadence", x264_scenecut(24, 2), "mp4", "25", 4, {"seed": "cadence-4s"}),
    ("cadence", x264_scenecut(250, 2), "mp4", "25", 4, {"seed": "cadence-4s"}),
    ("cadence", x264_scenecut(12, 2), "mp4", "25", 12, {"seed": "cadence-12s"}),
    ("cadence", x264_scenecut(24, 2), "mp4", "25", 12, {"seed": "cadence-12s"}),
    ("cadence", x264_scenecut(250, 2), "mp4", "25", 12, {"seed": "cadence-12s"}),
    # What picture references for sound hold, class by class, each on a codec that keeps key
    # frames at the cuts (the key frames are trusted) and on others that do not.
    ("quickcuts", x264_default, "mp4", "25", 16), ("quickcuts", x264_fixed_gop(24), "mp4", "24", 14),
    ("quickcuts", x265_default, "mp4", "29.97", 14), ("quickcuts", prores, "mov", "23.976", 12),
    ("quickcuts", x264_default, "mov", "23.976", 16),
    ("night", x264_default, "mp4", "23.976", 22), ("night", x264_fixed_gop(48), "mp4", "25", 18),
    ("night", x265_default, "mp4", "24", 18), ("night", prores, "mov", "29.97", 16),
    ("handheld", x264_default, "mp4", "25", 22), ("handheld", x264_fixed_gop(24), "mp4", "29.97", 16),
    ("handheld", x265_default, "mp4", "23.976", 16), ("handheld", mjpeg, "mov", "50", 12),
    ("lightning", x264_default, "mp4", "24", 22), ("lightning", x264_fixed_gop(24), "mp4", "25", 16),
    ("lightning", prores, "mov", "29.97", 14), ("lightning", x265_default, "mp4", "25", 16),
    ("jumpdissolves", x264_default, "mp4", "25", 24),
    ("jumpdissolves", x264_fixed_gop(12), "mp4", "29.97", 16),
    ("jumpdissolves", prores, "mov", "24", 14), ("jumpdissolves", x265_default, "mp4", "23.976", 16),
    ("flashcuts", x264_default, "mp4", "25", 22), ("flashcuts", x264_fixed_gop(24), "mp4", "24", 16),
    ("flashcuts", mjpeg, "mov", "29.97", 12), ("flashcuts", x265_default, "mp4", "25", 14),
    # One second of 30 frames with its cut at frame 14.
    ("brief", x264_default, "mp4", "29.97", 1, {"seed": "brief-30", "cuts": (14,)}),
    ("brief", x264_fixed_gop(12), "mp4", "30", 1, {"seed": "brief-30", "cuts": (14,)}),
    ("brief", prores, "mov", "29.97", 1, {"seed": "brief-30", "cuts": (14,)}),
    ("brief", mjpeg, "mov", "30", 1, {"seed": "brief-30", "cuts": (14,)}),
    # A reel of a picture reference with its timecode and watermark burned in: the encoder's own
    # key frames, a fixed GOP of 250, and a ProRes proxy of the same pictures.
    ("reel", x264_default, "mp4", "23.976", 60, {"seed": "reel", "burn_in": True}),
    ("reel", x264_fixed_gop(250), "mov", "23.976", 60, {"seed": "reel", "burn_in": True}),
    ("reel", prores, "mov", "23.976", 60, {"seed": "reel", "burn_in": True}),
    # Quick cuts in a file long enough for its key frames to be trusted.
    ("quickcuts", x264_default, "mp4", "29.97", 28),
    # Random fields as large as a 720p picture's, after smooth gradients.
    ("fieldcuts", x264_fixed_gop(24), "mp4", "30", 12, {"size": (1280, 720)}),
]


def build_clips() -> list[Clip]:
    clips = []
    for number, (theme, make_profile, container, rate_label, seconds, *extra) in enumerate(
            PLAN, 1):
        options = dict(extra[0]) if extra else {}
        width, height = options.pop("size", (WIDTH, HEIGHT))
        burn_in = options.pop("burn_in", False)
        profile = make_profile() if callable(make_profile) else make_profile
        rate = RATES[rate_label]
        fps = float(Fraction(rate))
        name = f"{number:02d}_{theme}_{profile.label}_{container}_{rate_label.replace('.', '')}"
        make = ShotMaker(random.Random(options.pop("seed", name)), fps)
        shots, joins = THEMES[theme](make, round(seconds * fps), **options)
        clips.append(Clip(name, theme, profile, container, rate, shots, joins, width, height,
                          burn_in))
    return clips


# ---------------------------------------------------------------------------------------------
# Making and checking


def make_still(name: str, still_dir: Path) -> None:
    _, graph = STILLS[name]
    path = still_dir / f"{name}.png"
    temporary = temporary_name(path)
    run([*FFMPEG, "-filter_complex", graph, "-frames:v", "1", "-f", "image2", "-c:v", "png",
         *BITEXACT, str(temporary)])
    os.replace(temporary, path)


def encode(clip: Clip, layout: Layout, still_dir: Path, output: Path) -> None:
    builder = GraphBuilder(clip, still_dir)
    graph = builder.build(layout)
    muxer = CONTAINERS[clip.container][0]
    # Passthrough: every frame of the graph is encoded once, none dropped or doubled.
    run([*FFMPEG, *builder.inputs, "-filter_complex", graph, "-map", "[v]", "-fps_mode",
         "passthrough", *clip.profile.args, *BITEXACT, "-f", muxer, str(output)])


def ffprobe_json(path: Path, *args: str) -> dict:
    return json.loads(run(["ffprobe", "-v", "error", "-of", "json", *args, str(path)]))


def grey_changes(path: Path, frame_count: int, fail) -> list[float]:
    """Mean absolute change of each frame from the one before, on 32 x 18 grey pictures."""
    width, height = 32, 18
    area = width * height
    raw = run([*FFMPEG, "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
               f"scale={width}:{height}:flags=area,format=gray", "-f", "rawvideo", "-"])
    if len(raw) != frame_count * area:
        fail(f"decodes to {len(raw) / area:g} grey frames, expected {frame_count}")
    pictures = [raw[i * area:(i + 1) * area] for i in range(frame_count)]
    return [0.0] + [sum(abs(a - b) for a, b in zip(pictures[i - 1], pictures[i])) / area
                    for i in range(1, frame_count)]


def chroma_changes(path: Path, frame_count: int, fail) -> list[float]:
    """Mean absolute change of U and V of each frame from the one before, on 32 x 18 pictures:
    what a cut between two pictures of one brightness changes."""
    width, height = 32, 18
    area = width * height
    raw = run([*FFMPEG, "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
               f"scale={width}:{height}:flags=area,format=yuv444p", "-f", "rawvideo", "-"])
    if len(raw) != frame_count * 3 * area:
        fail(f"decodes to {len(raw) / (3 * area):g} colour frames, expected {frame_count}")
    chroma = [raw[(3 * i + 1) * area:(3 * i + 3) * area] for i in range(frame_count)]
    return [0.0] + [sum(abs(a - b) for a, b in zip(chroma[i - 1], chroma[i])) / (2 * area)
                    for i in range(1, frame_count)]


def check_clip(clip: Clip, layout: Layout, path: Path) -> dict:
    """Checks the file against the layout; returns what corpus.json records beyond it."""

    def fail(message: str) -> None:
        raise CorpusError(f"{clip.file}: {message}")

    info = ffprobe_json(path, "-show_entries", "stream=codec_type,codec_name,width,height")
    videos = [s for s in info["streams"] if s["codec_type"] == "video"]
    if len(videos) != 1 or videos[0]["codec_name"] != clip.profile.codec:
        fail(f"expected one {clip.profile.codec} video stream, found {videos}")
    if (videos[0]["width"], videos[0]["height"]) != (clip.width, clip.height):
        fail(f"is {videos[0]['width']}x{videos[0]['height']}")

    probe = ffprobe_json(path, "-select_streams", "v:0", "-show_entries",
                         "packet=pts,flags:frame=pts_time,best_effort_timestamp_time",
                         "-show_packets", "-show_frames")
    items = probe.get("packets_and_frames", [])
    frames = [i for i in items if i.get("type") == "frame"]
    packets = [i for i in items if i.get("type") == "packet"]
    if len(frames) != layout.frame_count:
        fail(f"decodes to {len(frames)} frames, expected {layout.frame_count}")
    seconds = [float(f.get("pts_time", f.get("best_effort_timestamp_time"))) for f in frames]
    first = seconds[0]
    frame_s = float(tick(clip.rate))
    tolerance = 0.0015 if clip.container == "mkv" else 0.00005  # Matroska keeps milliseconds
    for index, s in enumerate(seconds):
        if abs(s - (first + index * frame_s)) > tolerance:
            fail(f"frame {index} is at {s} s, expected {first + index * frame_s:.6f} s")
    shown = sorted((p for p in packets if "D" not in p.get("flags", "")),
                   key=lambda p: int(p["pts"]))
    keys = [i for i, p in enumerate(shown) if "K" in p.get("flags", "")]

    changes = grey_changes(path, layout.frame_count, fail)
    excused = {f for _, first_frame, count in layout.distractors
               for f in range(first_frame, first_frame + count + 1)}
    cut_set = set(layout.cuts)
    # Cuts that keep the brightness are checked on the chroma instead of the luma.
    colour_cuts = sorted(f for kind, f in layout.hard_cases if kind == "colour-only")
    dark_cuts = {f for kind, f in layout.hard_cases if kind in ("dark-cut", "dark-reframe")}
    chroma = chroma_changes(path, layout.frame_count, fail) if colour_cuts else []
    busy_to_busy = {start for index, start in enumerate(layout.starts)
                    if index and start in cut_set and clip.shots[index].kind == "busy"
                    and clip.shots[index - 1].kind == "busy"}

    def window(values: list[float], cut: int, steady_only: bool) -> list[float]:
        return [values[f] for f in range(max(1, cut - 10), min(len(values), cut + 11))
                if f != cut and not (steady_only and (f in cut_set or f in excused))]

    for cut in layout.cuts:
        if cut in colour_cuts:
            steady = max(window(chroma, cut, True), default=0.0)
            if chroma[cut] < 6.0 or chroma[cut] < 2.0 * steady:
                fail(f"the colour-only cut at frame {cut} changes the chroma by "
                     f"{chroma[cut]:.1f}, against {steady:.1f} around it")
            if changes[cut] >= 3.0:
                fail(f"the colour-only cut at frame {cut} changes the luma by "
                     f"{changes[cut]:.1f}, as much as a cut that a luma check sees")
            continue
        # A cut must stand out from the frames around it that are neither cuts nor distractors;
        # a cut placed one frame off would leave the change next to it.
        steady = max(window(changes, cut, True), default=0.0)
        # Between two night pictures the whole change is small in code values; it must stand
        # out all the more from the frames around it.
        least, factor = (1.2, 3.0) if cut in dark_cuts else (3.0, 2.0)
        if changes[cut] < least or changes[cut] < factor * steady:
            fail(f"the cut at frame {cut} changes the picture by {changes[cut]:.1f}, against "
                 f"{steady:.1f} around it")
        if cut in busy_to_busy:
            # Every frame around it is a distractor; the cut must still outdo their changes.
            busy = statistics.median(window(changes, cut, False))
            if changes[cut] < 1.5 * busy:
                fail(f"the cut at frame {cut} between two busy shots changes the picture by "
                     f"{changes[cut]:.1f}, against {busy:.1f} inside them")
    checked = {"firstFrameSeconds": round(first, 6), "keyFrames": keys,
               "cutChanges": [round(changes[c], 1) for c in layout.cuts]}
    if colour_cuts:
        checked["colourCuts"] = [{"frame": c, "chromaChange": round(chroma[c], 1)}
                                 for c in colour_cuts]
    return checked


def check_plan(clips: list[Clip]) -> None:
    """Stops before any encoding when a clip of the plan is out of bounds."""
    errors = []
    for clip in clips:
        seconds = lay_out(clip).frame_count * tick(clip.rate)
        low, high = THEME_SECONDS.get(clip.theme, (10, 30))
        if not low <= seconds <= high:
            errors.append(f"{clip.file}: {float(seconds):.1f} s long, outside {low} to {high} s")
        if any(shot.frames < 1 for shot in clip.shots):
            errors.append(f"{clip.file}: a shot without frames")
    if not 30 <= len(clips) <= 150:
        errors.append(f"{len(clips)} clips in the plan, expected 30 to 150")
    if errors:
        raise CorpusError("\n".join(errors))


def make_clip(clip: Clip, out_dir: Path, still_dir: Path) -> dict:
    layout = lay_out(clip)
    path = out_dir / clip.file
    temporary = temporary_name(path)
    try:
        encode(clip, layout, still_dir, temporary)
        checked = check_clip(clip, layout, temporary)
        os.replace(temporary, path)
    finally:
        temporary.unlink(missing_ok=True)
    return {
        "name": clip.name,
        "file": clip.file,
        "theme": clip.theme,
        "codec": clip.profile.codec,
        "gop": clip.profile.gop,
        "container": clip.container,
        "rate": clip.rate,
        "width": clip.width,
        "height": clip.height,
        "frameCount": layout.frame_count,
        "cutFrames": layout.cuts,
        "distractors": [{"kind": k, "firstFrame": f, "frameCount": n}
                        for k, f, n in layout.distractors],
        "hardCases": [{"kind": k, "frame": f} for k, f in layout.hard_cases],
        "shots": [{"firstFrame": start, "frameCount": shot.frames, "picture": shot.describe()}
                  for start, shot in zip(layout.starts, clip.shots)],
        **checked,
    }


def stamp_text() -> str:
    digest = hashlib.sha256(Path(__file__).read_bytes())
    version = run(["ffmpeg", "-version"]).decode().splitlines()[0]
    digest.update(b"\0" + version.encode())
    return digest.hexdigest() + "\n"


def is_cached(out_dir: Path, stamp: str) -> bool:
    try:
        if (out_dir / STAMP_NAME).read_text() != stamp:
            return False
        corpus = json.loads((out_dir / CORPUS_NAME).read_text())
    except (OSError, ValueError):
        return False
    return all((out_dir / c["file"]).is_file() for c in corpus.get("clips", []))


def remove_partial_files(out_dir: Path) -> None:
    """Removes this run's partial files, and those an interrupted run left an hour ago or more."""
    own = f".{os.getpid()}.part"
    for partial in out_dir.rglob(".*.part"):
        try:
            if partial.name.endswith(own) or time.time() - partial.stat().st_mtime > 3600:
                partial.unlink()
        except OSError:
            pass


def remove_dropped_clips(out_dir: Path, clips: list[Clip]) -> None:
    """Removes the clips an earlier corpus listed that the plan no longer makes."""
    try:
        earlier = json.loads((out_dir / CORPUS_NAME).read_text()).get("clips", [])
    except (OSError, ValueError):
        return
    current = {clip.file for clip in clips}
    for entry in earlier:
        name = Path(str(entry.get("file", ""))).name
        if name and name not in current:
            (out_dir / name).unlink(missing_ok=True)


def generate(out_dir: Path, jobs: int) -> list[dict]:
    clips = build_clips()
    check_plan(clips)
    remove_dropped_clips(out_dir, clips)
    with tempfile.TemporaryDirectory(prefix=".stills-", dir=out_dir) as still_name:
        still_dir = Path(still_name)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for future in [pool.submit(make_still, name, still_dir) for name in STILLS]:
                future.result()
            # Longest first, so that no long clip starts last.
            order = sorted(clips, key=lambda c: -lay_out(c).frame_count)
            futures = {c.name: pool.submit(make_clip, c, out_dir, still_dir) for c in order}
            entries, errors = [], []
            for clip in clips:
                try:
                    entries.append(futures[clip.name].result())
                except CorpusError as error:
                    errors.append(str(error))
    if errors:
        raise CorpusError("\n\n".join(errors))
    return entries


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", type=Path, default=REPO / "build" / "accuracy-corpus",
                        help="directory for the corpus (default: build/accuracy-corpus)")
    parser.add_argument("--force", action="store_true", help="regenerate even when cached")
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="clips made at once")
    options = parser.parse_args()
    out_dir = options.out
    started = time.monotonic()
    try:
        out_dir.mkdir(parents=True, exist_ok=True)
        stamp = stamp_text()
        if not options.force and is_cached(out_dir, stamp):
            print(f"make_corpus: {out_dir} is up to date")
            return 0
        (out_dir / STAMP_NAME).unlink(missing_ok=True)
        remove_partial_files(out_dir)
        try:
            entries = generate(out_dir, max(1, options.jobs))
        finally:
            remove_partial_files(out_dir)
        corpus = {"version": 1, "width": WIDTH, "height": HEIGHT, "clips": entries}
        write_atomically(out_dir / CORPUS_NAME, json.dumps(corpus, indent=1) + "\n")
        write_atomically(out_dir / STAMP_NAME, stamp)
    except (CorpusError, OSError) as error:
        print(f"make_corpus: {error}", file=sys.stderr)
        return 1
    cuts = sum(len(e["cutFrames"]) for e in entries)
    distractors = sum(len(e["distractors"]) for e in entries)
    print(f"make_corpus: wrote {len(entries)} clips ({cuts} cuts, {distractors} distractors) "
          f"to {out_dir} in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
