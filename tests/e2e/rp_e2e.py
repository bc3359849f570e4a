"""Shared helpers of the end-to-end tests: run the real tool and hold its fixed texts."""

import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("RAVELPIX_BINARY", "")

BANNER = b"\nPictavo (Server)\nVersion: v1.5 build 100305\n\n"

USAGE = (
    b"Usage: ravelpix <option <option value>>|[option <option value>]\n"
    b"options:\n"
    b"   <-sd>        set source directory of image files\n"
    b"   [-sf]        set source image file names, separate with '/',\n"
    b"                such as: \"a.jpg/b.jp2/c.jpf\"\n"
    b"   <-dd>        set directory of destination PDF files\n"
    b"   <-df>        set file name for destination PDF file\n"
    b"   [-bm]        0/1\n"
    b"                0: convert each image file to one PDF file\n"
    b"                1: convert all image files to one PDF file\n"
    b"   [-bs]        0/1\n"
    b"                0: don't show the building information and status\n"
    b"                1: show the building information and status\n"
    b"   [-om]        0/1\n"
    b"                0: skip building destination PDF file if it's already exist\n"
    b"                1: overwrite destination PDF file if it's already exist\n"
    b"   [-ps]        default/auto\n"
    b"                default: set PDF page size to default page size (A4)\n"
    b"                auto: automatically adjust PDF page size to source image size\n"
    b"   [-sl]        0/1/2\n"
    b"                0: no PDF password\n"
    b"                1: encrypt PDF document with 128-bit RC4\n"
    b"                2: encrypt PDF document with 128-bit AES\n"
    b"   [-up]        set open password for destination PDF file\n"
    b"   [-op]        set owner password for destination PDF file\n"
    b"   [-prtp]      0/1\n"
    b"                0: disable PDF file printing\n"
    b"                1: enable PDF file printing\n"
    b"   [-coep]      0/1\n"
    b"                0: disable copying and extracting graphics from PDF file\n"
    b"                1: enable copying and extracting graphics from PDF file\n"
    b"   [-modp]      0/1\n"
    b"                0: disable making any changes to PDF file\n"
    b"                1: enable making changes to PDF file\n"
    b"   [-comp]      0/1\n"
    b"                0: disable adding or changing comments to PDF file\n"
    b"                1: enable adding or changing comments to PDF file\n"
    b"   [-asep]      0/1\n"
    b"                0: disable inserting, deleting, or rotating pages\n"
    b"                1: enable inserting, deleting, or rotating pages\n"
    b"   [-filp]      0/1\n"
    b"                0: disable form field filling\n"
    b"                1: enable form field filling\n"
    b"   [-acep]      0/1\n"
    b"                0: disable extracting graphics for accessibility purposes\n"
    b"                1: enable extracting graphics for accessibility purposes\n"
    b"   [-hrpp]      0/1\n"
    b"                0: disable high-resolution printing\n"
    b"                1: enable high-resolution printing\n"
    b"   [-dit]       set 'title' for destination PDF file\n"
    b"   [-dia]       set 'author' for destination PDF file\n"
    b"   [-dis]       set 'subject' for destination PDF file\n"
    b"   [-dik]       set 'keywords' for destination PDF file\n"
    b"   [-logf]      set log file name for PDF building process\n"
    b"   [-logm]      overwrite/append\n"
    b"                overwrite: overwrite destination log file if it's already exist\n"
    b"                append: append current log information to destination log file\n"
)

# The lines of the options beyond the original set, after USAGE.
USAGE_MORE = (
    b"   [-ao]        0/1\n"
    b"                0: ignore the orientation tag of images\n"
    b"                1: turn images as their orientation tag says\n"
    b"   [-ps]        letter/legal/a3/a5\n"
    b"                letter: set PDF page size to Letter (612 x 792)\n"
    b"                legal: set PDF page size to Legal (612 x 1008)\n"
    b"                a3: set PDF page size to A3 (842 x 1191)\n"
    b"                a5: set PDF page size to A5 (420 x 595)\n"
    b"   [-po]        portrait/auto\n"
    b"                portrait: keep PDF pages upright\n"
    b"                auto: turn PDF page to landscape for an image wider than tall\n"
    b"   [-pm]        set margin around the image on the PDF page, in points or\n"
    b"                with the unit mm, cm or in, such as: \"15mm\"\n"
    b"   [-es]        0/1\n"
    b"                0: always exit with status 0\n"
    b"                1: exit with 1 if an image or document failed, 2 if the\n"
    b"                   command line is invalid; failures on standard error\n"
    b"   [-j]         set number of threads for converting, 1 to 64\n"
    b"                (default: the number of cores available)\n"
    b"   [-jc]        0/1\n"
    b"                0: transcode JPEG data\n"
    b"                1: copy JPEG data unchanged where viewers can read it as is\n"
)

NO_FILE = b"\nNo file has been converted to PDF document!\n"
RULE = b"-" * 74


def run(test, args, cwd=None, env=None):
    """Runs the tool; every run must exit with 0 and write nothing to stderr."""
    test.assertTrue(BINARY and os.path.exists(BINARY), "RAVELPIX_BINARY must name the built tool")
    proc = subprocess.run([BINARY] + [os.fsencode(a) if isinstance(a, str) else a for a in args],
                          cwd=cwd, env=env, capture_output=True, timeout=60)
    test.assertEqual(proc.returncode, 0, args)
    test.assertEqual(proc.stderr, b"", args)
    return proc.stdout


class TempDirTest(unittest.TestCase):
    """A fresh folder per test in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="rp_e2e_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


SUCCESS = b"\nBuilding complete successful!\n"
SKIPPED = b"Skipped (Unsurpported File Type)\n"


def converts(name):
    """Whether a valid image file of this name becomes a page."""
    ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
    return ext in ("jpg", "jpeg", "jp2", "jpf")


def run_texts(mode, entries):
    """Console (after the banner, status on) and log body (between the rules) of a run.

    entries: (image path, output path, whether it becomes a page) per accepted image, in order.
    """
    console = b"\nBuilding...\n" if mode == 0 else b"Building...\n"
    log = b""
    count = 0
    for image, output, ok in entries:
        count += ok
        console += b"Total File(s) Converted: %d\r" % count
        log += os.fsencode(image) + b"\t" + os.fsencode(output) + b"\t"
        log += b"Build_Ok\n" if ok else SKIPPED
    if mode == 1:
        log += b"\nTotal File(s) Converted: %d\n" % count
        if count == 0:
            log += NO_FILE
    elif mode == 0 and count:
        log += b"\nTotal File(s) Converted: %d\n" % count
    else:
        log += NO_FILE
    console += SUCCESS if count else NO_FILE
    return console, log
