#!/usr/bin/env python3
"""Builds the Debian package from the build tree, checks it with lintian, unpacks it into a
scratch root and runs both programs from there; `cmake --install --strip` must install the same
files."""

import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

CMAKE = CPACK = BUILD = FIXTURES = VERSION = None  # set from the command line

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
INSTALLED = sorted(
    ["bin/tallvex", "bin/tallvex-cli",
     "share/applications/tallvex.desktop",
     "share/icons/hicolor/scalable/apps/tallvex.svg",
     "share/man/man1/tallvex.1.gz", "share/man/man1/tallvex-cli.1.gz",
     "share/doc/tallvex/copyright", "share/doc/tallvex/changelog.gz"]
    + [f"share/icons/hicolor/{n}x{n}/apps/tallvex.png" for n in ICON_SIZES])

# Without a display, as on a server or in CI: --version must not need one.
NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
NO_DISPLAY.pop("QT_QPA_PLATFORM", None)


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          env=NO_DISPLAY, **kwargs)


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        packaged = run(CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                       "-B", os.path.join(cls.scratch.name, "package"))
        if packaged.returncode != 0:
            raise AssertionError("cpack failed:\n" + packaged.stdout + packaged.stderr)
        debs = [name for name in os.listdir(os.path.join(cls.scratch.name, "package"))
                if name.endswith(".deb")]
        cls.deb = os.path.join(cls.scratch.name, "package", debs[0])
        cls.root = os.path.join(cls.scratch.name, "root")
        extracted = run("dpkg", "-x", cls.deb, cls.root)
        if extracted.returncode != 0:
            raise AssertionError("dpkg -x failed: " + extracted.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        r = run("dpkg-deb", "--field", self.deb, name)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def assert_stripped(self, binary):
        r = run("readelf", "--section-headers", "--wide", binary)
        self.assertEqual(r.returncode, 0, r.stderr)
        sections = set(re.findall(r"\] (\.\S+)", r.stdout))
        self.assertIn(".text", sections)
        self.assertFalse(sections & {".symtab", ".debug_info"}, binary)

    def test_control_fields(self):
        self.assertEqual(os.path.basename(self.deb), f"tallvex_{VERSION}_amd64.deb")
        self.assertEqual(self.field("Package"), "tallvex")
        self.assertEqual(self.field("Version"), VERSION)
        # Read from the libraries the binaries link, so that apt pulls exactly those.
        depends = self.field("Depends")
        for library in ("libavformat", "libavcodec", "libswscale", "libicu",
                        "libqt6widgets6", "libqt6svg6"):
            self.assertIn(library, depends)

    def test_contents_and_the_same_files_from_cmake_install(self):
        self.assertEqual(files_under(os.path.join(self.root, "usr")), INSTALLED)
        prefix = os.path.join(self.scratch.name, "prefix")
        r = run(CMAKE, "--install", BUILD, "--strip", "--prefix", prefix)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(files_under(prefix), INSTALLED)
        for root in (os.path.join(self.root, "usr"), prefix):
            for program in ("tallvex", "tallvex-cli"):
                binary = os.path.join(root, "bin", program)
                self.assert_stripped(binary)
                r = run(binary, "--version")
                self.assertEqual((r.returncode, r.stdout), (0, f"{program} {VERSION}\n"),
                                 r.stderr)

    def test_the_unpacked_command_line_scans(self):
        with open(os.path.join(FIXTURES, "manifest.json")) as f:
            data = json.load(f)
        entries = data["fixtures"] if isinstance(data, dict) else data
        fixture = next(e for e in entries if e["name"] == "timecode_25_start")
        r = run(os.path.join(self.root, "usr", "bin", "tallvex-cli"), "scan", "--json",
                os.path.join(FIXTURES, fixture["file"]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([m["frameIndex"] for m in json.loads(r.stdout)["markers"]],
                         fixture["cutFrames"])

    def test_manual_pages_name_every_option(self):
        commands = {"tallvex": [[]],
                    "tallvex-cli": [[], ["scan"], ["probe"], ["export"], ["midi"], ["timecode"]]}
        for program, words in commands.items():
            with gzip.open(os.path.join(self.root, "usr", "share", "man", "man1",
                                        program + ".1.gz"), "rt") as f:
                page = f.read().replace("\\-", "-")
            for command in words:
                r = run(os.path.join(self.root, "usr", "bin", program), *command, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                for option in set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", r.stdout)):
                    with self.subTest(program=program, command=command, option=option):
                        pattern = r"(?<![\w-])" + re.escape(option) + r"(?![\w-])"
                        self.assertTrue(re.search(pattern, page),
                                        f"{program}.1 does not mention {option}")
                for name in command:
                    self.assertIn(f".B {name}\n", page, f"{program}.1 has no {name} command")

    def test_lintian_finds_nothing_to_warn_about(self):
        r = run("lintian", "--fail-on", "error,warning", self.deb)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    CMAKE, CPACK, BUILD, FIXTURES, VERSION = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main()
