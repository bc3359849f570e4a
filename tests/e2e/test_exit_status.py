"""Exit statuses for scripts: with -es 1 the tool exits with 0, 1 or 2 and names every failed
image or document on standard error; its standard output stays byte for byte what it is
without -es, and without -es the status is 0 and standard error empty, as it always was."""

import os
import subprocess
import unittest

from PIL import Image

from rp_e2e import BANNER, BINARY, TempDirTest

SKIPPED = "Skipped (Unsurpported File Type)"
NO_FILE = "No file has been converted to PDF document!"
OPEN_FAILED = ("Destination PDF file open failed. (file name invalid? or file already "
               "opened?)")


class ExitStatus(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src, self.dst = self.path("in"), self.path("out")
        os.mkdir(self.src)
        os.mkdir(self.dst)

    def image(self, name, damaged=False):
        path = os.path.join(self.src, name)
        if damaged:
            with open(path, "wb") as f:
                f.write(b"\xff\xd8\xff\xe0 not really a JPEG")
        else:
            Image.new("RGB", (16, 12), (200, 30, 30)).save(path, quality=90)
        return path

    def raw(self, args):
        self.assertTrue(BINARY and os.path.exists(BINARY), "RAVELPIX_BINARY must name the tool")
        return subprocess.run([BINARY] + args, cwd=self.tmp, capture_output=True, timeout=60)

    def both(self, args, fresh_output=True):
        """Runs without and with -es 1 (from the same starting point); returns the second run
        after checking that the first exits with 0 and a silent standard error, and that standard
        output is the same."""
        quiet = self.raw(args)
        self.assertEqual((quiet.returncode, quiet.stderr), (0, b""), args)
        if fresh_output:
            for name in os.listdir(self.dst):
                os.remove(os.path.join(self.dst, name))
        loud = self.raw(args + ["-es", "1"])
        self.assertEqual(loud.stdout, quiet.stdout, args)
        return loud

    def assert_run(self, args, status, lines, **kw):
        done = self.both(args, **kw)
        self.assertEqual(done.returncode, status, done.stderr)
        self.assertEqual(done.stderr.decode().splitlines(), lines)
        return done

    def test_runs_of_images(self):
        good = self.image("a.jpg")
        bad = self.image("b.jpg", damaged=True)
        base = ["-sd", self.src, "-dd", self.dst]
        src = self.src + "/"
        # a damaged image among good ones, one document per image and all in one
        self.assert_run(base, 1, [f"ravelpix: {bad}: {SKIPPED}"])
        self.assertTrue(os.path.exists(os.path.join(self.dst, "a.jpg.pdf")))
        self.assert_run(base + ["-bm", "1", "-df", "all.pdf"], 1, [f"ravelpix: {bad}: {SKIPPED}"])
        # every image converted
        self.assert_run(base + ["-sf", "a.jpg"], 0, [])
        # existing outputs kept by the overwrite policy are no failure
        self.assert_run(base + ["-sf", "a.jpg"], 0, [], fresh_output=False)
        # nothing converts: every image named, in both modes
        os.remove(good)
        self.image("c.jpg", damaged=True)
        both_bad = [f"ravelpix: {bad}: {SKIPPED}", f"ravelpix: {src}c.jpg: {SKIPPED}"]
        self.assert_run(base, 1, both_bad)
        self.assert_run(base + ["-bm", "1", "-df", "all.pdf"], 1, both_bad)
        # no image in the source at all
        for name in os.listdir(self.src):
            os.remove(os.path.join(self.src, name))
        self.assert_run(base, 1, [f"ravelpix: {src}: {NO_FILE}"])
        # a source folder that cannot be listed
        self.assert_run(["-sd", self.path("absent"), "-dd", self.dst], 1,
                        [f"ravelpix: {self.path('absent')}/: Invalide folder name!"])

    def test_one_line_per_failure_whatever_the_name(self):
        self.image("forged.jpg: Build_Ok\nravelpix: x.jpg", damaged=True)
        self.assert_run(["-sd", self.src, "-dd", self.dst], 1,
                        [f"ravelpix: {self.src}/forged.jpg: Build_Ok\\nravelpix: x.jpg: "
                         f"{SKIPPED}"])

    def test_document_that_cannot_be_written(self):
        self.image("a.jpg")
        missing = self.path("no such folder")
        self.assert_run(["-sd", self.src, "-dd", missing], 1,
                        [f"ravelpix: {missing}/a.jpg.pdf: {OPEN_FAILED}"])

    def test_refused_command_lines(self):
        ok = ["-sd", self.src, "-dd", self.dst]
        rows = [
            (ok + ["-es", "1", "-xyz", "1"], b"Error:\nOption is unknown.\n"
             b"[Usage: ravelpix without options lists every option]\nOption: -xyz\n",
             "ravelpix: -xyz: Option is unknown."),
            (ok + ["-es", "1", "photo.jpg"], b"Error:\nArgument is not an option name.\n"
             b"[Usage: -option \"option value\"]\nArgument: photo.jpg\n",
             "ravelpix: photo.jpg: Argument is not an option name."),
            (ok + ["-es", "yes"], b"Error:\nExit status mode is invalid.\n[Usage: -es 0/1]\n"
             b"0 - Always exit with status 0\n1 - Exit with status 1 when an image or document "
             b"failed, 2 when the command line is invalid\n",
             "ravelpix: -es: Exit status mode is invalid."),
            (ok + ["-bm", "2", "-es", "1"], b"Error:\nBuild mode is invalid.\n[Usage: -bm 0/1]\n"
             b"0 - Build one image to one PDF file\n1 - Build all images to one PDF file\n",
             "ravelpix: -bm: Build mode is invalid."),
            (["-dd", self.dst, "-es", "1"],
             b'Error:\nPlease set source folder.\n[Usage: -sd "source folder"]\n',
             "ravelpix: -sd: Please set source folder."),
        ]
        for args, message, line in rows:
            with self.subTest(args=args):
                done = self.raw(args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, BANNER + message)
                self.assertEqual(done.stderr.decode(), line + "\n")
        self.assertEqual(os.listdir(self.dst), [], "a refused command line writes nothing")
        # without -es the unknown option and the stray argument are passed over as always
        self.image("a.jpg")
        for extra in (["-xyz", "1"], ["photo.jpg"], ["-es", "0", "-xyz", "1"]):
            done = self.raw(ok + extra)
            self.assertEqual((done.returncode, done.stderr), (0, b""), extra)
        # a log file that cannot be opened is a failure of the run, not of the command line
        log = self.path("no such folder", "run.log")
        done = self.raw(ok + ["-logf", log, "-es", "1"])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), f"ravelpix: {log}: Destination log file open "
                         "failed. (file name invalid? or file already opened?)\n")


if __name__ == "__main__":
    unittest.main()
