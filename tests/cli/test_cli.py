#!/usr/bin/env python3
"""Drives tallvex-cli as a script would and reads the MIDI files it writes with mido, an
independent Standard MIDI File reader, to check that every marker lands at the right time."""

import base64
import csv
import hashlib
import io
import json
import os
import pty
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from fractions import Fraction
from html.parser import HTMLParser

import mido

CLI = None  # set from the command line
FIXTURES = None  # the generated media fixtures
VERSION = None  # the project's version

HALF_TICK = 1 / 38400  # ticks are 1/19200 s, and every position is rounded to the nearest one

EXACT_RATES = {
    "23.976": Fraction(24000, 1001),
    "24": Fraction(24),
    "25": Fraction(25),
    "29.97": Fraction(30000, 1001),
    "30000/1001": Fraction(30000, 1001),
    "30": Fraction(30),
    "50": Fraction(50),
    "59.94": Fraction(60000, 1001),
    "60": Fraction(60),
}


def run(*args, text=True, **kwargs):
    return subprocess.run([CLI, *args], capture_output=True, text=text, stdin=subprocess.DEVNULL,
                          **kwargs)


def read_events(source):
    """(seconds, type, text) of every meta event, plus the tempo, from mido's own parse of a path
    or of the bytes of a file."""
    if isinstance(source, bytes):
        mid = mido.MidiFile(file=io.BytesIO(source))
    else:
        mid = mido.MidiFile(source)
    events, tempos, now = [], [], 0.0
    for msg in mid:  # mido turns ticks into seconds with the file's tempo map
        now += msg.time
        if msg.type == "set_tempo":
            tempos.append(msg.tempo)
        elif msg.type == "track_name":
            events.append((now, msg.type, msg.name))
        elif msg.type in ("marker", "text"):
            events.append((now, msg.type, msg.text))
    return mid, tempos, events


def timecode_label(frames, base, drop_frame):
    """The SMPTE label of a frame count, counted independently of the program."""
    if drop_frame:
        drop = base // 15  # 2 labels a minute at 30, 4 at 60
        ten_minutes = base * 600 - drop * 9
        tens, rest = divmod(frames, ten_minutes)
        frames += drop * 9 * tens + (drop * ((rest - drop) // (base * 60 - drop)) if rest > drop
                                     else 0)
    seconds, label = divmod(frames, base)
    return (f"{seconds // 3600:02}:{seconds // 60 % 60:02}:{seconds % 60:02}"
            f"{';' if drop_frame else ':'}{label:02}")


def timecode_frames(label, base, drop_frame):
    """The frame count of an SMPTE label, counted independently of the program."""
    hours, minutes, seconds, frames = map(int, re.split("[:;]", label))
    count = ((hours * 60 + minutes) * 60 + seconds) * base + frames
    if drop_frame:
        total_minutes = hours * 60 + minutes
        count -= base // 15 * (total_minutes - total_minutes // 10)
    return count


def read_edl(text):
    """(record timecode in, out, colour, name, duration) of each event of a marker EDL, and its
    FCM line."""
    lines = text.split("\n")
    fcm = next(line for line in lines if line.startswith("FCM: "))
    events = []
    for i, line in enumerate(lines):
        event = re.fullmatch(r"(\d{3,}) +(\S+) +V +C +(\S+) (\S+) (\S+) (\S+)", line)
        if event:
            note = re.fullmatch(r" \|C:(\w+) \|M:(.*) \|D:(\d+)", lines[i + 1])
            events.append((event[5], event[6], note[1], note[2], int(note[3])))
    return fcm, events


def read_marker_list(text):
    """(name, timecode, track, colour, comment, duration) of each line of a marker list."""
    return [tuple(line.split("\t")) for line in text.splitlines()]


class SheetReader(HTMLParser):
    """The id, the doubtful mark and the inline pictures (kind, bytes) of every cut entry of a
    contact sheet."""

    def __init__(self):
        super().__init__()
        self.cuts = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section" and "cut" in attrs.get("class", "").split():
            self.cuts.append((attrs["id"], "doubtful" in attrs["class"], []))
        elif tag == "img" and self.cuts:
            kind, data = attrs["src"].split(",", 1)
            self.cuts[-1][2].append((kind, base64.b64decode(data, validate=True)))


def gray_frames(args, width, height, stdin=None):
    """The 8-bit luma pictures ffmpeg decodes, one bytes object each."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin" if stdin is None else "-y", *args,
                        "-f", "rawvideo", "-pix_fmt", "gray", "-"], input=stdin,
                       capture_output=True, check=True)
    size = width * height
    return [r.stdout[i:i + size] for i in range(0, len(r.stdout), size)]


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a[::3], b[::3])) / len(a[::3])


# The rates, counting, starts and cuts every marker format is checked on: fps, flags, Session
# Start, Video Start, Session Start in frames, Video Start in session frames, marker frames.
NAMING_CASES = [
    ("25", [], "00000000", "00001000", 0, 250, [25, 50]),
    ("29.97", [], "01000000", "01000000", 107892, 0, [1, 1800, 17982]),
    ("23.976", [], "00595900", "01000000", 86376, 24, [24, 48, 1001]),
    # The picture starts a second before Session Start: the first cut is left out.
    ("25", [], "01000000", "00595900", 90000, -25, [10, 30, 100]),
]


def manifest():
    with open(os.path.join(FIXTURES, "manifest.json")) as f:
        data = json.load(f)
    entries = data["fixtures"] if isinstance(data, dict) else data
    return {e["name"]: e for e in entries}


def fixture_path(fixtures, name):
    return os.path.join(FIXTURES, fixtures[name]["file"])


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def usage_line(result):
    """The first line of a usage error, after the program's name."""
    lines = result.stderr.splitlines()
    return lines[0].removeprefix("tallvex-cli: ") if lines else ""


class MidiCommand(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def out(self, name="out.mid"):
        return os.path.join(self.dir.name, name)

    def write(self, fps, session, video, frames, *flags):
        path = self.out()
        r = run("midi", "--fps", fps, *flags, "--session-start", session, "--video-start",
                video, "--frames", frames, "-o", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "")
        return path

    def test_reference_file_is_byte_exact(self):
        expected = bytes.fromhex(
            "4D546864 00000006 0001 0001 4B00 4D54726B 0000003D 00FF51030F4240 00FF030F"
        ) + b"Tallvex Markers" + bytes.fromhex("8BDC00FF060B") + b"VIDEO START" + bytes.fromhex(
            "819600FF060120 819600FF060120 00FF2F00")
        # Timecodes as digits, padded digits or a label, the rate as a decimal or a fraction.
        for fps, session, video in (("25", "00000000", "00001000"), ("25/1", "0", "1000"),
                                    ("25.00", "00:00:00:00", "00:00:10:00")):
            with self.subTest(fps=fps, session=session, video=video):
                path = self.write(fps, session, video, "25,50")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), expected)
        # "-o -" writes the same bytes to standard output, and nothing else; the summary goes to
        # stderr.
        r = run("midi", "--fps", "25", "--session-start", "0", "--video-start", "00001000",
                "--frames", "25,50", "-o", "-", text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, expected)
        self.assertEqual(r.stderr, b"Wrote 2 markers to standard output at 25 fps non-drop-frame, "
                                   b"Session Start 00:00:00:00, Video Start 00:00:10:00.\n")

    def test_markers_land_at_their_times(self):
        cases = [
            # fps, flags, session, video, Video Start in session frames, marker frames
            ("25", [], "00000000", "00001000", 250, [25, 50]),
            ("29.97", [], "00000000", "01000000", 107892, [1, 2, 3, 4, 100, 1799, 54000]),
            ("29.97", ["--ndf"], "00000000", "01000000", 108000, [1, 17982]),
            ("23.976", [], "00595900", "01000000", 24, [24, 48, 1001, 86400]),
            ("59.94", [], "00000000", "00100000", 35964, [3, 7, 59940]),
            ("59.94", ["--ndf"], "00000000", "00100000", 36000, [3, 7]),
            ("24", [], "00000000", "00000000", 0, [24, 12, 36]),
            ("30000/1001", ["--df"], "00000000", "00:10:00;00", 17982, [30]),
            # Video Start first: VIDEO START at 0, the markers at their session times
            ("50", [], "01000000", "00000000", -180000, [5, 180000, 180050]),
            ("60", [], "00000000", "00000001", 1, [1, 59]),
            ("25", [], "00000000", "10000000", 900000, [25, 1000000]),  # 10 hours: long deltas
        ]
        for fps, flags, session, video, start, frames in cases:
            with self.subTest(fps=fps, flags=flags, video=video):
                path = self.write(fps, session, video, ",".join(map(str, frames)), *flags)
                mid, tempos, events = read_events(path)
                self.assertEqual(mid.type, 1)
                self.assertEqual(mid.ticks_per_beat, 19200)
                self.assertEqual(len(mid.tracks), 1)
                self.assertEqual(tempos, [1000000])
                self.assertEqual(events[0], (0.0, "track_name", "Tallvex Markers"))
                fillers = [e for e in events if e[1] == "text"]
                self.assertTrue(all(text == "" for _, _, text in fillers))
                markers = [e for e in events if e[1] == "marker"]
                rate = EXACT_RATES[fps]
                cuts = sorted(set(start + f for f in frames if f >= 1 and start + f >= 1))
                expected = [("VIDEO START", max(start, 0))] + [(" ", frame) for frame in cuts]
                self.assertEqual([text for _, _, text in markers], [t for t, _ in expected])
                for (seconds, _, _), (_, frame) in zip(markers, expected):
                    self.assertAlmostEqual(seconds, float(frame / rate), delta=HALF_TICK)

    def test_markers_before_session_start_are_left_out(self):
        # Video Start one second (25 frames) before Session Start: every cut keeps its session
        # time, and the ones before Session Start are counted in one line. Frame 25 lands on
        # Session Start, where VIDEO START sits, and is not written.
        wrote = ("Wrote {} to {} at 25 fps non-drop-frame, Session Start 01:00:00:00, Video Start "
                 "00:59:59:00.\n")
        cases = [
            # marker frames, session seconds of the cuts, stderr
            ("100,200", [3, 7], wrote.format("2 markers", self.out())),
            ("200,10,25,100,24", [3, 7],
             "2 markers fall before Session Start and were left out.\n" +
             wrote.format("2 markers", self.out())),
            ("10,100", [3], "1 marker falls before Session Start and was left out.\n" +
             wrote.format("1 marker", self.out())),
        ]
        for frames, seconds, stderr in cases:
            with self.subTest(frames=frames):
                path = self.out()
                r = run("midi", "--fps", "25", "--session-start", "01000000", "--video-start",
                        "00595900", "--frames", frames, "-o", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, stderr)
                _, _, events = read_events(path)
                markers = [(at, text) for at, kind, text in events if kind == "marker"]
                self.assertEqual([text for _, text in markers],
                                 ["VIDEO START"] + [" "] * len(seconds))
                for (at, _), expected in zip(markers, [0] + seconds):
                    self.assertAlmostEqual(at, expected, delta=HALF_TICK)

    def test_marker_names(self):
        for fps, flags, session, video, session_frames, start, frames in NAMING_CASES:
            with self.subTest(fps=fps, video=video):
                rate = EXACT_RATES[fps]
                base = round(rate)
                drop_frame = fps == "29.97" and "--ndf" not in flags
                cuts = sorted(set(start + f for f in frames if f >= 1 and start + f >= 1))
                expected = {
                    "blank": [" "] * len(cuts),
                    "number": [f"Cut {i}" for i in range(1, len(cuts) + 1)],
                    "timecode": [timecode_label(session_frames + c, base, drop_frame)
                                 for c in cuts],
                }
                times = None
                for style, names in expected.items():
                    path = self.write(fps, session, video, ",".join(map(str, frames)), *flags,
                                      "--marker-names", style)
                    markers = [(at, text) for at, kind, text in read_events(path)[2]
                               if kind == "marker"]
                    self.assertEqual([text for _, text in markers], ["VIDEO START"] + names)
                    for (at, _), frame in zip(markers[1:], cuts):
                        self.assertAlmostEqual(at, float(frame / rate), delta=HALF_TICK)
                    times = times or [at for at, _ in markers]
                    self.assertEqual([at for at, _ in markers], times)
        r = run("midi", "--fps", "25", "--session-start", "0", "--video-start", "0", "--frames",
                "1", "-o", self.out(), "--marker-names", "numbered")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(usage_line(r), '--marker-names: "numbered" is not a way to name '
                                        'markers; use blank, number or timecode.')


class TimecodeCommand(unittest.TestCase):
    def test_reports_label_and_frames(self):
        cases = [
            (["01000000", "--fps", "29.97"],
             '{"digits":"01000000","label":"01:00:00;00","valid":true,"frames":107892,'
             '"fps":29.97,"dropFrame":true}'),
            (["01000000", "--fps", "30000/1001", "--ndf"],
             '{"digits":"01000000","label":"01:00:00:00","valid":true,"frames":108000,'
             '"fps":29.97,"dropFrame":false}'),
            (["00:10:00;00", "--fps", "29.97"],
             '{"digits":"00100000","label":"00:10:00;00","valid":true,"frames":17982,'
             '"fps":29.97,"dropFrame":true}'),
            (["23:59:59:23", "--fps", "24"],
             '{"digits":"23595923","label":"23:59:59:23","valid":true,"frames":2073599,'
             '"fps":24.0,"dropFrame":false}'),
            (["1:0:0:0", "--fps", "24000/1001"],
             '{"digits":"01000000","label":"01:00:00:00","valid":true,"frames":86400,'
             '"fps":23.976,"dropFrame":false}'),
            (["0", "--fps", "59.940"],
             '{"digits":"00000000","label":"00:00:00;00","valid":true,"frames":0,'
             '"fps":59.94,"dropFrame":true}'),
            (["00000059", "--fps", "60000/1001", "--ndf"],
             '{"digits":"00000059","label":"00:00:00:59","valid":true,"frames":59,'
             '"fps":59.94,"dropFrame":false}'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run("timecode", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected + "\n")
                json.loads(r.stdout)


class Usage(unittest.TestCase):
    def test_help_version_and_usage_errors(self):
        for args in (["--help"], ["timecode", "--help"], ["midi", "--help"], ["export", "--help"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0, args)
            self.assertIn("Usage", r.stdout)
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, f"tallvex-cli {VERSION}\n", ""))
        for args in ([], ["nosuch"], ["timecode", "1"], ["scan"], ["export", "-o", "x.mid"],
                     ["timecode", "1", "--fps", "25", "--df", "--ndf"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("--help", r.stderr)
        self.assertFalse(os.path.exists("x.mid"))

    def test_a_file_named_like_an_option_is_pointed_out(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "-x.mp4"), "wb") as f:
                f.write(b"not read")
            for args, first in (
                    (["scan", "-x.mp4"], "-x.mp4 is read as an option because it begins with "
                                         "'-'; to name the file, write ./-x.mp4 or put -- before "
                                         "it."),
                    (["export", "-x.mp4", "-o", "x.mid"], "-x.mp4 is read as an option"),
                    (["scan", "--bogus", "a.mp4"], "--bogus is not an option of scan.")):
                with self.subTest(args=args):
                    r = run(*args, cwd=d)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertTrue(usage_line(r).startswith(first), r.stderr)


class ArgumentErrors(unittest.TestCase):
    """Every value a command refuses, refused before any scan: exit status 2, the option and the
    reason on the first line, nothing written."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        fixtures = manifest()
        # A 25 fps video without a timecode track; --log would show its scan had one begun.
        self.video = os.path.join(self.dir.name, "reel.mkv")
        shutil.copy(fixture_path(fixtures, "h264_long_matroska"), self.video)
        shutil.copy(fixture_path(fixtures, "h264_trusted_cuts"),
                    os.path.join(self.dir.name, "reel.mp4"))
        os.mkdir(os.path.join(self.dir.name, "folder"))

    def test_values_are_refused_before_any_scan(self):
        d = self.dir.name
        video, other = self.video, os.path.join(d, "reel.mp4")
        rates = "23.976 (or 24000/1001), 24, 25, 29.97 (or 30000/1001), 30, 50, 59.94"
        cases = [
            # arguments after the command and its video, the option named, words of the reason
            (["--fps", "12"], "--fps", rates),
            (["--fps", "0"], "--fps", "not a supported frame rate"),
            (["--fps", "-25"], "--fps", "not a supported frame rate"),
            (["--fps", "120"], "--fps", "not a supported frame rate"),
            (["--fps", "29.99"], "--fps", "not a supported frame rate"),
            (["--fps", "23.98"], "--fps", "not a supported frame rate"),
            (["--fps", "30001/1001"], "--fps", "not a supported frame rate"),
            (["--fps", "25/0"], "--fps", "not a supported frame rate"),
            (["--fps", "nan"], "--fps", "not a supported frame rate"),
            (["--fps", "1e999"], "--fps", "not a supported frame rate"),
            (["--fps", ""], "--fps", "not a supported frame rate"),
            (["--df"], "--df", "only at 29.97 and 59.94 fps, not at 25 fps (read from"),
            (["--fps", "30", "--ndf"], "--ndf", "only at 29.97 and 59.94 fps, not at 30 fps"),
            (["--session-start", "zz"], "--session-start", '"zz" is not a timecode'),
            (["--session-start", "01a00000"], "--session-start", "is not a timecode"),
            (["--session-start", "01.00.00.00"], "--session-start", "is not a timecode"),
            (["--session-start", "1:00:00"], "--session-start", "is not a timecode"),
            (["--session-start", "01:00:00:000"], "--session-start", "is not a timecode"),
            (["--session-start", "\u0661\u0660"], "--session-start", "is not a timecode"),
            (["--session-start", ""], "--session-start", "empty"),
            (["--video-start", "123456789"], "--video-start", "has 9 digits"),
            (["--video-start", "25000000"], "--video-start", "the hours go up to 23"),
            (["--video-start", "00600000"], "--video-start", "the minutes go up to 59"),
            (["--video-start", "00006000"], "--video-start", "the seconds go up to 59"),
            (["--video-start", "00000025"], "--video-start",
             "00:00:00:25 is not a timecode at 25 fps (read from"),
            (["--fps", "25", "--video-start", "00:00:00:25"], "--video-start",
             "00:00:00:25 is not a timecode at 25 fps; the frames go up to 24"),
            (["--fps", "59.94", "--ndf", "--video-start", "00000060"], "--video-start",
             "at 59.94 fps non-drop-frame; the frames go up to 59"),
            (["--fps", "29.97", "--video-start", "00:01:00:00"], "--video-start",
             "00:01:00;00 is not a timecode at 29.97 fps drop-frame (drop-frame by default); "
             "drop-frame counting skips frames 00 and 01"),
            (["--fps", "59.94", "--df", "--session-start", "00:21:00:03"], "--session-start",
             "skips frames 00 to 03"),
            (["-o", os.path.join(d, "missing", "x.mid")], "-o", "does not exist"),
            (["-o", os.path.join(d, "reel.mp4", "x.mid")], "-o", "is not a folder"),
            ([other, "-o", os.path.join(d, "x.mid")], "-o", "does not exist"),
            ([other, "-o", "-"], "-o", "standard output"),
            ([video], "VIDEO", "would both write"),
            ([os.path.join(d, "folder", "..", "reel.mkv")], "VIDEO", "would both write"),
            ([os.path.join(d, "reel.mp4")], "VIDEO",
             "would both write " + os.path.join(d, "reel_Markers.mid")),
        ]
        for args, option, words in cases:
            with self.subTest(args=args):
                r = run("export", video, "--log", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertTrue(usage_line(r).startswith(option + ": "), r.stderr)
                self.assertIn(words, usage_line(r))
                # The help hint is the only other line: no scan diagnostics came.
                self.assertEqual(r.stderr.splitlines()[1:], ["Run 'tallvex-cli export --help' "
                                                             "for usage."])
                self.assertEqual(sorted(os.listdir(d)), ["folder", "reel.mkv", "reel.mp4"])

    def test_midi_and_timecode_refuse_the_same_values(self):
        d = self.dir.name
        def midi(*flags, **values):
            values = {"fps": "25", "session_start": "0", "video_start": "0", "frames": "1",
                      "o": os.path.join(d, "m.mid"), **values}
            options = [("-o" if k == "o" else "--" + k.replace("_", "-"), v)
                       for k, v in values.items()]
            return ["midi", *flags, *[part for option in options for part in option]]

        cases = [
            (midi(fps="24.5"), "--fps", "not a supported frame rate"),
            (midi("--df"), "--df", "only at 29.97 and 59.94 fps"),
            (midi(session_start="zz"), "--session-start", "is not a timecode"),
            (midi(video_start="25000000"), "--video-start", "the hours go up to 23"),
            (midi(fps="29.97", video_start="00010000"), "--video-start",
             "at 29.97 fps drop-frame; drop-frame counting skips"),
            (midi(frames="1,x"), "--frames", '"x" is not a frame index'),
            (midi(o=os.path.join(d, "folder")), "-o", "is a folder"),
            (midi(o=os.path.join(d, "missing", "m.mid")), "-o", "does not exist"),
            (["timecode", "25000000", "--fps", "25"], "TIMECODE", "the hours go up to 23"),
            (["timecode", "00:01:00:00", "--fps", "29.97"], "TIMECODE",
             "00:01:00;00 is not a timecode at 29.97 fps drop-frame"),
            (["timecode", "01a00000", "--fps", "25"], "TIMECODE", "is not a timecode"),
            (["timecode", "123456789", "--fps", "23.976"], "TIMECODE", "has 9 digits"),
            (["timecode", "", "--fps", "59.94"], "TIMECODE", "empty"),
            (["timecode", "1", "--fps", "12"], "--fps", "not a supported frame rate"),
            (["timecode", "1", "--fps", "fast"], "--fps", "not a supported frame rate"),
            (["timecode", "24000000", "--fps", "24", "--df"], "--df", "not at 24 fps"),
        ]
        for args, option, words in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertTrue(usage_line(r).startswith(option + ": "), r.stderr)
                self.assertIn(words, usage_line(r))
                self.assertEqual(len(r.stderr.splitlines()), 2, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(d, "m.mid")))


class Consistency(unittest.TestCase):
    """Each command answers as the others do: values that cannot be markers are usage errors
    naming them, an export without a marker after Session Start fails as one without cuts, a
    message names its file once, and what is printed is in words."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        fixtures = manifest()
        for name, as_name in (("h264_trusted_cuts", "a.mp4"), ("h264_still", "nocut.mp4"),
                              ("audio_only", "audio.m4a"), ("timecode_25_start", "tc.mov"),
                              ("h264_matroska", "df.mkv")):
            shutil.copy(fixture_path(fixtures, name), os.path.join(self.dir.name, as_name))
        open(os.path.join(self.dir.name, "afile"), "w").close()

    def test_each_command_answers_like_the_rest(self):
        def midi(frames, session="0", video="1000", fps="25", out="m.mid"):
            return ["midi", "--fps", fps, "--session-start", session, "--video-start", video,
                    "--frames", frames, "-o", out]

        def usage(command, message):
            return [f"tallvex-cli: {message}", f"Run 'tallvex-cli {command}--help' for usage."]

        def wrote(count, out, session="00:00:00:00", video="00:00:10:00", counting="25 fps "
                  "non-drop-frame"):
            return (f"Wrote {count} to {out} at {counting}, Session Start {session}, "
                    f"Video Start {video}.")

        def no_help_all(stdout):
            self.assertIn("Usage", stdout)
            self.assertNotIn("--help-all", stdout)

        def json_lines(stdout):
            lines = [json.loads(line) for line in stdout.splitlines()]
            self.assertEqual([line["file"] for line in lines], ["a.mp4", "audio.m4a"])
            self.assertEqual(len(lines[0]["markers"]), 11)
            self.assertEqual(lines[1], {"file": "audio.m4a",
                                        "error": 'The file "audio.m4a" has no video track.'})

        beyond = "is beyond the 24-hour timeline; from Video Start"
        cases = [
            # arguments, exit status, stdout (text or a check), stderr lines, files written
            (midi(""), 2, "", usage("midi ", "--frames: no frame given; give the comma-separated "
                                    "frame indices of the markers, such as 25,50,75."), []),
            (midi("5,3,3"), 2, "", usage("midi ", "--frames: 3 is given twice; give each "
                                         "marker's frame once."), []),
            (midi("5,-1"), 2, "", usage("midi ", "--frames: -1 is before Video Start; marker "
                                        "frames count from 1."), []),
            (midi("0,5"), 2, "", usage("midi ", "--frames: 0 is Video Start itself, where the "
                                       "VIDEO START marker sits; marker frames count from 1."), []),
            (midi("99999999999"), 2, "", usage("midi ", f"--frames: 99999999999 {beyond} "
                                               "00:00:10:00 at 25 fps the last frame is 2159749 "
                                               "(23:59:59:24)."), []),
            (midi("2159749"), 0, "", [wrote("1 marker", "m.mid")], ["m.mid"]),
            (midi("2589108", fps="29.97"), 2, "",
             usage("midi ", f"--frames: 2589108 {beyond} 00:00:10;00 at 29.97 fps drop-frame the "
                   "last frame is 2589107 (23:59:59;29)."), []),
            (midi("25,50"), 0, "", [wrote("2 markers", "m.mid")], ["m.mid"]),
            (midi("5,6", session="01000000"), 1, "",
             ["No marker lies after Session Start 01:00:00:00, so there are no markers to "
              "export."], []),
            (["export", "a.mp4", "--session-start", "02000000", "-o", "x.mid"], 1, "",
             ["No marker lies after Session Start 02:00:00:00, so there are no markers to "
              "export."], []),
            (["export", "a.mp4", "nocut.mp4"], 1, "",
             [wrote("11 markers", "a_Markers.mid", video="01:00:00:00"),
              "nocut.mp4: No cuts found, so there are no markers to export.",
              "Exported 1 of 2 videos; 1 failed."], ["a_Markers.mid"]),
            (["export", "nocut.mp4"], 1, "",
             ["No cuts found, so there are no markers to export."], []),
            (["export", "a.mp4", "-o", "missing/"], 2, "",
             usage("export ", '-o: The folder "missing/" does not exist.'), []),
            (midi("25", out="afile/"), 2, "", usage("midi ", '-o: "afile/" is not a folder.'), []),
            (["frobnicate"], 2, "", usage("", '"frobnicate" is not a command; use one of '
                                          "timecode, midi, scan, export or probe."), []),
            (["probe", "tc.mov"], 0,
             "Frame rate: 25 fps\nCounting: non-drop-frame\nStart timecode: 00:59:50:00\n", [], []),
            (["probe", "df.mkv"], 0, "Frame rate: 29.97 fps\nCounting: drop-frame\n"
             "Start timecode: none (no timecode track)\n", [], []),
            (["probe", "audio.m4a"], 0, "Frame rate: not found\nCounting: not found\n"
             "Start timecode: none (no timecode track)\n", [], []),
            (["scan", "--json", "a.mp4", "audio.m4a"], 1, json_lines,
             ['audio.m4a: The file "audio.m4a" has no video track.'], []),
        ] + [(command + ["--help"], 0, no_help_all, [], [])
             for command in ([], ["timecode"], ["midi"], ["scan"], ["export"], ["probe"])]
        inputs = sorted(os.listdir(self.dir.name))
        for args, status, stdout, stderr, written in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                self.assertEqual(r.returncode, status, r.stderr)
                if callable(stdout):
                    stdout(r.stdout)
                else:
                    self.assertEqual(r.stdout, stdout)
                self.assertEqual(r.stderr.splitlines(), stderr)
                self.assertEqual(sorted(os.listdir(self.dir.name)), sorted(inputs + written))
                for name in written:
                    os.remove(os.path.join(self.dir.name, name))


class OutputTargets(unittest.TestCase):
    """What export leaves at each kind of -o, and that the video is never touched."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        fixtures = manifest()
        self.video = os.path.join(self.dir.name, "a.mp4")
        shutil.copy(fixture_path(fixtures, "h264_trusted_cuts"), self.video)
        self.video_digest = digest(self.video)
        # Export's defaults for this file: 25 fps from the file, Video Start 01000000.
        reference = os.path.join(self.dir.name, "reference")
        r = run("midi", "--fps", "25", "--session-start", "0", "--video-start", "01000000",
                "--frames", ",".join(map(str, fixtures["h264_trusted_cuts"]["cutFrames"])),
                "-o", reference)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(reference, "rb") as f:
            self.expected = f.read()
        os.remove(reference)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_each_target(self):
        d = self.dir.name

        def regular(path):
            with open(path, "wb") as f:
                f.write(b"old")
            os.chmod(path, 0o640)
            return path

        def symlink(path):
            os.symlink(regular(os.path.join(d, "target.mid")), path)
            return path

        def fifo_with_reader(path):
            os.mkfifo(path)
            received = []

            def drain():
                with open(path, "rb") as f:
                    received.append(f.read())

            reader = threading.Thread(target=drain, daemon=True)
            reader.start()
            self.fifo = (reader, received)
            return path

        def read_only_folder(path):
            os.mkdir(path)
            os.chmod(path, 0o555)
            self.addCleanup(os.chmod, path, 0o755)
            try:
                open(os.path.join(path, "probe"), "w").close()
            except PermissionError:
                return os.path.join(path, "x.mid")
            os.remove(os.path.join(path, "probe"))
            self.skipTest("this user writes into read-only folders anyway")

        def video_linked(path, make_link):
            make_link(self.video, path)
            return path

        def check_written(path):
            self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
            self.assertEqual(self.read(path), self.expected)

        def check_mode_kept(path):
            check_written(path)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)

        def check_link_kept(path):
            self.assertTrue(os.path.islink(path))
            check_mode_kept(os.path.join(d, "target.mid"))

        def check_fifo(path):
            reader, received = self.fifo
            reader.join(timeout=10)
            self.assertEqual(received, [self.expected])
            self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode))

        def check_device(path):
            self.assertTrue(stat.S_ISCHR(os.stat(path).st_mode))

        def check_into_folder(path):
            check_written(os.path.join(path, "a_Markers.mid"))

        cases = [
            # name, makes the target and returns -o, exit status, check after success, TMPDIR
            ("missing", lambda: os.path.join(d, "new.mid"), 0, check_written, None),
            ("regular", lambda: regular(os.path.join(d, "old.mid")), 0, check_mode_kept, None),
            ("symlink", lambda: symlink(os.path.join(d, "link.mid")), 0, check_link_kept, None),
            ("/dev/null", lambda: "/dev/null", 0, check_device, None),
            ("FIFO with a reader", lambda: fifo_with_reader(os.path.join(d, "pipe")), 0,
             check_fifo, None),
            ("a folder", lambda: os.path.join(d, "into"), 0, check_into_folder, None),
            ("255-byte name", lambda: os.path.join(d, "m" * 251 + ".mid"), 0, check_written,
             None),
            ("the video", lambda: self.video, 2, None, None),
            ("the video by a hard link",
             lambda: video_linked(os.path.join(d, "hard.mp4"), os.link), 2, None, None),
            ("the video by a symlink",
             lambda: video_linked(os.path.join(d, "soft.mp4"), os.symlink), 2, None, None),
            ("the video by ../", lambda: os.path.join(d, "into", "..", "a.mp4"), 2, None, None),
            ("a read-only folder", lambda: read_only_folder(os.path.join(d, "ro")), 2, None,
             None),
            # The temporary folder is not needed: the output's own folder is enough.
            ("TMPDIR missing", lambda: os.path.join(d, "t1.mid"), 0, check_written,
             os.path.join(d, "no-such-folder")),
            ("TMPDIR not a folder", lambda: os.path.join(d, "t2.mid"), 0, check_written,
             self.video),
        ]
        for name, make, status, check, tmpdir in cases:
            with self.subTest(name):
                os.makedirs(os.path.join(d, "into"), exist_ok=True)
                before = set(os.listdir(d))
                target = make()
                made = set(os.listdir(d)) - before
                r = run("export", self.video, "-o", target,
                        env=None if tmpdir is None else {**os.environ, "TMPDIR": tmpdir})
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, "")
                if status == 0:
                    check(target)
                    self.assertIn("Wrote 11 markers to " + target, r.stderr)
                else:
                    self.assertEqual(set(os.listdir(d)) - before, made)  # nothing written
                    self.assertIn("-o: ", r.stderr.splitlines()[0])
                self.assertEqual(digest(self.video), self.video_digest)
                self.assertEqual([n for n in os.listdir(d) if n.startswith(".")], [])

    def test_standard_output(self):
        r = run("export", self.video, "-o", "-", text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, self.expected)
        _, _, events = read_events(r.stdout)
        self.assertEqual(len([e for e in events if e[1] == "marker"]), 12)
        self.assertIn(b"Wrote 11 markers to standard output", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["a.mp4"])

        # Binary on a terminal helps nobody: refused before the scan.
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        with os.fdopen(terminal, "wb") as stdout:
            r = subprocess.run([CLI, "export", self.video, "-o", "-"], stdout=stdout,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("-o: standard output is a terminal", r.stderr)


class ScanAndExport(unittest.TestCase):
    def setUp(self):
        self.fixtures = manifest()
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return fixture_path(self.fixtures, name)

    def copy(self, name, as_name):
        """The fixture under another name in the test's folder, where marker files may go."""
        path = os.path.join(self.dir.name, as_name)
        shutil.copy(self.path(name), path)
        return path

    def test_scan_lists_the_cuts(self):
        fixture = self.fixtures["h264_trusted_cuts"]
        r = run("scan", self.path("h264_trusted_cuts"), "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")  # diagnostics only with --log, no progress bar off a terminal
        out = json.loads(r.stdout)
        self.assertEqual(out["file"], self.path("h264_trusted_cuts"))
        self.assertEqual(out["mode"], "trustedKeyframes")
        self.assertEqual([m["frameIndex"] for m in out["markers"]], fixture["cutFrames"])
        for m in out["markers"]:
            self.assertAlmostEqual(m["seconds"], m["frameIndex"] / 25, places=9)
            self.assertAlmostEqual(m["time"]["value"] / m["time"]["timescale"], m["seconds"])
            self.assertTrue(0.0 <= m["confidence"] <= 1.0, m)

        plain = run("scan", self.path("h264_trusted_cuts"))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        lines = plain.stdout.splitlines()
        self.assertEqual(len(lines), len(fixture["cutFrames"]))
        frame, seconds, time = lines[0].split(" ")
        self.assertEqual(int(frame), fixture["cutFrames"][0])
        self.assertEqual(seconds, f"{fixture['cutFrames'][0] / 25:.6f}")
        value, timescale = map(int, time.split("/"))
        self.assertEqual(Fraction(value, timescale), Fraction(fixture["cutFrames"][0], 25))

        still = run("scan", self.path("h264_still"))
        self.assertEqual((still.returncode, still.stdout), (0, ""), still.stderr)
        self.assertEqual(still.stderr, f"No cuts found in {self.path('h264_still')}.\n")

    def test_scan_of_several_files(self):
        files = [self.path("h264_trusted_cuts"), self.path("audio_only"), self.path("h264_still"),
                 self.path("timecode_25_start")]
        r = run("scan", *files, "--json")
        self.assertEqual(r.returncode, 1, r.stderr)
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        self.assertEqual([out["file"] for out in lines], files)
        for out, name in zip(lines, ("h264_trusted_cuts", None, "h264_still", "timecode_25_start")):
            if name:
                self.assertEqual([m["frameIndex"] for m in out["markers"]],
                                 self.fixtures[name]["cutFrames"])
        self.assertEqual(r.stderr.splitlines(), [
            files[1] + ': The file "audio_only.m4a" has no video track.',
            f"No cuts found in {files[2]}.",
        ])

        plain = run("scan", files[3], files[2])
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertEqual(plain.stdout.splitlines(), [
            files[3] + ":", "30 1.200000 15360/12800", "58 2.320000 29696/12800", "",
            files[2] + ":"])

    def test_scan_errors_are_one_line(self):
        for name, words in (("audio_only", 'The file "audio_only.m4a" has no video track.'),
                            ("empty", "could not be opened"), ("missing", "no such file")):
            with self.subTest(name=name):
                r = run("scan", self.path(name))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertIn(words, r.stderr)

    def test_export_writes_what_midi_writes(self):
        fixture = self.fixtures["h264_trusted_cuts"]
        exported = os.path.join(self.dir.name, "export.mid")
        r = run("export", self.path("h264_trusted_cuts"), "-o", exported, "--fps", "25",
                "--video-start", "00001000")
        self.assertEqual(r.returncode, 0, r.stderr)
        direct = os.path.join(self.dir.name, "midi.mid")
        r = run("midi", "--fps", "25", "--session-start", "00000000", "--video-start", "00001000",
                "--frames", ",".join(map(str, fixture["cutFrames"])), "-o", direct)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exported, "rb") as a, open(direct, "rb") as b:
            self.assertEqual(a.read(), b.read())
        _, _, events = read_events(exported)
        markers = [seconds for seconds, kind, _ in events if kind == "marker"]
        self.assertEqual(len(markers), 1 + len(fixture["cutFrames"]))
        self.assertAlmostEqual(markers[-1], 10 + fixture["cutFrames"][-1] / 25, delta=HALF_TICK)

        failed = os.path.join(self.dir.name, "none.mid")
        for name, words in (("audio_only", 'The file "audio_only.m4a" has no video track.'),
                            ("h264_still", "No cuts found, so there are no markers to export.")):
            with self.subTest(name):
                r = run("export", self.path(name), "-o", failed)
                self.assertEqual(r.returncode, 1)
                self.assertIn(words, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertFalse(os.path.exists(failed))

    def test_export_batch_goes_on_after_a_failure(self):
        # The bad one fails at its scan (no video) or before any scan (no such file); either way
        # the others are written, beside their videos or into the folder given.
        for bad, words, into in (("audio_only", 'The file "reel2.m4a" has no video track.', None),
                                 ("missing", "there is no such file", "out")):
            with self.subTest(bad=bad, into=into):
                d = tempfile.mkdtemp(dir=self.dir.name)
                videos = [self.copy("h264_trusted_cuts", os.path.join(d, "reel1.mp4")),
                          os.path.join(d, "reel2" + os.path.splitext(self.path(bad))[1]),
                          self.copy("timecode_25_start", os.path.join(d, "reel3.mov"))]
                if bad != "missing":
                    shutil.copy(self.path(bad), videos[1])
                args = []
                if into:
                    os.mkdir(os.path.join(d, into))
                    args = ["-o", os.path.join(d, into)]
                r = run("export", *videos, *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                folder = os.path.join(d, into) if into else d
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 4, r.stderr)
                self.assertTrue(lines[0].startswith(
                    "Wrote 11 markers to " + os.path.join(folder, "reel1_Markers.mid")))
                self.assertTrue(lines[1].startswith(videos[1] + ": "), lines[1])
                self.assertIn(words, lines[1])
                self.assertTrue(lines[2].startswith(
                    "Wrote 2 markers to " + os.path.join(folder, "reel3_Markers.mid")))
                self.assertEqual(lines[3], "Exported 2 of 3 videos; 1 failed.")
                for name, start, cuts in (("reel1", 3600, "h264_trusted_cuts"),
                                          ("reel3", 3590, "timecode_25_start")):
                    _, _, events = read_events(os.path.join(folder, name + "_Markers.mid"))
                    markers = [at for at, kind, _ in events if kind == "marker"]
                    self.assertEqual(len(markers), 1 + len(self.fixtures[cuts]["cutFrames"]))
                    self.assertAlmostEqual(markers[0], start, delta=HALF_TICK)
                self.assertFalse(os.path.exists(os.path.join(folder, "reel2_Markers.mid")))

    def test_ctrl_c_stops_a_batch_and_keeps_what_it_wrote(self):
        # A quick first video, then longer ones that are still being scanned when the signal
        # comes.
        videos = [self.copy("h264_trusted_cuts", "first.mp4")] + [
            self.copy("h264_long_matroska", f"long{i}.mkv") for i in range(6)]
        outputs = [os.path.splitext(v)[0] + "_Markers.mid" for v in videos]
        process = subprocess.Popen([CLI, "export", *videos], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(outputs[0]) and time.monotonic() < deadline:
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        self.assertEqual(out, b"")
        written = [o for o in outputs if os.path.exists(o)]
        self.assertEqual(written[:1], outputs[:1])
        self.assertLess(len(written), len(outputs))  # it stopped
        for path in written:  # each complete
            self.assertEqual(len(read_events(path)[0].tracks), 1)
        self.assertEqual(sorted(os.listdir(self.dir.name)),
                         sorted(os.path.basename(p) for p in videos + written))
        self.assertIn(b"Stopped by Ctrl-C", err)

    def test_export_leaves_out_the_cuts_before_session_start(self):
        cuts = self.fixtures["h264_trusted_cuts"]["cutFrames"]
        session = cuts[1]  # Session Start on the second cut, Video Start at 0: the first is out
        digits = f"0000{session // 25:02}{session % 25:02}"
        exported = os.path.join(self.dir.name, "export.mid")
        r = run("export", self.path("h264_trusted_cuts"), "-o", exported, "--fps", "25",
                "--session-start", digits, "--video-start", "00000000")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.splitlines()[0],
                         "1 marker falls before Session Start and was left out.")
        direct = os.path.join(self.dir.name, "midi.mid")
        r = run("midi", "--fps", "25", "--session-start", digits, "--video-start", "00000000",
                "--frames", ",".join(map(str, cuts)), "-o", direct)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(exported, "rb") as a, open(direct, "rb") as b:
            self.assertEqual(a.read(), b.read())
        _, _, events = read_events(exported)
        markers = [at for at, kind, _ in events if kind == "marker"]
        expected = [0] + [(cut - session) / 25 for cut in cuts if cut > session]
        self.assertEqual(len(markers), len(expected))
        for at, seconds in zip(markers, expected):
            self.assertAlmostEqual(at, seconds, delta=HALF_TICK)

    def test_every_format_places_the_cuts_where_the_midi_file_does(self):
        cases = [
            # fixture, options, names, Session Start frames, exact rate, drop-frame, left out
            ("h264_trusted_cuts", ["--fps", "25", "--video-start", "00001000"], "number", 0,
             Fraction(25), False, 0),
            ("timecode_df_2997", [], "timecode", 0, Fraction(30000, 1001), True, 0),
            ("prores_422", ["--session-start", "00:59:59:00"], "blank", 86376,
             Fraction(24000, 1001), False, 0),
            ("h264_trusted_cuts", ["--session-start", "01000100"], "timecode", 90025,
             Fraction(25), False, 1),
        ]
        for name, options, names, session_frames, rate, drop_frame, left_out in cases:
            with self.subTest(name=name, options=options):
                video = self.copy(name, "reel" + os.path.splitext(self.path(name))[1])
                args = [video, *options, "--marker-names", names]
                r = run("export", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                midi = [(at, text) for at, kind, text in
                        read_events(os.path.join(self.dir.name, "reel_Markers.mid"))[2]
                        if kind == "marker"][1:]
                self.assertEqual(len(midi), len(self.fixtures[name]["cutFrames"]) - left_out)
                texts = {}
                for fmt, out in (("edl", None), ("markers", "cuts.txt"), ("csv", None)):
                    target = ["-o", os.path.join(self.dir.name, out)] if out else []
                    r = run("export", *args, *(["--format", fmt] if not out else []), *target)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    ext = {"edl": "edl", "markers": "txt", "csv": "csv"}[fmt]
                    with open(os.path.join(self.dir.name, out or "reel_Markers." + ext),
                              newline="") as f:
                        texts[fmt] = f.read()
                base = round(rate)

                def seconds(label):
                    return float((timecode_frames(label, base, drop_frame) - session_frames)
                                 / rate)

                fcm, events = read_edl(texts["edl"])
                self.assertEqual(fcm, "FCM: DROP FRAME" if drop_frame else "FCM: NON-DROP FRAME")
                listed = read_marker_list(texts["markers"])
                rows = list(csv.DictReader(io.StringIO(texts["csv"])))
                self.assertEqual(len(events), len(midi))
                self.assertEqual(len(listed), len(midi))
                self.assertEqual(len(rows), len(midi))
                cut_frames = self.fixtures[name]["cutFrames"][left_out:]
                for i, ((at, text), event, line, row) in enumerate(zip(midi, events, listed,
                                                                       rows)):
                    record_in, record_out, colour, marker_name, duration = event
                    self.assertAlmostEqual(seconds(record_in), at, delta=HALF_TICK)
                    self.assertEqual(timecode_frames(record_out, base, drop_frame),
                                     timecode_frames(record_in, base, drop_frame) + 1)
                    self.assertEqual((marker_name, duration), (text, 1))
                    self.assertIn(colour, ("ResolveColorBlue", "ResolveColorRed"))
                    self.assertEqual(line[:4], (text, record_in, "V1", line[3]))
                    self.assertIn(line[3], ("blue", "red"))
                    self.assertEqual(line[5], "1")
                    self.assertEqual(int(row["Cut"]), i + 1)
                    self.assertEqual(int(row["Frame Index"]), cut_frames[i])
                    self.assertAlmostEqual(float(row["Seconds from Session Start"]), at,
                                           delta=HALF_TICK)
                    self.assertEqual(row["Session Timecode"], record_in)
                    self.assertTrue(0 <= float(row["Confidence"]) <= 1, row)
                    self.assertEqual(colour == "ResolveColorRed", line[3] == "red")
                    self.assertEqual(line[3] == "red", float(row["Confidence"]) < 0.5)

        video = self.copy("h264_trusted_cuts", "a.mp4")
        for args, words in (
                (["--format", "pdf"], '--format: "pdf" is not a format to write; use mid, edl, '
                                      'markers, csv or html.'),
                (["--format", "csv", "-o", os.path.join(self.dir.name, "a.edl")],
                 "a.edl ends in .edl, but --format csv writes .csv files; give a name "
                 "ending in .csv or leave out --format.")):
            with self.subTest(args=args):
                r = run("export", video, *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, usage_line(r))

    def test_contact_sheet_shows_the_frames_either_side_of_each_cut(self):
        cuts = self.fixtures["h264_trusted_cuts"]["cutFrames"]  # 320 x 180
        video = self.copy("h264_trusted_cuts", "reel.mp4")
        r = run("export", video, "--format", "html")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"Wrote {len(cuts)} markers to " + os.path.join(self.dir.name,
                                                                      "reel_Markers.html"),
                      r.stderr)
        with open(os.path.join(self.dir.name, "reel_Markers.html"), encoding="utf-8") as f:
            sheet = SheetReader()
            sheet.feed(f.read())
        self.assertEqual([cut_id for cut_id, _, _ in sheet.cuts],
                         [f"cut-{i}" for i in range(1, len(cuts) + 1)])
        # ffmpeg's own decode of every frame either side of a cut, as the sheet should show them.
        wanted = "+".join(f"eq(n\\,{n})" for cut in cuts for n in (cut - 1, cut))
        reference = gray_frames(["-i", video, "-vf", f"select={wanted},scale=320:180",
                                 "-vsync", "0"], 320, 180)
        self.assertEqual(len(reference), 2 * len(cuts))
        for i, (cut_id, _, pictures) in enumerate(sheet.cuts):
            with self.subTest(cut=cut_id):
                self.assertEqual([kind for kind, _ in pictures], ["data:image/jpeg;base64"] * 2)
                before, after = (gray_frames(["-f", "image2pipe", "-c:v", "mjpeg", "-i", "-"],
                                             320, 180, stdin=jpeg)[0] for _, jpeg in pictures)
                self.assertEqual((len(before), len(after)), (320 * 180, 320 * 180))
                own_before, own_after = reference[2 * i], reference[2 * i + 1]
                # Each picture is its own frame (up to scaling and JPEG), not the one across
                # the cut.
                self.assertLess(mean_difference(before, own_before), 8)
                self.assertLess(mean_difference(after, own_after), 8)
                self.assertLess(2 * mean_difference(before, own_before),
                                mean_difference(before, own_after))
                self.assertLess(2 * mean_difference(after, own_after),
                                mean_difference(after, own_before))

    def test_probe_reports_rate_counting_and_start_timecode(self):
        cases = [
            ("timecode_df_2997", 29.97, True, "01:00:00;00"),
            ("timecode_ndf_2997", 29.97, False, "01:00:00:00"),
            ("h264_5994_df", 59.94, True, "01:00:00;00"),
            ("timecode_25_start", 25, None, "00:59:50:00"),
            ("h264_matroska", 29.97, True, None),  # no timecode track: drop-frame
            ("prores_422", 23.976, None, None),
            ("h264_trusted_cuts", 25, None, None),
            ("audio_only", None, None, None),
        ]
        for name, fps, drop_frame, start in cases:
            with self.subTest(name):
                r = run("probe", self.path(name), "--json")
                self.assertEqual(r.returncode, 0, r.stderr)
                out = json.loads(r.stdout)
                self.assertEqual(out["nominalFPS"], fps)
                self.assertEqual(out["detectedIsDropFrame"], drop_frame)
                self.assertEqual(out["startTimecode"], start)
        r = run("probe", self.path("missing"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no such file", r.stderr)
        self.assertEqual(r.stdout, "")

    def test_export_takes_rate_and_video_start_from_the_file(self):
        # A 25 fps file without a timecode track: 25 fps, Video Start 01:00:00:00; one whose
        # timecode track starts at 00:59:50:00 starts there.
        for name, start_seconds in (("h264_trusted_cuts", 3600), ("timecode_25_start", 3590)):
            with self.subTest(name):
                fixture = self.fixtures[name]
                exported = os.path.join(self.dir.name, name + ".mid")
                r = run("export", self.path(name), "-o", exported)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"Wrote {len(fixture['cutFrames'])} markers", r.stderr)
                self.assertIn("at 25 fps non-drop-frame", r.stderr)
                _, _, events = read_events(exported)
                markers = [at for at, kind, _ in events if kind == "marker"]
                expected = [start_seconds] + [start_seconds + cut / 25
                                              for cut in fixture["cutFrames"]]
                self.assertEqual(len(markers), len(expected))
                for at, seconds in zip(markers, expected):
                    self.assertAlmostEqual(at, seconds, delta=HALF_TICK)

    def test_output_that_cannot_be_written_fails(self):
        # A full disk or a closed standard output is a failure with a message, for every command.
        video = self.path("h264_trusted_cuts")
        commands = [["scan", video], ["scan", video, "--json"], ["probe", video],
                    ["timecode", "01000000", "--fps", "25"], ["--version"],
                    ["midi", "--fps", "25", "--session-start", "0", "--video-start", "0",
                     "--frames", "25", "-o", "-"], ["export", video, "-o", "-"]]
        for args in commands:
            for target, reason in (("> /dev/full", "No space left on device"),
                                   (">&-", "it is closed")):
                with self.subTest(args=args, target=target):
                    r = subprocess.run(["sh", "-c", f'exec "$@" {target}', "sh", CLI, *args],
                                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("could not be written to standard output", r.stderr)
                    self.assertIn(reason if args[0] != "--version" or target == ">&-"
                                  else "could not be written", r.stderr)

    def test_ctrl_c_ends_the_wait_for_a_fifo_reader(self):
        fifo = os.path.join(self.dir.name, "nobody-reads.mid")
        os.mkfifo(fifo)
        for args in (["export", self.path("h264_trusted_cuts"), "-o", fifo],
                     ["midi", "--fps", "25", "--session-start", "0", "--video-start", "0",
                      "--frames", "25", "-o", fifo]):
            with self.subTest(args[0]):
                process = subprocess.Popen([CLI, *args], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True,
                                           stdin=subprocess.DEVNULL)
                time.sleep(0.5 if args[0] == "midi" else 3)
                self.assertIsNone(process.poll())  # waiting for a reader
                process.send_signal(signal.SIGINT)
                _, err = process.communicate(timeout=10)
                self.assertEqual(process.returncode, 130, err)
                self.assertIn("Stopped by Ctrl-C", err)
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_ctrl_c_cancels_the_scan(self):
        process = subprocess.Popen([CLI, "scan", self.path("h264_trusted_cuts"), "--log"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   stdin=subprocess.DEVNULL)
        # The decision line comes before the key frames are confirmed one by one.
        for line in process.stderr:
            if line.startswith("collectSyncSamplesFast"):
                process.send_signal(signal.SIGINT)
                break
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130)
        self.assertEqual(out, "")


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    FIXTURES = sys.argv.pop(1)
    VERSION = sys.argv.pop(1)
    unittest.main()
