#!/usr/bin/env python3
"""Scores `tallvex-cli scan --json` against the accuracy corpus.

    score.py CLI [--corpus DIR] [-j N] [--json FILE] [--compare OTHER_CLI] [--only TEXT ...]
             [--theme NAME ...]

Scans every clip of the corpus (made by make_corpus.py) and matches the markers to the known
cuts, one to one and nearest first, with a tolerance of 0 frames and of 1 frame. Prints
precision, recall and F1 per clip, in total, per scan mode, per codec, per theme and per theme
and scan mode, with the false markers of each group inside and outside distractors; the false
markers that land inside each kind of distractor; every miss and false marker with what the clip
holds there; and the wall time of each scan. --json writes every figure as JSON. --compare runs
a second CLI over the same clips and prints the two sets of totals side by side.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import json
import os
import statistics
import subprocess
import sys
import time
from fractions import Fraction
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TOLERANCES = (0, 1)
# Below this confidence a marker is worth a look.
LOOK_BELOW = 0.5


# ---------------------------------------------------------------------------------------------
# Scanning


@dataclasses.dataclass
class Scan:
    mode: str  # "trustedKeyframes", "noKeyframes" or "error"
    markers: list[int]
    seconds: float
    error: str | None = None
    # Each marker's confidence, by frame (none where the scan gave none).
    confidences: dict[int, float | None] = dataclasses.field(default_factory=dict)


def scan(cli: str, path: Path, timeout_s: float) -> Scan:
    started = time.monotonic()
    try:
        done = subprocess.run([cli, "scan", str(path), "--json"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout_s)
    except subprocess.TimeoutExpired:
        return Scan("error", [], time.monotonic() - started, f"no result within {timeout_s} s")
    except OSError as error:
        return Scan("error", [], time.monotonic() - started, str(error))
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        return Scan("error", [], elapsed,
                    done.stderr.strip() or f"exit status {done.returncode}")
    try:
        out = json.loads(done.stdout)
        markers = sorted(int(m["frameIndex"]) for m in out["markers"])
        confidences = {int(m["frameIndex"]): m.get("confidence") for m in out["markers"]}
        return Scan(str(out["mode"]), markers, elapsed, None, confidences)
    except (ValueError, KeyError, TypeError) as error:
        return Scan("error", [], elapsed, f"unreadable output ({error}): {done.stdout[:200]!r}")


def scan_all(cli: str, corpus_dir: Path, clips: list[dict], jobs: int,
             timeout_s: float) -> dict[str, Scan]:
    results: dict[str, Scan] = {}
    shown = sys.stderr.isatty()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(scan, cli, corpus_dir / c["file"], timeout_s): c["name"]
                   for c in clips}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            results[futures[future]] = future.result()
            if shown:
                print(f"\rscanned {done}/{len(clips)}", end="", file=sys.stderr, flush=True)
    if shown:
        print("\r" + " " * 30 + "\r", end="", file=sys.stderr)
    return results


# ---------------------------------------------------------------------------------------------
# Scoring


def match(cuts: list[int], markers: list[int], tolerance: int) -> list[tuple[int, int]]:
    """Greedy one-to-one matching, nearest pairs first: each cut takes at most one marker."""
    pairs = sorted((abs(m - c), c, m) for c in cuts for m in markers if abs(m - c) <= tolerance)
    used_cuts, used_markers, matched = set(), set(), []
    for _, cut, marker in pairs:
        if cut not in used_cuts and marker not in used_markers:
            used_cuts.add(cut)
            used_markers.add(marker)
            matched.append((cut, marker))
    return sorted(matched)


@dataclasses.dataclass
class Counts:
    cuts: int = 0
    markers: int = 0
    matched: int = 0

    def add(self, other: "Counts") -> None:
        self.cuts += other.cuts
        self.markers += other.markers
        self.matched += other.matched

    def figures(self) -> dict:
        # No markers: nothing was wrong, precision 1; no cuts: nothing to miss, recall 1.
        p = self.matched / self.markers if self.markers else 1.0
        r = self.matched / self.cuts if self.cuts else 1.0
        f1 = 2 * p * r / (p + r) if p + r else 0.0
        return {"cuts": self.cuts, "markers": self.markers, "matched": self.matched,
                "falseMarkers": self.markers - self.matched, "misses": self.cuts - self.matched,
                "precision": p, "recall": r, "f1": f1}


def timeline_offset(clip: dict) -> int:
    """Frames before the clip's first frame on the file's timeline.

    Transport streams are put on a timeline that starts at their first frame; other files keep
    the time of their first frame (0 for every clip the corpus makes now).
    """
    if clip["container"] == "mpegts":
        return 0
    return round(clip.get("firstFrameSeconds", 0.0) * Fraction(clip["rate"]))


def what_is_at(clip: dict, frame: int) -> str:
    """The shot or shots a frame of the clip belongs to, for the diagnosis."""
    for shot in clip["shots"]:
        start = shot["firstFrame"]
        if start <= frame < start + shot["frameCount"]:
            return f"{shot['picture']} (frames {start}-{start + shot['frameCount'] - 1})"
    return "outside every shot"


def score_clip(clip: dict, result: Scan) -> dict:
    offset = timeline_offset(clip)
    cuts = [c + offset for c in clip["cutFrames"]]
    markers = result.markers
    figures, matched_at = {}, {}
    for tolerance in TOLERANCES:
        pairs = match(cuts, markers, tolerance)
        matched_at[tolerance] = pairs
        figures[f"tol{tolerance}"] = Counts(len(cuts), len(markers), len(pairs))
    loose = matched_at[max(TOLERANCES)]
    matched_cuts = {c for c, _ in loose}
    matched_markers = {m for _, m in loose}
    exact = {c for c, _ in matched_at[0]}

    distractors = [(d["kind"], d["firstFrame"] + offset, d["frameCount"])
                   for d in clip["distractors"]]
    hard = {h["frame"] + offset: h["kind"] for h in clip.get("hardCases", [])}
    hits = {kind: 0 for kind, _, _ in distractors}
    false_markers = []
    for marker in markers:
        if marker in matched_markers:
            continue
        # Inside a distractor: within its frames or on the frame after its last one.
        inside = sorted({kind for kind, first, count in distractors
                         if first <= marker <= first + count})
        for kind in inside:
            hits[kind] += 1
        nearest = min(cuts, key=lambda c: abs(c - marker), default=None)
        false_markers.append({"frame": marker, "distractors": inside, "nearestCut": nearest,
                              "at": what_is_at(clip, marker - offset)})
    misses = []
    for cut in cuts:
        if cut in matched_cuts:
            continue
        nearest = min(markers, key=lambda m: abs(m - cut), default=None)
        misses.append({"frame": cut, "hardCase": hard.get(cut), "nearestMarker": nearest,
                       "into": what_is_at(clip, cut - offset),
                       "from": what_is_at(clip, cut - offset - 1),
                       "keyFrame": (cut - offset) in set(clip.get("keyFrames", []))})
    off_by_one = [{"cut": c, "marker": m} for c, m in loose if c not in exact]
    off_markers = {o["marker"] for o in off_by_one}
    exact_markers = {m for _, m in matched_at[0]}

    def verdict(marker: int) -> str:
        return ("true" if marker in exact_markers else "off" if marker in off_markers
                else "false")
    confidences = [{"frame": m, "confidence": result.confidences.get(m), "verdict": verdict(m)}
                   for m in markers]
    return {
        "name": clip["name"], "theme": clip.get("theme"), "codec": codec_group(clip),
        "container": clip["container"], "rate": clip["rate"], "mode": result.mode,
        "error": result.error, "scanSeconds": round(result.seconds, 3), "markers": markers,
        "cutFrames": cuts,
        **{key: counts.figures() for key, counts in figures.items()},
        "distractorHits": hits, "falseMarkers": false_markers, "misses": misses,
        "offByOne": off_by_one, "confidences": confidences,
        "cutsWithoutKeyFrame": sum(1 for c in clip["cutFrames"]
                                   if c not in set(clip.get("keyFrames", []))),
    }


def codec_group(clip: dict) -> str:
    """The codec and where its key frames go: "h264 scenecut", "h264 fixed", "prores intra"."""
    return f"{clip['codec']} {clip.get('gop', '').split('-')[0]}".strip()


def aggregate(scored: list[dict], key) -> dict:
    groups: dict[str, dict[str, Counts]] = {}
    for clip in scored:
        name = key(clip)
        group = groups.setdefault(name, {f"tol{t}": Counts() for t in TOLERANCES})
        for t in TOLERANCES:
            group[f"tol{t}"].add(Counts(clip[f"tol{t}"]["cuts"], clip[f"tol{t}"]["markers"],
                                        clip[f"tol{t}"]["matched"]))
    out = {}
    for name in sorted(groups):
        members = [clip for clip in scored if key(clip) == name]
        out[name] = {k: c.figures() for k, c in groups[name].items()}
        out[name]["clips"] = len(members)
        # False markers (at one frame) inside a distractor and outside every distractor.
        out[name]["falseInDistractors"] = sum(1 for clip in members
                                              for f in clip["falseMarkers"] if f["distractors"])
        out[name]["falseOutsideDistractors"] = sum(
            1 for clip in members for f in clip["falseMarkers"] if not f["distractors"])
    return out


SHORT_MODES = {"trustedKeyframes": "trusted", "noKeyframes": "decode"}
VERDICTS = ("true", "off", "false")  # on the cut's frame, one frame off, no cut at one frame
CONFIDENCE_BINS = 10


def confidence_summary(scored: list[dict], look_below: float) -> dict:
    """How the markers' confidences fall, for the markers on their cut's frame, those one frame
    off and the false ones: counts in ten bins from 0 to 1, and how many of each lie below the
    confidence under which a marker is worth a look."""
    values = {v: [] for v in VERDICTS}
    missing = 0
    for clip in scored:
        for c in clip["confidences"]:
            if c["confidence"] is None:
                missing += 1
            else:
                values[c["verdict"]].append(float(c["confidence"]))
    bins = {v: [0] * CONFIDENCE_BINS for v in VERDICTS}
    for v, xs in values.items():
        for x in xs:
            bins[v][min(CONFIDENCE_BINS - 1, max(0, int(x * CONFIDENCE_BINS)))] += 1
    quantiles = {}
    for v, xs in values.items():
        xs = sorted(xs)
        quantiles[v] = ({q: round(xs[min(len(xs) - 1, int(q * len(xs)))], 3)
                         for q in (0.01, 0.05, 0.25, 0.5)} if xs else {})
    below = {v: sum(1 for x in xs if x < look_below) for v, xs in values.items()}
    return {"lookBelow": look_below, "bins": bins, "quantiles": quantiles,
            "counts": {v: len(xs) for v, xs in values.items()}, "below": below,
            "withoutConfidence": missing}


def summarise(cli: str, corpus: dict, results: dict[str, Scan], look_below: float) -> dict:
    scored = [score_clip(clip, results[clip["name"]]) for clip in corpus["clips"]]
    kinds: dict[str, dict] = {}
    for clip, score in zip(corpus["clips"], scored):
        for d in clip["distractors"]:
            kinds.setdefault(d["kind"], {"count": 0, "falseMarkers": 0, "clipsHit": 0})
            kinds[d["kind"]]["count"] += 1
        for kind, n in score["distractorHits"].items():
            kinds[kind]["falseMarkers"] += n
            kinds[kind]["clipsHit"] += 1 if n else 0
    hard: dict[str, dict] = {}
    for clip, score in zip(corpus["clips"], scored):
        missed = {m["frame"] for m in score["misses"]}
        offset = timeline_offset(clip)
        for case in clip.get("hardCases", []):
            entry = hard.setdefault(case["kind"], {"cuts": 0, "found": 0})
            entry["cuts"] += 1
            entry["found"] += 0 if case["frame"] + offset in missed else 1
    outside = sum(1 for s in scored for f in s["falseMarkers"] if not f["distractors"])
    times = [s["scanSeconds"] for s in scored]
    return {
        "cli": cli,
        "total": aggregate(scored, lambda s: "all")["all"],
        "byMode": aggregate(scored, lambda s: s["mode"]),
        "byCodec": aggregate(scored, lambda s: s["codec"]),
        "byContainer": aggregate(scored, lambda s: s["container"]),
        "byTheme": aggregate(scored, lambda s: s["theme"] or "-"),
        "byThemeAndMode": aggregate(
            scored, lambda s: f"{s['theme'] or '-'} {SHORT_MODES.get(s['mode'], s['mode'])}"),
        "distractors": dict(sorted(kinds.items())),
        "falseMarkersOutsideDistractors": outside,
        "hardCases": dict(sorted(hard.items())),
        "scanSeconds": {"total": round(sum(times), 3), "median": round(statistics.median(times), 3),
                        "max": round(max(times), 3)},
        "errors": [{"name": s["name"], "error": s["error"]} for s in scored if s["error"]],
        "confidence": confidence_summary(scored, look_below),
        "clips": scored,
    }


# ---------------------------------------------------------------------------------------------
# Output


def pct(value: float) -> str:
    return f"{100 * value:5.1f}"


def figures_row(group: dict) -> str:
    a, b = group["tol0"], group["tol1"]
    return (f"{a['cuts']:5d} {a['markers']:5d}  {pct(a['precision'])} {pct(a['recall'])} "
            f"{pct(a['f1'])}  {pct(b['precision'])} {pct(b['recall'])} {pct(b['f1'])}")


FIGURES_HEAD = " cuts  mrks     P0    R0   F10     P1    R1   F11"


def print_groups(title: str, groups: dict, width: int = 20) -> None:
    """One row per group; `fdst` and `fout` count its false markers inside distractors and
    outside every distractor."""
    print(f"{title:<{width}} clips {FIGURES_HEAD}  fdst  fout")
    for name, group in groups.items():
        print(f"{name:<{width}} {group['clips']:5d} {figures_row(group)}  "
              f"{group['falseInDistractors']:4d}  {group['falseOutsideDistractors']:4d}")
    print()


def print_report(summary: dict) -> None:
    clips = summary["clips"]
    width = max(len(c["name"]) for c in clips)
    print(f"Accuracy of {summary['cli']} on {len(clips)} clips "
          f"(P/R/F1 in %, at 0 frames and at +-1 frame)\n")
    print(f"{'clip':<{width}} {'mode':<8} {FIGURES_HEAD}  dstr  time s")
    for c in clips:
        mode = SHORT_MODES.get(c["mode"], c["mode"])
        hits = sum(c["distractorHits"].values())
        row = figures_row({"tol0": c["tol0"], "tol1": c["tol1"]})
        print(f"{c['name']:<{width}} {mode:<8} {row}  {hits:4d}  {c['scanSeconds']:6.2f}")
    print()
    print_groups("total", {"all": summary["total"]})
    print_groups("scan mode", summary["byMode"])
    print_groups("codec", summary["byCodec"])
    print_groups("container", summary["byContainer"])
    print_groups("theme", summary["byTheme"])
    print_groups("theme and scan mode", summary["byThemeAndMode"], width=22)
    print("false markers inside distractors (within its frames or on the frame after)")
    print(f"{'kind':<14} {'count':>5} {'markers':>8} {'hit':>5}")
    for kind, d in summary["distractors"].items():
        print(f"{kind:<14} {d['count']:5d} {d['falseMarkers']:8d} {d['clipsHit']:5d}")
    print(f"{'(none)':<14} {'':5} {summary['falseMarkersOutsideDistractors']:8d}")
    print("\ncuts of the hard cases found (at +-1 frame)")
    for kind, h in summary["hardCases"].items():
        print(f"{kind:<20} {h['found']:4d} of {h['cuts']:4d}")
    t = summary["scanSeconds"]
    print(f"\nscan wall time: {t['total']:.1f} s in all, median {t['median']:.2f} s, "
          f"max {t['max']:.2f} s\n")
    print_confidence(summary["confidence"])
    print_findings(clips, summary["confidence"]["lookBelow"])
    for e in summary["errors"]:
        print(f"ERROR {e['name']}: {e['error']}")


def print_confidence(c: dict) -> None:
    print("marker confidence: markers on the cut's frame (true), one frame off (off), and at no "
          "cut (false), by tenths")
    print(f"{'confidence':<12}" + "".join(f"{v:>7}" for v in VERDICTS))
    for i in range(CONFIDENCE_BINS):
        print(f"{i / CONFIDENCE_BINS:.1f} - {(i + 1) / CONFIDENCE_BINS:.1f}   " +
              "".join(f"{c['bins'][v][i]:7d}" for v in VERDICTS))
    print(f"{'all':<12}" + "".join(f"{c['counts'][v]:7d}" for v in VERDICTS))
    print(f"{'below ' + format(c['lookBelow'], '.2f'):<12}" +
          "".join(f"{c['below'][v]:7d}" for v in VERDICTS))
    for v in VERDICTS:
        q = c["quantiles"][v]
        if q:
            print(f"  {v}: " + ", ".join(f"{int(k * 100)}% below {x:.3f}" for k, x in q.items()))
    if c["withoutConfidence"]:
        print(f"  {c['withoutConfidence']} markers without a confidence")
    print()


def print_findings(clips: list[dict], look_below: float) -> None:
    """Every miss, false marker and one-frame-off marker, with what the clip holds there, and
    the markers of cuts whose confidence is below `look_below`."""
    any_found = False
    for c in clips:
        low = [x for x in c["confidences"] if x["verdict"] == "true" and x["confidence"] is not None
               and x["confidence"] < look_below]
        if not (c["misses"] or c["falseMarkers"] or c["offByOne"] or low):
            continue
        if not any_found:
            print("misses and false markers (frames on the file's timeline)")
            any_found = True
        print(f"{c['name']} [{c['mode']}]")
        for m in c["misses"]:
            note = f", {m['hardCase']}" if m["hardCase"] else ""
            key = "key frame" if m["keyFrame"] else "no key frame"
            print(f"  miss   {m['frame']:5d} ({key}{note}; nearest marker {m['nearestMarker']})"
                  f"  {m['from']} -> {m['into']}")
        for f in c["falseMarkers"]:
            inside = ", ".join(f["distractors"]) or "no distractor"
            print(f"  false  {f['frame']:5d} ({inside}; nearest cut {f['nearestCut']})"
                  f"  in {f['at']}")
        for o in c["offByOne"]:
            print(f"  off-1  {o['marker']:5d} for the cut at {o['cut']}")
        for x in low:
            print(f"  unsure {x['frame']:5d} (a cut, confidence {x['confidence']:.3f})")
    if any_found:
        print()


def print_comparison(a: dict, b: dict) -> None:
    print(f"A: {a['cli']}\nB: {b['cli']}\n")

    def line(label: str, ga: dict | None, gb: dict | None) -> None:
        def cell(g):
            if g is None:
                return " " * 41
            x, y = g["tol0"], g["tol1"]
            return (f"{x['markers']:4d} {pct(x['precision'])} {pct(x['recall'])} {pct(x['f1'])} "
                    f"{pct(y['precision'])} {pct(y['recall'])} {pct(y['f1'])}")
        print(f"{label:<28} {cell(ga)} | {cell(gb)}")

    head = "mrks    P0    R0   F10    P1    R1   F11"
    print(f"{'':<28} {head:>41} | {head:>41}")
    line("total", a["total"], b["total"])
    for title, key in (("mode", "byMode"), ("codec", "byCodec"), ("theme", "byTheme"),
                       ("theme", "byThemeAndMode")):
        for name in sorted(set(a[key]) | set(b[key])):
            line(f"{title} {name}", a[key].get(name), b[key].get(name))
    print("\nfalse markers inside distractors   A      B")
    for kind in sorted(set(a["distractors"]) | set(b["distractors"])):
        print(f"  {kind:<30} {a['distractors'].get(kind, {}).get('falseMarkers', 0):4d}   "
              f"{b['distractors'].get(kind, {}).get('falseMarkers', 0):4d}")
    print(f"  {'(none)':<30} {a['falseMarkersOutsideDistractors']:4d}   "
          f"{b['falseMarkersOutsideDistractors']:4d}")
    print("\nhard-case cuts found               A      B")
    for kind in sorted(set(a["hardCases"]) | set(b["hardCases"])):
        ca, cb = a["hardCases"].get(kind, {}), b["hardCases"].get(kind, {})
        print(f"  {kind:<30} {ca.get('found', 0):4d}   {cb.get('found', 0):4d}   "
              f"of {max(ca.get('cuts', 0), cb.get('cuts', 0))}")
    print("\nmarkers below the confidence       A      B")
    for v in VERDICTS:
        ca, cb = a["confidence"], b["confidence"]
        print(f"  {v + ' markers below ' + format(ca['lookBelow'], '.2f'):<30} "
              f"{ca['below'][v]:4d}   {cb['below'][v]:4d}   of {ca['counts'][v]} and "
              f"{cb['counts'][v]}")
    print(f"\nscan wall time      A {a['scanSeconds']['total']:.1f} s   "
          f"B {b['scanSeconds']['total']:.1f} s")
    for label, run in (("A", a), ("B", b)):
        if run["errors"]:
            first = run["errors"][0]
            print(f"{label}: {len(run['errors'])} scans failed, the first ({first['name']}): "
                  f"{first['error'].splitlines()[0]}")
    changed = [(x, y) for x, y in zip(a["clips"], b["clips"])
               if x["markers"] != y["markers"] or x["mode"] != y["mode"]]
    if changed:
        print("\nclips whose markers differ (F1 at +-1, A -> B)")
        for x, y in changed:
            print(f"  {x['name']:<40} {pct(x['tol1']['f1'])} -> {pct(y['tol1']['f1'])}"
                  + (f"  mode {x['mode']} -> {y['mode']}" if x["mode"] != y["mode"] else ""))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="the tallvex-cli executable to score")
    parser.add_argument("--corpus", type=Path, default=REPO / "build" / "accuracy-corpus",
                        help="the corpus directory (default: build/accuracy-corpus)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="scans at once (default 2)")
    parser.add_argument("--json", type=Path, help="write every figure to this JSON file")
    parser.add_argument("--compare", metavar="OTHER_CLI",
                        help="also score this CLI and print both totals side by side")
    parser.add_argument("--only", nargs="+", metavar="TEXT",
                        help="score only the clips whose names hold one of these texts")
    parser.add_argument("--theme", nargs="+", metavar="NAME",
                        help="score only the clips of these themes")
    parser.add_argument("--timeout", type=float, default=600, help="seconds per scan")
    parser.add_argument("--look-below", type=float, default=LOOK_BELOW, metavar="CONFIDENCE",
                        help="count the markers below this confidence, which are worth a look "
                             f"(default {LOOK_BELOW})")
    options = parser.parse_args()

    try:
        corpus = json.loads((options.corpus / "corpus.json").read_text())
    except (OSError, ValueError) as error:
        print(f"score: cannot read the corpus ({error}); run make_corpus.py first",
              file=sys.stderr)
        return 1
    if options.only:
        corpus["clips"] = [c for c in corpus["clips"] if any(t in c["name"] for t in options.only)]
    if options.theme:
        known = {c.get("theme") for c in corpus["clips"]}
        unknown = sorted(set(options.theme) - known)
        if unknown:
            print(f"score: no clips of the theme {', '.join(unknown)} to score; there are "
                  f"{', '.join(sorted(t for t in known if t)) or 'none'}", file=sys.stderr)
            return 1
        corpus["clips"] = [c for c in corpus["clips"] if c.get("theme") in options.theme]
    if not corpus["clips"]:
        print("score: no clips to score", file=sys.stderr)
        return 1
    clis = [options.cli] + ([options.compare] if options.compare else [])
    for cli in clis:
        if not os.access(cli, os.X_OK):
            print(f"score: {cli} is not an executable", file=sys.stderr)
            return 1
    jobs = max(1, options.jobs)
    summaries = [summarise(cli, corpus, scan_all(cli, options.corpus, corpus["clips"], jobs,
                                                 options.timeout), options.look_below)
                 for cli in clis]
    if options.compare:
        print_comparison(*summaries)
    else:
        print_report(summaries[0])
    if options.json:
        data = summaries[0] if len(summaries) == 1 else {"runs": summaries}
        temporary = options.json.with_name(f".{options.json.name}.{os.getpid()}.part")
        temporary.write_text(json.dumps(data, indent=1) + "\n")
        os.replace(temporary, options.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
