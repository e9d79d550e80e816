#!/usr/bin/env python3
"""Drives tallvex-cli as a script would and reads the MIDI files it writes with mido, an
independent Standard MIDI File reader, to check that every marker lands at the right time."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

import mido

CLI = None  # set from the command line
FIXTURES = None  # the generated media fixtures

HALF_TICK = 1 / 38400  # ticks are 1/19200 s, and every position is rounded to the nearest one

EXACT_RATES = {
    "23.976": Fraction(24000, 1001),
    "24": Fraction(24),
    "25": Fraction(25),
    "29.97": Fraction(30000, 1001),
    "30": Fraction(30),
    "50": Fraction(50),
    "59.94": Fraction(60000, 1001),
    "60": Fraction(60),
}


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


def read_events(path):
    """(seconds, type, text) of every meta event, plus the tempo, from mido's own parse."""
    mid = mido.MidiFile(path)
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
        path = self.write("25", "00000000", "00001000", "0,25,50")
        expected = bytes.fromhex(
            "4D546864 00000006 0001 0001 4B00 4D54726B 0000003D 00FF51030F4240 00FF030F"
        ) + b"Tallvex Markers" + bytes.fromhex("8BDC00FF060B") + b"VIDEO START" + bytes.fromhex(
            "819600FF060120 819600FF060120 00FF2F00")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_markers_land_at_their_times(self):
        cases = [
            # fps, flags, session, video, Video Start in session frames, marker frames
            ("25", [], "00000000", "00001000", 250, [0, 25, 50]),
            ("29.97", [], "00000000", "01000000", 107892, [1, 2, 3, 4, 100, 1799, 54000]),
            ("29.97", ["--ndf"], "00000000", "01000000", 108000, [1, 17982]),
            ("23.976", [], "00595900", "01000000", 24, [24, 48, 1001, 86400]),
            ("59.94", [], "00000000", "00100000", 35964, [3, 7, 59940]),
            ("59.94", ["--ndf"], "00000000", "00100000", 36000, [3, 7]),
            ("24", [], "00000000", "00000000", 0, [24, 12, 36]),
            ("30", ["--df"], "00000000", "00010000", 1800, [30]),  # no drop-frame at 30
            # Video Start first: VIDEO START at 0, the markers at their session times
            ("50", [], "01000000", "00000000", -180000, [5, 180000, 180050]),
            ("60", [], "00000000", "00000001", 1, [0, 59]),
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
        # time, and the ones before Session Start are counted in one line.
        cases = [
            # marker frames, session seconds of the cuts, stderr
            ("100,200", [3, 7], ""),
            ("200,10,25,100,24", [3, 7],
             "2 markers fall before Session Start and were left out.\n"),
            ("0,100", [3], "1 marker falls before Session Start and was left out.\n"),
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

    def test_errors_write_nothing(self):
        cases = [
            # fps, session, video, frames, message (None: a valid file)
            ("25", "00000000", "00001000", "", "There are no markers to export."),
            ("25", "00000000", "00001000", "0", None),  # only VIDEO START
            ("29.97", "00000000", "00010000", "5",
             "Invalid timecode. Please check Session Start and Video Start."),
            ("25", "00000025", "00001000", "5",
             "Invalid timecode. Please check Session Start and Video Start."),
        ]
        for fps, session, video, frames, message in cases:
            with self.subTest(session=session, video=video, frames=frames):
                path = self.out("e.mid")
                r = run("midi", "--fps", fps, "--session-start", session, "--video-start", video,
                        "--frames", frames, "-o", path)
                if message is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    _, _, events = read_events(path)
                    self.assertEqual([e[2] for e in events if e[1] == "marker"], ["VIDEO START"])
                    os.remove(path)
                    continue
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.strip(), message)
                self.assertFalse(os.path.exists(path))
                self.assertEqual(os.listdir(self.dir.name), [])

        target = os.path.join(self.dir.name, "missing-folder", "x.mid")
        r = run("midi", "--fps", "25", "--session-start", "0", "--video-start", "0",
                "--frames", "1", "-o", target)
        self.assertEqual(r.returncode, 1)
        self.assertIn(target, r.stderr)
        self.assertIn("No such file or directory", r.stderr)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1)


class TimecodeCommand(unittest.TestCase):
    def test_reports_label_validity_and_frames(self):
        cases = [
            (["01000000", "--fps", "29.97"],
             '{"digits":"01000000","label":"01:00:00;00","valid":true,"frames":107892,'
             '"fps":29.97,"dropFrame":true}'),
            (["01000000", "--fps", "29.97", "--ndf"],
             '{"digits":"01000000","label":"01:00:00:00","valid":true,"frames":108000,'
             '"fps":29.97,"dropFrame":false}'),
            (["00:01:00:00", "--fps", "29.97"],
             '{"digits":"00010000","label":"00:01:00;00","valid":false,"frames":null,'
             '"fps":29.97,"dropFrame":true}'),
            (["24000000", "--fps", "24", "--df"],
             '{"digits":"24000000","label":"24:00:00:00","valid":false,"frames":2073600,'
             '"fps":24.0,"dropFrame":false}'),
            (["123456789", "--fps", "23.976"],
             '{"digits":"23456789","label":"23:45:67:89","valid":false,"frames":null,'
             '"fps":23.976,"dropFrame":false}'),
            (["", "--fps", "59.94"],
             '{"digits":"00000000","label":"00:00:00;00","valid":false,"frames":0,'
             '"fps":59.94,"dropFrame":true}'),
            # validation uses the rate as given, conversion the snapped rate
            (["00000029", "--fps", "29.99"],
             '{"digits":"00000029","label":"00:00:00:29","valid":true,"frames":29,'
             '"fps":29.99,"dropFrame":false}'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run("timecode", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected + "\n")
                json.loads(r.stdout)


class Usage(unittest.TestCase):
    def test_help_and_usage_errors(self):
        for args in (["--help"], ["timecode", "--help"], ["midi", "--help"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0, args)
            self.assertIn("Usage", r.stdout)
        for args in ([], ["nosuch"], ["timecode", "1"], ["timecode", "1", "--fps", "fast"],
                     ["timecode", "1", "--fps", "inf"], ["timecode", "1", "--fps", "1e999"],
                     ["timecode", "1", "--fps", "25", "--df", "--ndf"],
                     ["midi", "--fps", "25", "--session-start", "0", "--video-start", "0",
                      "--frames", "1,x", "-o", "never.mid"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("--help", r.stderr)
        self.assertFalse(os.path.exists("never.mid"))


class ScanAndExport(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(FIXTURES, "manifest.json")) as f:
            manifest = json.load(f)
        entries = manifest["fixtures"] if isinstance(manifest, dict) else manifest
        self.fixtures = {e["name"]: e for e in entries}
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(FIXTURES, self.fixtures[name]["file"])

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

        plain = run("scan", self.path("h264_trusted_cuts"))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        lines = plain.stdout.splitlines()
        self.assertEqual(len(lines), len(fixture["cutFrames"]))
        frame, seconds, time = lines[0].split(" ")
        self.assertEqual(int(frame), fixture["cutFrames"][0])
        self.assertEqual(seconds, f"{fixture['cutFrames'][0] / 25:.6f}")
        value, timescale = map(int, time.split("/"))
        self.assertEqual(Fraction(value, timescale), Fraction(fixture["cutFrames"][0], 25))

    def test_scan_errors_are_one_line(self):
        for name, words in (("audio_only", "The file has no video track."),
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
        r = run("export", self.path("audio_only"), "-o", failed)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(failed))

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
        r = run("probe", self.path("timecode_25_start"))
        self.assertEqual(r.stdout, "nominalFPS: 25\ndetectedIsDropFrame: none\n"
                                   "startTimecode: 00:59:50:00\n")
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
    CLI = sys.argv.pop(1)
    FIXTURES = sys.argv.pop(1)
    unittest.main()
