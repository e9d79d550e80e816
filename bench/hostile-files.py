#!/usr/bin/env python3
"""Makes hostile and damaged inputs and reports how tallvex-cli ends on each.

    bench/hostile-files.py [CLI] [--keep] [--only SUBSTRING]

CLI is the tallvex-cli to run (build/default/src/cli/tallvex-cli by default). Every input is made
in a scratch folder from small clips of the ffmpeg CLI and byte edits: files that refer to the
network or to other files, timing and edit-list bombs, damaged Matroska, AVI, MPEG-TS, MPEG-PS
and MXF files, impossible QuickTime tables, huge pictures, files that are not video, and output
targets that cannot be written. For each it prints one line: the exit status, the peak resident
memory and the seconds the command took (from /usr/bin/time -v), and the first line of its
message (stderr, else stdout). It checks nothing: the tests do; this shows what a user would see.
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RATE = 25
SIZE = "320x180"
TIMEOUT = 60


def ffmpeg(*args: str) -> None:
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args],
                   check=True)


def shots_graph() -> str:
    """Four one-second shots of clearly different pictures: cuts at frames 25, 50 and 75."""
    sources = [f"testsrc2=s={SIZE}:r={RATE}", f"mandelbrot=s={SIZE}:r={RATE}",
               f"smptebars=s={SIZE}:r={RATE},scroll=h=0.01",
               f"cellauto=s={SIZE}:r={RATE}:rule=110:seed=3"]
    parts = [f"{s},trim=duration=1,setpts=PTS-STARTPTS,format=yuv420p[s{i}];"
             for i, s in enumerate(sources)]
    return "".join(parts) + "[s0][s1][s2][s3]concat=n=4:v=1:a=0[v]"


def clip(path: Path, *encoder: str) -> Path:
    ffmpeg("-filter_complex", shots_graph(), "-map", "[v]", *encoder, str(path))
    return path


H264 = ("-c:v", "libx264", "-g", "12", "-bf", "2", "-sc_threshold", "0")
MPEG2 = ("-c:v", "mpeg2video", "-q:v", "4", "-g", "12")


# --- ISO boxes --------------------------------------------------------------------------------

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"moof", b"traf", b"mvex"}


def boxes(data: bytes, start: int = 0, end: int | None = None):
    """Yields (type, offset, header size, size) of every box, depth first."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header:
            return
        yield kind, at, header, size
        if kind in CONTAINERS:
            yield from boxes(data, at + header, at + size)
        at += size


def find_box(data: bytes, kind: bytes, nth: int = 0) -> tuple[int, int, int]:
    found = [(at, header, size) for k, at, header, size in boxes(data) if k == kind]
    return found[nth]


def patch_iso(source: Path, target: Path, edit) -> Path:
    data = bytearray(source.read_bytes())
    edit(data)
    target.write_bytes(data)
    return target


def remove_box(data: bytearray, kind: bytes) -> None:
    """Turns the box into padding ('free'), which every reader skips."""
    at, _, _ = find_box(data, kind)
    data[at + 4:at + 8] = b"free"


def set_stts(data: bytearray, entries: list[tuple[int, int]]) -> None:
    """Rewrites the stts entries in place (the new list must not be longer)."""
    at, header, size = find_box(data, b"stts")
    old = struct.unpack(">I", data[at + header + 4:at + header + 8])[0]
    assert len(entries) <= old
    body = struct.pack(">I", len(entries)) + b"".join(struct.pack(">II", c, d) for c, d in entries)
    data[at + header + 4:at + header + 4 + len(body)] = body


def set_ctts(data: bytearray, offset: int) -> None:
    """Gives every other entry of the ctts box the offset."""
    at, header, _ = find_box(data, b"ctts")
    count = struct.unpack(">I", data[at + header + 4:at + header + 8])[0]
    for i in range(0, count, 2):
        entry = at + header + 8 + 8 * i
        data[entry + 4:entry + 8] = struct.pack(">I", offset)


def set_mdhd_timescale(data: bytearray, timescale: int) -> None:
    at, header, _ = find_box(data, b"mdhd")
    version = data[at + header]
    offset = at + header + 4 + (16 if version == 1 else 8)
    data[offset:offset + 4] = struct.pack(">I", timescale)


def set_first_edit(data: bytearray, duration: int, media_time: int) -> None:
    """Needs a version-1 elst (ffmpeg writes one for long empty edits)."""
    at, header, _ = find_box(data, b"elst")
    assert data[at + header] == 1
    entry = at + header + 8
    data[entry:entry + 16] = struct.pack(">Qq", duration, media_time)


# --- Other byte edits -------------------------------------------------------------------------

def write_edit(source: Path, target: Path, edit) -> Path:
    data = bytearray(source.read_bytes())
    data = edit(data) or data
    target.write_bytes(bytes(data))
    return target


def zero_share(data: bytearray, start: float, share: float) -> None:
    first = int(len(data) * start)
    count = int(len(data) * share)
    data[first:first + count] = bytes(count)


def zero_from_cluster(data: bytearray, start: float, share: float) -> None:
    """Zeroes the share of the file from the Matroska cluster nearest to `start` on."""
    clusters = [at for at in range(len(data) - 4) if data[at:at + 4] == b"\x1f\x43\xb6\x75"]
    first = min(clusters, key=lambda at: abs(at - len(data) * start))
    count = int(len(data) * share)
    data[first:first + count] = bytes(count)


def flip_bytes(data: bytearray, count: int, seed: int) -> None:
    state = seed
    for _ in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        at = 4096 + (state >> 33) % (len(data) - 4608)
        data[at] ^= 0xFF


def matroska_default_duration(data: bytearray, nanoseconds: int) -> None:
    """Rewrites the track's DefaultDuration (element 0x23E383, 4-byte value as ffmpeg writes)."""
    at = data.find(b"\x23\xe3\x83\x84")
    assert at >= 0, "no DefaultDuration"
    data[at + 4:at + 8] = struct.pack(">I", nanoseconds)


# --- The inputs -------------------------------------------------------------------------------

class Case:
    def __init__(self, name: str, make, command=("scan",), stdout=None, signal_after=None,
                 timeout: float = TIMEOUT):
        self.name = name
        self.make = make
        self.command = command
        self.stdout = stdout  # "full", "closed", or None for a pipe
        self.signal_after = signal_after  # (signal, seconds)
        self.timeout = timeout


def make_cases(scratch: Path) -> list[Case]:
    clips = {}

    def base(name: str, *encoder: str):
        def get() -> Path:
            if name not in clips:
                clips[name] = clip(scratch / "clean" / name, *encoder)
            return clips[name]
        return get

    mp4 = base("clip.mp4", *H264, "-movflags", "+faststart")
    mkv = base("clip.mkv", *H264)
    avi = base("clip.avi", "-c:v", "mpeg4", "-q:v", "4", "-g", "12")
    ts = base("clip.ts", *H264)
    mxf = base("clip.mxf", *MPEG2)
    vob = base("clip.mpg", *MPEG2, "-bf", "2", "-f", "vob")
    d = scratch / "inputs"

    def text(name: str, content: str):
        def make() -> Path:
            (d / name).write_text(content)
            return d / name
        return make

    def edited(source, name: str, edit):
        return lambda: write_edit(source(), d / name, edit)

    def iso(name: str, edit, source=mp4):
        return lambda: patch_iso(source(), d / name, edit)

    def long_empty_edit(name: str, seconds: int):
        def make() -> Path:
            offset = d / ("offset-" + name)
            # ffmpeg writes a version-1 edit list for an empty edit this long.
            ffmpeg("-i", str(mp4()), "-c", "copy", "-output_ts_offset", "3000000", str(offset))
            return patch_iso(offset, d / name, lambda b: set_first_edit(b, seconds * 1000, -1))
        return make

    def zero_duration_samples(name: str, count: int):
        """A hand-made movie of `count` one-byte samples of duration 0, in a sparse file."""
        def make() -> Path:
            def box(kind: bytes, payload: bytes) -> bytes:
                return struct.pack(">I", 8 + len(payload)) + kind + payload

            def full(kind: bytes, payload: bytes, version: int = 0) -> bytes:
                return box(kind, bytes([version, 0, 0, 0]) + payload)

            entry = box(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) +
                        struct.pack(">HH", 64, 36) + bytes(50))
            def stbl(chunk: int) -> bytes:
                return box(b"stbl", full(b"stsd", struct.pack(">I", 1) + entry) +
                           full(b"stts", struct.pack(">III", 1, count, 0)) +
                           full(b"stsc", struct.pack(">IIII", 1, 1, count, 1)) +
                           full(b"stsz", struct.pack(">II", 1, count)) +
                           full(b"stco", struct.pack(">II", 1, chunk)))

            def moov(chunk: int) -> bytes:
                mvhd = full(b"mvhd", bytes(8) + struct.pack(">II", 600, 600) + bytes(80))
                tkhd = full(b"tkhd", bytes(8) + struct.pack(">I", 1) + bytes(64))
                mdhd = full(b"mdhd", bytes(8) + struct.pack(">II", 600, 0) + bytes(4))
                hdlr = full(b"hdlr", bytes(4) + b"vide" + bytes(13))
                minf = box(b"minf", stbl(chunk))
                return box(b"moov", mvhd + box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + minf)))

            ftyp = box(b"ftyp", b"isom" + bytes(4) + b"isom")
            head = ftyp + moov(0)
            head = ftyp + moov(len(head) + 16)
            path = d / name
            with open(path, "wb") as out:
                out.write(head + struct.pack(">I4sQ", 1, b"mdat", 16 + count))
            os.truncate(path, len(head) + 16 + count)
            return path
        return make

    def huge_pictures() -> Path:
        pictures = d / "huge-frames"
        pictures.mkdir(exist_ok=True)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=16000x16000:r=1", "-frames:v", "1",
               str(pictures / "frame.png"))
        path = d / "huge.mov"
        ffmpeg("-stream_loop", "3", "-i", str(pictures / "frame.png"), "-c:v", "png",
               "-r", "25", str(path))
        return path

    def still(name: str, *args: str):
        return lambda: (ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={SIZE}", "-frames:v", "1",
                               *args, str(d / name)), d / name)[1]

    def sound(name: str):
        return lambda: (ffmpeg("-f", "lavfi", "-i", "sine=d=2", str(d / name)), d / name)[1]

    def fifo() -> Path:
        path = d / "nobody-reads.mid"
        os.mkfifo(path)
        return path

    sdp = ("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=stream\nc=IN IP4 0.0.0.0\nt=0 0\n"
           "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n")
    playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nclip.ts\n#EXT-X-ENDLIST\n"
    concat = "ffconcat version 1.0\nfile clip.mp4\n"

    def every_sample_key(data: bytearray) -> None:
        remove_box(data, b"stss")

    def fragments_without_samples() -> Path:
        fragmented = d / "fragmented-source.mp4"
        ffmpeg("-i", str(mp4()), "-c", "copy", "-movflags", "+frag_keyframe+empty_moov",
               str(fragmented))
        def edit(data: bytearray) -> None:
            for kind, at, header, _ in list(boxes(data)):
                if kind == b"trun":
                    data[at + header + 4:at + header + 8] = bytes(4)  # sample count 0
        return patch_iso(fragmented, d / "empty-fragments.mp4", edit)

    export = ("export", "-o", str(d / "out.mid"))

    return [
        # No network, no other files.
        Case("session description (SDP)", text("stream.sdp", sdp), ("probe",), timeout=20),
        Case("session description, export", text("stream2.sdp", sdp), export,
             signal_after=(signal.SIGINT, 2.0), timeout=20),
        Case("HLS playlist", text("list.m3u8", playlist)),
        Case("concat list", text("list.ffconcat", concat)),
        Case("text file", text("notes.mp4", "Reel 1, cut list to follow.\n" * 20)),
        Case("PNG picture", still("picture.mp4", "-f", "image2", "-c:v", "png")),
        Case("JPEG picture", still("picture.mov", "-f", "image2", "-c:v", "mjpeg")),
        Case("sound only (WAV named .mov)", sound("tone.mov")),
        # Bounds from the media.
        Case("empty edit of 10^12 s, export", long_empty_edit("edit-1e12.mp4", 10**12),
             export),
        Case("empty edit of 10^13 s, export", long_empty_edit("edit-1e13.mp4", 10**13),
             export),
        Case("midi --frames 10^14", lambda: None,
             ("midi", "--fps", "25", "--session-start", "0", "--video-start", "0",
              "--frames", "100000000000000", "-o", str(d / "far.mid"))),
        Case("2^20 zero-duration samples", zero_duration_samples("zero-durations.mp4", 1 << 20)),
        Case("2^16 zero-duration samples", zero_duration_samples("zero-durations-16.mp4", 1 << 16)),
        Case("four 16000 x 16000 PNG frames", huge_pictures),
        # Damaged containers other than QuickTime.
        Case("Matroska, 10 % zeroed from a cluster on",
             edited(mkv, "zeroed.mkv", lambda b: zero_from_cluster(b, 0.45, 0.10))),
        Case("Matroska, 10 % zeroed inside pictures",
             edited(mkv, "zeroed-pictures.mkv", lambda b: zero_share(b, 0.45, 0.10))),
        Case("Matroska, bytes flipped", edited(mkv, "flipped.mkv", lambda b: flip_bytes(b, 40, 5))),
        Case("Matroska cut to 64 bytes", edited(mkv, "cut64.mkv", lambda b: b[:64])),
        Case("Matroska default duration lies",
             edited(mkv, "lying-duration.mkv",
                    lambda b: matroska_default_duration(b, 1_000_000_000 // 60))),
        Case("AVI cut at a quarter", edited(avi, "quarter.avi", lambda b: b[:len(b) // 4])),
        Case("AVI with a zeroed header", edited(avi, "zeroed-header.avi",
                                               lambda b: b[:32] + bytes(2016) + b[2048:])),
        Case("MPEG-TS cut at half", edited(ts, "half.ts", lambda b: b[:len(b) // 2])),
        Case("MXF missing its last 1 %", edited(mxf, "short.mxf", lambda b: b[:len(b) * 99 // 100])),
        Case("valid MPEG-PS (open GOPs)", vob),
        # Impossible QuickTime timing.
        Case("huge stts delta", iso("huge-delta.mp4", lambda b: set_stts(b, [(100, 0x7FFFFFFF)]))),
        Case("negative stts delta", iso("negative-delta.mp4", lambda b: set_stts(b, [(100, 0xFFFFFF00)]))),
        Case("huge ctts offsets", iso("huge-ctts.mp4", lambda b: set_ctts(b, 0x7FFFFF00))),
        Case("media timescale of 1", iso("timescale-1.mp4", lambda b: set_mdhd_timescale(b, 1))),
        Case("edit past the end", iso("edit-past-end.mp4",
                                      lambda b: set_first_edit_v0(b, 4000, 10**9))),
        Case("fragments without samples", fragments_without_samples),
        Case("every sample a key frame", iso("all-keys.mp4", every_sample_key)),
        # Output.
        Case("export -o FIFO without a reader, Ctrl-C", lambda: (mp4(), fifo())[0],
             ("export", "-o", str(d / "nobody-reads.mid")), signal_after=(signal.SIGINT, 3.0)),
        Case("scan > /dev/full", mp4, ("scan",), stdout="full"),
        Case("probe > /dev/full", mp4, ("probe",), stdout="full"),
        Case("timecode > /dev/full", lambda: None, ("timecode", "01000000", "--fps", "25"),
             stdout="full"),
        Case("scan with stdout closed", mp4, ("scan",), stdout="closed"),
        Case("probe with stdout closed", mp4, ("probe",), stdout="closed"),
        Case("missing file in a folder", lambda: d / "no-such-folder" / "reel.mp4"),
        Case("scan -x.mp4", lambda: None, ("scan", "-x.mp4")),
    ]


def set_first_edit_v0(data: bytearray, duration: int, media_time: int) -> None:
    """An edit list of one edit, written in place of ffmpeg's (a version-0 elst of one entry)."""
    at, header, size = find_box(data, b"elst")
    body = struct.pack(">BBBBIIiI", 0, 0, 0, 0, 1, duration, media_time, 0x10000)
    data[at + header:at + header + len(body)] = body
    data[at:at + 4] = struct.pack(">I", header + len(body))
    # What remains of the old box becomes padding.
    rest = size - header - len(body)
    if rest >= 8:
        end = at + header + len(body)
        data[end:end + 8] = struct.pack(">I4s", rest, b"free")


def run_case(cli: str, case: Case, path: Path | None) -> tuple[int, float, float, str]:
    args = [cli, *case.command]
    if path is not None and case.command[0] in ("scan", "probe", "export"):
        args.append(str(path))
    stats = tempfile.NamedTemporaryFile(delete=False)
    stats.close()
    stdout = subprocess.PIPE
    if case.stdout == "full":
        stdout = open("/dev/full", "wb")
    if case.stdout == "closed":
        args = ["sh", "-c", 'exec "$@" >&-', "sh", *args]
    command = ["/usr/bin/time", "-v", "-o", stats.name, *args]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=stdout, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        if case.signal_after:
            try:
                process.wait(timeout=case.signal_after[1])
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, case.signal_after[0])
        out, err = process.communicate(timeout=case.timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return -1, 0.0, time.monotonic() - started, f"still running after {case.timeout} s"
    seconds = time.monotonic() - started
    peak = 0.0
    for line in Path(stats.name).read_text(errors="replace").splitlines():
        if "Maximum resident set size" in line:
            peak = int(line.split(":")[1]) / 1024
    os.unlink(stats.name)
    text = (err or b"").decode(errors="replace").strip()
    if not text and out:
        text = out.decode(errors="replace").strip().replace("\n", " | ")
    lines = [l for l in text.splitlines() if not l.startswith("Command exited")]
    message = " / ".join(lines[:3])
    return process.returncode, peak, seconds, message


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?", default=str(ROOT / "build/default/src/cli/tallvex-cli"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--only", help="run the cases whose name holds this text")
    options = parser.parse_args()
    if not os.access(options.cli, os.X_OK):
        print(f"no tallvex-cli at {options.cli}: build it first", file=sys.stderr)
        return 2
    scratch = Path(tempfile.mkdtemp(prefix="hostile-files."))
    (scratch / "clean").mkdir()
    (scratch / "inputs").mkdir()
    try:
        for case in make_cases(scratch):
            if options.only and options.only not in case.name:
                continue
            path = case.make()
            status, peak, seconds, message = run_case(options.cli, case, path)
            print(f"{case.name:42} exit {status:4}  {peak:7.1f} MB  {seconds:6.2f} s  {message}",
                  flush=True)
    finally:
        if options.keep:
            print(f"scratch folder: {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
