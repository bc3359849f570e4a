"""Threads (-j) and copied JPEG data (-jc), judged with qpdf, pikepdf, poppler and MuPDF.

A run with several threads writes what a run with one writes: the same PDF objects in the
same order (dates and identifiers aside), the same console text and log lines, for a folder
with damaged and foreign files, in both build modes, with and without encryption.
With -jc 1 baseline JPEG files are embedded byte for byte; files that viewers cannot read
as they are (a first scan without every component, CMYK) are still transcoded.
"""
import io
import os
import re
import shutil
import subprocess
import unittest

from PIL import Image, ImageDraw

import rp_e2e
from rp_e2e import run, TempDirTest

JPEGTRAN = shutil.which("jpegtran")


def photo(w, h, seed):
    img = Image.linear_gradient("L").resize((w, h)).convert("RGB")
    draw = ImageDraw.Draw(img)
    for i in range(6):
        x, y = (seed * 37 + i * 53) % w, (seed * 61 + i * 29) % h
        draw.ellipse((x - 15, y - 10, x + 20, y + 15),
                     fill=((seed * 40 + i * 30) % 256, (i * 70) % 256, (seed * 90) % 256))
    return img


def jpeg_bytes(img, **kw):
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=88, **kw)
    return buf.getvalue()


def strip_dates(pdf_text):
    pdf_text = re.sub(rb"/(CreationDate|ModDate) \([^)]*\)", b"", pdf_text)
    return re.sub(rb"/ID \[<[0-9a-f]+><[0-9a-f]+>\]", b"", pdf_text)


def log_body(log):
    return re.sub(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d", b"TIME", log)


class ThreadsAndCopying(TempDirTest):

    def make_corpus(self):
        src = self.path("src")
        os.makedirs(src)
        files = {
            "a01.jpg": jpeg_bytes(photo(320, 240, 1)),
            "a02.jpg": jpeg_bytes(photo(200, 300, 2).convert("L")),
            "a03.jpg": jpeg_bytes(photo(300, 200, 3), progressive=True),
            "a04.jpg": jpeg_bytes(photo(240, 240, 4).convert("CMYK")),
            "a05.jpg": jpeg_bytes(photo(320, 200, 5))[:1500],  # truncated
            "a06.jpg": b"not an image at all" * 20,
            "a07.jp2": None,
            "a08.jpg": jpeg_bytes(photo(640, 480, 8), dpi=(300, 300), subsampling=0),
            "a10.jpeg": jpeg_bytes(photo(100, 100, 10)),
        }
        jp2 = io.BytesIO()
        photo(64, 48, 7).save(jp2, "JPEG2000")
        files["a07.jp2"] = jp2.getvalue()
        bad = bytearray(jpeg_bytes(photo(400, 300, 9)))
        for i in range(len(bad) // 2, len(bad) - 2, 11):
            bad[i] = 0xFF
        files["a09.jpg"] = bytes(bad)
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        return src, sorted(files)

    def convert(self, src, options, threads):
        """One run into a fresh folder: (console, log body, {name: qdf text})."""
        out = self.path("out")
        shutil.rmtree(out, True)
        os.makedirs(out)
        log = self.path("run.log")
        if os.path.exists(log):
            os.remove(log)
        console = run(self, ["-sd", src, "-dd", out, "-logf", log, "-j", str(threads)] + options)
        with open(log, "rb") as f:
            log_text = f.read()
        pdfs = {}
        for name in sorted(os.listdir(out)):
            qdf = self.path("q.pdf")
            cmd = ["qpdf", "--qdf", "--static-id", "--object-streams=disable"]
            if "-op" in options:
                cmd.append("--password=owner")
            subprocess.run(cmd + [os.path.join(out, name), qdf], check=True)
            with open(qdf, "rb") as f:
                pdfs[name] = strip_dates(f.read())
        return console, log_body(log_text), pdfs

    def test_several_threads_write_what_one_writes(self):
        src, _ = self.make_corpus()
        encrypted = ["-sl", "2", "-op", "owner", "-up", "user"]
        for mode in ("0", "1"):
            for extra in ([], encrypted, ["-jc", "1"]):
                options = ["-bm", mode, "-df", "all.pdf"] + extra
                with self.subTest(options=options):
                    one = self.convert(src, options, 1)
                    self.assertGreater(len(one[2]), 0)
                    self.assertIn(b"Skipped (Unsurpported File Type)", one[1])
                    for threads in (2, 5):
                        many = self.convert(src, options, threads)
                        self.assertEqual(many[0], one[0], "console")
                        self.assertEqual(many[1], one[1], "log")
                        self.assertEqual(sorted(many[2]), sorted(one[2]))
                        for name in one[2]:
                            self.assertTrue(many[2][name] == one[2][name], name)

    def images(self, pdf):
        import pikepdf
        with pikepdf.open(pdf) as doc:
            return [(im.read_raw_bytes(), str(im.get("/Filter")))
                    for page in doc.pages for im in page.images.values()]

    def render(self, pdf, tool, out_prefix):
        if tool == "poppler":
            subprocess.run(["pdftoppm", "-r", "36", "-gray", pdf, out_prefix], check=True)
        else:
            subprocess.run(["mutool", "draw", "-q", "-r", "36", "-c", "gray",
                            "-o", out_prefix + "-%d.pgm", pdf], check=True,
                           stderr=subprocess.DEVNULL)
        return sorted(f for f in os.listdir(self.tmp)
                      if f.startswith(os.path.basename(out_prefix) + "-"))

    def test_copied_jpeg_data(self):
        src = self.path("src")
        os.makedirs(src)
        img = photo(320, 240, 3)
        sources = {
            "b1-baseline.jpg": jpeg_bytes(img),
            "b2-grey.jpg": jpeg_bytes(img.convert("L")),
            "b3-progressive.jpg": jpeg_bytes(img, progressive=True),
            "b4-cmyk.jpg": jpeg_bytes(img.convert("CMYK")),
        }
        copied = {"b1-baseline.jpg", "b2-grey.jpg", "b3-progressive.jpg"}
        if JPEGTRAN:
            # a progressive file whose first scan holds the luminance only
            script = self.path("scans.txt")
            with open(script, "w") as f:
                f.write("0: 0 0 0 0;\n1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n")
            sources["b5-luma-first.jpg"] = subprocess.run(
                [JPEGTRAN, "-scans", script], input=sources["b1-baseline.jpg"],
                capture_output=True, check=True).stdout
        # a comment that transcoding drops tells a copy from a transcoded stream
        comment = b"made for ravelpix"
        for name, data in sources.items():
            sources[name] = data[:2] + b"\xff\xfe" + bytes([0, len(comment) + 2]) + comment + data[2:]
            with open(os.path.join(src, name), "wb") as f:
                f.write(sources[name])
        out = self.path("out")
        os.makedirs(out)
        for threads in ("1", "2"):
            run(self, ["-sd", src, "-dd", out, "-jc", "1", "-om", "1", "-j", threads])
            for name, data in sources.items():
                pdf = os.path.join(out, name + ".pdf")
                [(stream, filt)] = self.images(pdf)
                self.assertEqual(filt, "/DCTDecode")
                if name in copied:
                    self.assertTrue(stream == data, name + " is embedded unchanged")
                else:
                    self.assertNotIn(comment, stream, name + " is transcoded")
                    self.assertIn(b"\xff\xc0", stream[:2000], name + ": baseline frame")
        # every page renders like its transcoded twin, which keeps the source's coefficients
        ref_dir = self.path("ref")
        os.makedirs(ref_dir)
        run(self, ["-sd", src, "-dd", ref_dir])
        for name in sources:
            pdf = os.path.join(out, name + ".pdf")
            ref = os.path.join(ref_dir, name + ".pdf")
            for tool in ("poppler", "mupdf"):
                got = self.render(pdf, tool, self.path("got-" + tool))
                want = self.render(ref, tool, self.path("want-" + tool))
                self.assertEqual(len(got), 1, (name, tool))
                with open(self.path(got[0]), "rb") as a, open(self.path(want[0]), "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{name} renders like its source in {tool}")
                for f in got + want:
                    os.remove(self.path(f))

    def test_option_values(self):
        src, _ = self.make_corpus()
        usage_j = (b"Error:\nThread count is invalid.\n[Usage: -j N]\n"
                   b"N - Convert with N threads, 1 to 64 (default: the number of cores available)\n")
        usage_jc = (b"Error:\nJPEG copy mode is invalid.\n[Usage: -jc 0/1]\n"
                    b"0 - Transcode JPEG data\n1 - Copy JPEG data unchanged where viewers can read it as is\n")
        cases = [(["-j", v], usage_j) for v in ("0", "65", "-1", "+2", " 2", "2x", "abc", "")]
        cases += [(["-J", "99"], usage_j), (["-j"], usage_j)]
        cases += [(["-jc", v], usage_jc) for v in ("2", "", "true", "01")]
        for args, message in cases:
            with self.subTest(args=args):
                out = run(self, ["-sd", src, "-dd", self.path("o")] + args)
                self.assertTrue(out.endswith(message), out)
        made = {}
        for value in ("1", "2", "64"):
            out = self.path("ok" + value)
            os.makedirs(out)
            run(self, ["-sd", src, "-dd", out, "-j", value, "-jc", "0", "-bs", "0"])
            made[value] = sorted(os.listdir(out))
        self.assertGreaterEqual(len(made["1"]), 7)
        # known options where exit statuses refuse unknown ones
        good = self.path("good")
        os.makedirs(good)
        shutil.copy(os.path.join(src, "a01.jpg"), good)
        proc = subprocess.run([rp_e2e.BINARY, "-sd", good, "-dd", good, "-es", "1", "-j", "2",
                               "-jc", "1"], capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(made["2"], made["1"])
        self.assertEqual(made["64"], made["1"])

if __name__ == "__main__":
    unittest.main()
