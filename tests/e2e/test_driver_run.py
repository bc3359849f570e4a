"""A run of the real tool over a folder: console texts, log texts, and which images it takes."""

import datetime
import os
import re
import unittest
import zoneinfo

from PIL import Image

from rp_e2e import BANNER, NO_FILE, RULE, TempDirTest, converts, run, run_texts

# A zone with an odd offset, so that a stamp in UTC (or any other zone) cannot pass for local time.
ZONE = "Asia/Kathmandu"
STAMP = rb"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"

# The fixture folder: images, a hidden image, a folder named like an image, other files.
ACCEPTED_IN_ORDER = ["$(x);'q'&`y`.jpg", "b.jp2", "img2.JPG", "img10.jpg", "with space.jpeg",
                     "Z1.JPEG", "ünï €.jpf"]
PASSED_OVER = ["c.tif", "noext", ".hidden.jpg", "notes.jpg.txt"]


def make_image(path):
    image = Image.new("RGB", (16, 12), (40, 120, 200))
    ext = path.rsplit(".", 1)[-1].lower()
    if ext in ("jpg", "jpeg"):
        image.save(path, "JPEG")
    elif ext in ("jp2", "jpf"):
        image.save(path, "JPEG2000")
    else:
        with open(path, "wb") as f:
            f.write(b"not an image\n")


class DriverRun(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("in dir")
        self.dst = self.path("out")
        self.log = self.path("run.log")
        os.mkdir(self.src)
        os.mkdir(self.dst)
        for name in ACCEPTED_IN_ORDER + PASSED_OVER:
            make_image(os.path.join(self.src, name))
        os.mkdir(os.path.join(self.src, "d.jpg"))
        make_image(os.path.join(self.src, "d.jpg", "inner.jpg"))
        self.env = dict(os.environ, TZ=ZONE)

    def tool(self, *args):
        return run(self, list(args), cwd=self.tmp, env=self.env)

    def now(self):
        return datetime.datetime.now(zoneinfo.ZoneInfo(ZONE)).replace(tzinfo=None, microsecond=0)

    def read_log(self):
        with open(self.log, "rb") as f:
            return f.read()

    def assert_runs(self, log, bodies, window, before=b""):
        """The log holds `before` and then one run per body, stamped in local time."""
        pattern = re.escape(before) + b"".join(
            rb"\nBuilding Start: " + STAMP + b"\n" + RULE + b"\n" + re.escape(body) + RULE +
            rb"\nBuilding Finished: " + STAMP + b"\n" for body in bodies)
        match = re.fullmatch(pattern, log)
        self.assertIsNotNone(match, log)
        for stamp in match.groups():
            t = datetime.datetime.strptime(stamp.decode(), "%Y/%m/%d %H:%M:%S")
            self.assertTrue(window[0] <= t <= window[1], (stamp, window))

    def texts(self, mode):
        """Console and log body of a run over the fixture folder."""
        if mode == 0:
            entries = [(f"{self.src}/{n}", f"{self.dst}/{n}.pdf", converts(n))
                       for n in ACCEPTED_IN_ORDER]
        else:
            entries = [(f"{self.src}/{n}", f"{self.dst}/all.pdf", converts(n))
                       for n in ACCEPTED_IN_ORDER]
        return run_texts(mode, entries)

    def outputs(self, mode):
        if mode == 1:
            return ["all.pdf"] if any(converts(n) for n in ACCEPTED_IN_ORDER) else []
        return sorted(n + ".pdf" for n in ACCEPTED_IN_ORDER if converts(n))

    def test_folder_run_writes_its_texts(self):
        start = self.now()
        out = self.tool("-sd", self.src, "-dd", self.dst, "-logf", self.log)
        window = (start, self.now())
        console, body = self.texts(0)
        self.assertEqual(out, BANNER + console)
        self.assert_runs(self.read_log(), [body], window)
        self.assertEqual(sorted(os.listdir(self.dst)), self.outputs(0))

    def test_folder_mode_takes_visible_images_in_natural_order(self):
        # A destination folder that leaves no room for any output name makes the driver log
        # every image it takes, before any document would be built.
        dst = "/" + "o" * 501
        start = self.now()
        self.tool("-sd", self.src + "/", "-dd", dst, "-logf", self.log, "-bs", "0")
        lines = b"".join(
            os.fsencode(f"{self.src}/{name}\t{dst}/{name}.pdf\t") +
            b"Skipped (output path longer than 511 characters)\n" for name in ACCEPTED_IN_ORDER)
        self.assert_runs(self.read_log(), [lines + NO_FILE], (start, self.now()))

    def test_list_mode_drops_empty_parts_and_takes_listed_hidden_files(self):
        dst = "/" + "o" * 501
        start = self.now()
        self.tool("-sd", self.src, "-dd", dst, "-logf", self.log, "-sf",
                  "//img10.jpg//c.tif/.hidden.jpg/missing.jp2/")
        lines = b"".join(
            os.fsencode(f"{self.src}/{name}\t{dst}/{name}.pdf\t") +
            b"Skipped (output path longer than 511 characters)\n"
            for name in ["img10.jpg", ".hidden.jpg", "missing.jp2"])
        self.assert_runs(self.read_log(), [lines + NO_FILE], (start, self.now()))

    def test_status_off_leaves_the_console_to_the_banner(self):
        start = self.now()
        out = self.tool("-sd", self.src, "-dd", self.dst, "-logf", self.log, "-bs", "0")
        self.assertEqual(out, BANNER)
        self.assert_runs(self.read_log(), [self.texts(0)[1]], (start, self.now()))

    def test_log_append_and_overwrite(self):
        before = b"kept from an earlier run\n"
        with open(self.log, "wb") as f:
            f.write(before)
        start = self.now()
        body = self.texts(1)[1]
        args = ("-sd", self.src, "-dd", self.dst, "-bm", "1", "-df", "all.pdf", "-om", "1",
                "-logf", self.log)
        self.tool(*args, "-logm", "append")
        self.tool(*args)  # append is the default
        self.assert_runs(self.read_log(), [body, body], (start, self.now()), before)
        self.tool(*args, "-logm", "overwrite")
        self.assert_runs(self.read_log(), [body], (start, self.now()))

    def test_missing_source_folder(self):
        missing = self.path("no such folder")
        for status, console in ((b"1", b"\nBuilding...\n\nInvalide folder name!\n" + NO_FILE),
                                (b"0", b"\nInvalide folder name!\n")):
            start = self.now()
            out = self.tool("-sd", missing, "-dd", self.dst, "-bs", status, "-logf", self.log,
                            "-logm", "overwrite")
            self.assertEqual(out, BANNER + console)
            self.assert_runs(self.read_log(), [NO_FILE], (start, self.now()))

    def test_combined_mode(self):
        start = self.now()
        out = self.tool("-sd", self.src, "-dd", self.dst, "-bm", "1", "-df", "all.pdf",
                        "-logf", self.log)
        console, body = self.texts(1)
        self.assertEqual(out, BANNER + console)
        self.assert_runs(self.read_log(), [body], (start, self.now()))
        self.assertEqual(os.listdir(self.dst), self.outputs(1))

    def test_run_without_log_file(self):
        out = self.tool("-sd", self.src, "-dd", self.dst)
        self.assertEqual(out, BANNER + self.texts(0)[0])
        self.assertEqual(sorted(os.listdir(self.tmp)), ["in dir", "out"])


if __name__ == "__main__":
    unittest.main()
