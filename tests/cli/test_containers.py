#!/usr/bin/env python3
"""Scans clips of the containers other than QuickTime, intact and damaged, made here with the
ffmpeg CLI: each must give the cuts on their frames, or fail or warn saying what is wrong, in
the words a user reads."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

CLI = None  # set from the command line

RATE = 25
CUTS = [25, 50, 75]  # four one-second shots


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args],
                   check=True)


def clip(path, *encoder):
    sources = ["testsrc2", "mandelbrot", "smptebars", "cellauto=rule=110:seed=3"]
    parts = []
    for i, source in enumerate(sources):
        name, _, options = source.partition("=")
        options = (options + ":" if options else "") + f"s=320x180:r={RATE}"
        parts.append(f"{name}={options},trim=duration=1,setpts=PTS-STARTPTS,format=yuv420p[s{i}];")
    graph = "".join(parts) + "[s0][s1][s2][s3]concat=n=4:v=1:a=0[v]"
    ffmpeg("-filter_complex", graph, "-map", "[v]", "-threads", "1", *encoder, path)
    return path


def scan(path):
    r = subprocess.run([CLI, "scan", path], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    frames = [int(line.split()[0]) for line in r.stdout.splitlines()]
    return r.returncode, frames, r.stderr.strip()


def edited(source, target, edit):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    data = edit(data) or data
    with open(target, "wb") as f:
        f.write(data)
    return target


def zero_a_cluster_on(data):
    """Zeroes a tenth of a Matroska file from a cluster near its middle on."""
    clusters = [at for at in range(len(data) - 4) if data[at:at + 4] == b"\x1f\x43\xb6\x75"]
    first = min(clusters, key=lambda at: abs(at - len(data) * 0.45))
    count = len(data) // 10
    data[first:first + count] = bytes(count)


def default_duration(nanoseconds):
    def edit(data):
        at = data.find(b"\x23\xe3\x83\x84")  # DefaultDuration, a 4-byte value as ffmpeg writes it
        data[at + 4:at + 8] = struct.pack(">I", nanoseconds)
    return edit


H264 = ["-c:v", "libx264", "-g", "12", "-bf", "2", "-sc_threshold", "0"]
MPEG2 = ["-c:v", "mpeg2video", "-q:v", "4", "-g", "12"]
MPEG4 = ["-c:v", "mpeg4", "-q:v", "4", "-g", "12"]


class Containers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.clips = {
            "mkv": clip(os.path.join(d, "clip.mkv"), *H264),
            "ts": clip(os.path.join(d, "clip.ts"), *H264),
            "mxf": clip(os.path.join(d, "clip.mxf"), *MPEG2),
            # Read in stretches from the key frames of its open GOPs, as broadcast MXF has them.
            "mxf-b": clip(os.path.join(d, "b-frames.mxf"), *MPEG2, "-bf", "2"),
            # MPEG-2 with B-frames in open GOPs, as DVDs have it.
            "vob": clip(os.path.join(d, "clip.mpg"), *MPEG2, "-bf", "2", "-f", "vob"),
            # No presentation times in AVI: the decoder holds pictures back and reorders them.
            "avi-b": clip(os.path.join(d, "b-frames.avi"), *MPEG4, "-bf", "2"),
            "avi-mpeg2": clip(os.path.join(d, "mpeg2.avi"), *MPEG2),
            # Open GOPs again, with frames stamped in the order the decoder gives them out.
            "avi-mpeg2-b": clip(os.path.join(d, "mpeg2-b-frames.avi"), *MPEG2, "-bf", "2"),
            "avi-h264": clip(os.path.join(d, "h264.avi"), *H264),
        }

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def file(self, name):
        return os.path.join(self.dir.name, name)

    def test_intact_files_give_every_cut_on_its_frame_without_a_warning(self):
        for name, path in self.clips.items():
            with self.subTest(name):
                status, frames, err = scan(path)
                self.assertEqual((status, frames, err), (0, CUTS, ""))

    def test_damaged_files_fail_or_warn_in_words(self):
        mkv, avi = self.clips["mkv"], self.clips["avi-mpeg2"]
        cases = [
            # (file, exit status, markers or None to leave them, the message as a pattern or None)
            (edited(mkv, self.file("zeroed.mkv"), zero_a_cluster_on), 1, [],
             r'The file "zeroed\.mkv" could not be scanned: \d+\.\d% of its frames could not be '
             r"read \(the first at \d+\.\d\d s\); its video data is damaged or missing\."),
            (edited(mkv, self.file("lying.mkv"), default_duration(1_000_000_000 // 60)), 0, CUTS,
             r'Warning: The file "lying\.mkv" states 60 frames a second, but its frames are shown '
             r"at 25 a second; they are counted as they are shown\."),
            (edited(mkv, self.file("cut64.mkv"), lambda b: b[:64]), 1, [],
             r'The file "cut64\.mkv" could not be opened: it ends before its header does \(it is '
             r"cut short\)\."),
            (edited(avi, self.file("quarter.avi"), lambda b: b[:len(b) // 4]), 1, [],
             r'The file "quarter\.avi" could not be scanned: it is cut short: its video stops at '
             r"\d\.\d\d s of 4\.00 s\."),
            (edited(self.clips["ts"], self.file("half.ts"), lambda b: b[:len(b) // 2]), 0, None,
             r'Warning: The file "half\.ts" is cut short: its video stops at \d\.\d\d s, and '
             r"what followed is missing\."),
            # Its index is gone with its end: decoded from its start, its frames on their frames.
            (edited(self.clips["mxf"], self.file("short.mxf"), lambda b: b[:len(b) * 99 // 100]),
             0, CUTS, None),
        ]
        for path, status, frames, message in cases:
            with self.subTest(os.path.basename(path)):
                got_status, got_frames, err = scan(path)
                self.assertEqual(got_status, status, err)
                if frames is not None:
                    self.assertEqual(got_frames, frames)
                lines = [line for line in err.splitlines() if not line.startswith("ffmpeg:")]
                if message is None:
                    self.assertEqual(lines, [])
                    continue
                self.assertEqual(len(lines), 1, err)
                self.assertRegex(lines[0], "^" + message + "$")

    def test_probe_reads_the_rate_the_frames_are_shown_at(self):
        lying = edited(self.clips["mkv"], self.file("lying-probe.mkv"),
                       default_duration(1_000_000_000 // 60))
        r = subprocess.run([CLI, "probe", lying], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Frame rate: 25 fps\n", r.stdout)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
