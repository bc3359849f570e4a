"""Real conversions judged by independent tools: qpdf, poppler, pikepdf and PIL.

The images are made at test time: RGB, grey, CMYK and progressive JPEGs with and without
JFIF densities, damaged files, JPEG 2000 data behind a .jpg name, very long names.
"""

import io
import os
import re
import subprocess
import unittest

import pikepdf
from PIL import Image

from rp_e2e import (BANNER, NO_FILE, RULE,
                    SKIPPED, TempDirTest, run, run_texts)

A4 = (595.0, 842.0)

# name, PIL mode, pixel size, JFIF density (None: aspect ratio only), save options
CORPUS = [
    ("img1_rgb.jpg", "RGB", (300, 200), 72, {}),
    ("img2_grey.jpeg", "L", (120, 160), None, {}),
    ("img3_cmyk.jpg", "CMYK", (100, 80), 300, {}),
    ("img10_progressive.JPG", "RGB", (90, 60), 144, {"progressive": True}),
]
COLORSPACE = {"RGB": "/DeviceRGB", "L": "/DeviceGray", "CMYK": "/DeviceCMYK"}


def pattern(mode, size):
    w, h = size
    image = Image.new(mode, size)
    if mode == "L":
        image.putdata([(x * 7 + y * 3) % 256 for y in range(h) for x in range(w)])
    elif mode == "RGB":
        image.putdata([(x * 5 % 256, y * 3 % 256, (x + y) % 256) for y in range(h) for x in range(w)])
    else:
        image.putdata([(x * 5 % 256, y * 3 % 256, (x ^ y) % 256, 40) for y in range(h)
                       for x in range(w)])
    return image


def make_jpeg(path, mode, size, dpi=None, **options):
    if dpi:
        options["dpi"] = (dpi, dpi)
    pattern(mode, size).save(path, "JPEG", quality=90, **options)


def points(size, dpi):
    """Size in points of an image placed at its own resolution."""
    factor = 72.0 / dpi if dpi else 1.0
    return size[0] * factor, size[1] * factor


def meet_matrix(size, dpi):
    w, h = points(size, dpi)
    scale = min(A4[0] / w, A4[1] / h)
    w, h = w * scale, h * scale
    return [w, 0, 0, h, (A4[0] - w) / 2, (A4[1] - h) / 2]


def tool_output(*args):
    proc = subprocess.run(list(args), capture_output=True)
    return proc.returncode, proc.stdout.decode("utf-8", "replace") + proc.stderr.decode(
        "utf-8", "replace")


def pdfinfo(path, *options):
    code, text = tool_output("pdfinfo", *options, path)
    info = {}
    for line in text.splitlines():
        key, sep, value = line.partition(":")
        if sep:
            info[key.strip()] = value.strip()
    return code, info


def page_sizes(path, pages, *options):
    code, text = tool_output("pdfinfo", "-f", "1", "-l", str(pages), *options, path)
    found = re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", text)
    return [(float(w), float(h)) for w, h in found]


def permission_value(bits):
    value = ~bits & 0xFFFFFFFC
    return value - (1 << 32) if value >= 1 << 31 else value


class ConversionBase(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("in")
        self.dst = self.path("out")
        self.log = self.path("run.log")
        os.mkdir(self.src)
        os.mkdir(self.dst)

    def tool(self, *args):
        return run(self, list(args), cwd=self.tmp)

    def read_log(self):
        with open(self.log, "rb") as f:
            return f.read()

    def assert_log_body(self, body):
        """The log holds one run with this body between its start and finish lines."""
        pattern = (rb"\nBuilding Start: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n" + RULE + rb"\n" +
                   re.escape(body) + RULE + rb"\nBuilding Finished: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n")
        log = self.read_log()
        self.assertIsNotNone(re.fullmatch(pattern, log), log)

    def assert_valid(self, path, password=None):
        args = ["qpdf", "--check", path] + ([f"--password={password}"] if password else [])
        code, text = tool_output(*args)
        self.assertEqual(code, 0, text)
        self.assertIn("No syntax or stream encoding errors", text)

    def assert_lossless(self, pdf_image, source_path):
        raw = pdf_image.read_raw_bytes()
        self.assertEqual(pdf_image.Filter, pikepdf.Name.DCTDecode)
        embedded = Image.open(io.BytesIO(raw))
        source = Image.open(source_path)
        self.assertEqual((embedded.mode, embedded.size), (source.mode, source.size))
        self.assertEqual(embedded.tobytes(), source.tobytes(), source_path)

    def placement(self, page):
        """The matrix of the one image painted on the page."""
        ops = [(list(operands), str(op)) for operands, op in pikepdf.parse_content_stream(page)]
        cms = [operands for operands, op in ops if op == "cm"]
        dos = [operands for operands, op in ops if op == "Do"]
        self.assertEqual(len(cms), 1, ops)
        self.assertEqual(len(dos), 1, ops)
        return [float(v) for v in cms[0]]

    def assert_matrix(self, got, expected):
        for g, e in zip(got, expected):
            self.assertAlmostEqual(g, e, delta=0.01, msg=(got, expected))


class Conversion(ConversionBase):
    def make_corpus(self):
        for name, mode, size, dpi, options in CORPUS:
            make_jpeg(os.path.join(self.src, name), mode, size, dpi, **options)

    def test_information_beginning_like_a_utf16_mark(self):
        # "þÿ" are the PDFDocEncoding bytes FE FF, which readers take for the UTF-16 mark
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (40, 30))
        info = {"Title": "þÿ title", "Author": "þ", "Subject": "þÿ"}
        self.tool("-sd", self.src, "-dd", self.dst, "-dit", info["Title"], "-dia", info["Author"],
                  "-dis", info["Subject"])
        path = os.path.join(self.dst, "a.jpg.pdf")
        self.assert_valid(path)
        code, got = pdfinfo(path)
        self.assertEqual(code, 0)
        with pikepdf.open(path) as pdf:
            for key, value in info.items():
                self.assertEqual(got[key], value)
                self.assertEqual(str(pdf.docinfo["/" + key]), value)

    def test_one_document_per_image(self):
        self.make_corpus()
        info = {"Title": "Résumé 中文", "Author": "Ærøskøbing Åsa", "Subject": "Übersicht",
                "Keywords": "ключ, κλειδί; plain"}
        out = self.tool("-sd", self.src, "-dd", self.dst, "-logf", self.log, "-dit", info["Title"],
                        "-dia", info["Author"], "-dis", info["Subject"], "-dik", info["Keywords"])
        names = [c[0] for c in CORPUS]
        console, body = run_texts(0, [(f"{self.src}/{n}", f"{self.dst}/{n}.pdf", True)
                                      for n in names])
        self.assertEqual(out, BANNER + console)
        self.assert_log_body(body)
        self.assertEqual(sorted(os.listdir(self.dst)), sorted(n + ".pdf" for n in names))
        for name, mode, size, dpi, _ in CORPUS:
            with self.subTest(name):
                path = os.path.join(self.dst, name + ".pdf")
                self.assert_valid(path)
                code, got = pdfinfo(path)
                self.assertEqual(code, 0)
                self.assertEqual(got["Pages"], "1")
                self.assertEqual(got["Encrypted"], "no")
                self.assertEqual(got["Creator"], "Pictavo (Server) v1.5")
                for key, value in info.items():
                    self.assertEqual(got[key], value)
                self.assertEqual(page_sizes(path, 1), [A4])
                with pikepdf.open(path) as pdf:
                    self.assertEqual(pdf.pdf_version, "1.5")
                    for key, value in info.items():
                        self.assertEqual(str(pdf.docinfo["/" + key]), value)
                    self.assertEqual(str(pdf.docinfo.Creator), "Pictavo (Server) v1.5")
                    action = pdf.Root.OpenAction
                    self.assertEqual(action[0].objgen, pdf.pages[0].obj.objgen)
                    self.assertEqual(action[1], pikepdf.Name.FitV)
                    self.assertEqual(float(action[2]), 0)
                    page = pdf.pages[0]
                    self.assertNotIn("/Trans", page.obj)
                    self.assertNotIn("/Dur", page.obj)
                    images = list(page.images.values())
                    self.assertEqual(len(images), 1)
                    image = images[0]
                    self.assertEqual((int(image.Width), int(image.Height)), size)
                    self.assertEqual(int(image.BitsPerComponent), 8)
                    self.assertEqual(str(image.ColorSpace), COLORSPACE[mode])
                    self.assert_lossless(image, os.path.join(self.src, name))
                    self.assert_matrix(self.placement(page), meet_matrix(size, dpi))
                    # No font is written: it is selected on the page but never used.
                    self.assertNotIn("/Font", page.Resources)

    def test_combined_document_with_pages_of_image_size(self):
        self.make_corpus()
        out = self.tool("-sd", self.src, "-dd", self.dst, "-bm", "1", "-df", "all", "-ps", "auto",
                        "-logf", self.log)
        output = f"{self.dst}/all"
        console, body = run_texts(1, [(f"{self.src}/{c[0]}", output, True) for c in CORPUS])
        self.assertEqual(out, BANNER + console)
        self.assert_log_body(body)
        self.assertEqual(os.listdir(self.dst), ["all"])
        self.assert_valid(output)
        expected = [points(size, dpi) for _, _, size, dpi, _ in CORPUS]
        got = page_sizes(output, len(CORPUS))
        self.assertEqual(len(got), len(CORPUS))
        for g, e in zip(got, expected):
            self.assertAlmostEqual(g[0], e[0], delta=0.01)
            self.assertAlmostEqual(g[1], e[1], delta=0.01)
        with pikepdf.open(output) as pdf:
            self.assertEqual(len(pdf.pages), len(CORPUS))
            for page, (name, _, size, dpi, _) in zip(pdf.pages, CORPUS):
                w, h = points(size, dpi)
                self.assert_matrix(self.placement(page), [w, 0, 0, h, 0, 0])
                self.assert_lossless(list(page.images.values())[0], os.path.join(self.src, name))

    def test_placement_renders_fitted_and_centred(self):
        Image.new("RGB", (400, 100), (220, 0, 0)).save(os.path.join(self.src, "wide.jpg"))
        Image.new("RGB", (100, 400), (0, 0, 220)).save(os.path.join(self.src, "tall.jpg"))
        self.tool("-sd", self.src, "-dd", self.dst, "-bs", "0")
        for name, inside, outside in (
                # wide: the full width, centred vertically (image height 148.75 of 842)
                ("wide.jpg", [(0.02, 0.5), (0.98, 0.5), (0.5, 0.45), (0.5, 0.55)],
                 [(0.5, 0.05), (0.5, 0.38), (0.5, 0.62), (0.5, 0.95)]),
                # tall: the full height, centred horizontally (image width 210.5 of 595)
                ("tall.jpg", [(0.5, 0.02), (0.5, 0.98), (0.45, 0.5), (0.55, 0.5)],
                 [(0.05, 0.5), (0.28, 0.5), (0.72, 0.5), (0.95, 0.5)])):
            with self.subTest(name):
                pdf = os.path.join(self.dst, name + ".pdf")
                stem = os.path.join(self.tmp, name)
                code, text = tool_output("pdftoppm", "-r", "36", "-singlefile", "-png", pdf, stem)
                self.assertEqual(code, 0, text)
                page = Image.open(stem + ".png").convert("RGB")
                self.assertEqual(page.size, (298, 421))
                colour = (220, 0, 0) if name == "wide.jpg" else (0, 0, 220)
                for fx, fy in inside:
                    px = page.getpixel((int(fx * (page.width - 1)), int(fy * (page.height - 1))))
                    self.assertTrue(all(abs(a - b) < 40 for a, b in zip(px, colour)), (fx, fy, px))
                for fx, fy in outside:
                    px = page.getpixel((int(fx * (page.width - 1)), int(fy * (page.height - 1))))
                    self.assertEqual(px, (255, 255, 255), (fx, fy))

    def test_encryption(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (64, 48), 72)
        # level, denial options, permission bits, crypt filter, version
        cases = [
            ("1", ["-prtp", "0", "-asep", "0"], 4, "/V2", "1.5"),  # RC4 drops the AES-only denials
            ("2", ["-coep", "0", "-filp", "0", "-hrpp", "0"], 16 | 296 | 2048, "/AESV2", "1.6"),
            ("2", [], 0, "/AESV2", "1.6"),
        ]
        for level, denials, bits, cfm, version in cases:
            with self.subTest(level=level, denials=denials):
                self.tool("-sd", self.src, "-dd", self.dst, "-om", "1", "-sl", level, "-up", "üser",
                          "-op", "owner pw", *denials)
                path = os.path.join(self.dst, "a.jpg.pdf")
                self.assert_valid(path, "owner pw")
                with open(path, "rb") as f:
                    raw = f.read()
                self.assertRegex(raw, rb"/CF\s*<<\s*/StdCF\s*<<[^>]*/CFM\s*" + re.escape(cfm.encode()))
                with self.assertRaises(pikepdf.PasswordError):
                    pikepdf.open(path)
                with pikepdf.open(path, password="üser") as pdf:
                    self.assertTrue(pdf.user_password_matched)
                    self.assertFalse(pdf.owner_password_matched)
                    self.assertEqual(pdf.pdf_version, version)
                    enc = pdf.encryption
                    self.assertEqual((enc.V, enc.R, enc.P), (4, 4, permission_value(bits)))
                    self.assertEqual(pdf.allow.print_lowres, not bits & 4)
                    self.assertEqual(pdf.allow.extract, not bits & 16)
                    self.assertEqual(pdf.allow.print_highres, not bits & (4 | 2048))
                    self.assert_lossless(list(pdf.pages[0].images.values())[0],
                                         os.path.join(self.src, "a.jpg"))
                with pikepdf.open(path, password="owner pw") as pdf:
                    self.assertTrue(pdf.owner_password_matched)

    def test_damaged_and_missing_images_are_skipped(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        with open(os.path.join(self.src, "b.jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff\xe0 this is no image at all" * 20)
        make_jpeg(os.path.join(self.src, "c.jpg"), "L", (32, 32), 72)
        cases = [  # mode, list, entries (name, converts)
            (0, None, [("a.jpg", True), ("b.jpg", False), ("c.jpg", True)]),
            (1, None, [("a.jpg", True), ("b.jpg", False), ("c.jpg", True)]),
            (0, "b.jpg/missing.jpg/c.jpg", [("b.jpg", False), ("missing.jpg", False),
                                            ("c.jpg", True)]),
            (1, "b.jpg/missing.jpg", [("b.jpg", False), ("missing.jpg", False)]),
        ]
        for mode, listed, entries in cases:
            with self.subTest(mode=mode, listed=listed):
                for name in os.listdir(self.dst):
                    os.remove(os.path.join(self.dst, name))
                args = ["-sd", self.src, "-dd", self.dst, "-bm", str(mode), "-logf", self.log,
                        "-logm", "overwrite"]
                args += ["-df", "all.pdf"] if mode == 1 else []
                args += ["-sf", listed] if listed else []
                out = self.tool(*args)
                target = lambda n: f"{self.dst}/all.pdf" if mode == 1 else f"{self.dst}/{n}.pdf"
                console, body = run_texts(mode, [(f"{self.src}/{n}", target(n), ok)
                                                 for n, ok in entries])
                self.assertEqual(out, BANNER + console)
                self.assert_log_body(body)
                if mode == 1:
                    expected = ["all.pdf"] if any(ok for _, ok in entries) else []
                else:
                    expected = sorted(n + ".pdf" for n, ok in entries if ok)
                self.assertEqual(sorted(os.listdir(self.dst)), expected)
                for name in expected:
                    self.assert_valid(os.path.join(self.dst, name))

    def test_existing_output(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        output = os.path.join(self.dst, "a.jpg.pdf")
        old = b"an older file, not a PDF\n"
        with open(output, "wb") as f:
            f.write(old)
        os.utime(output, (1_000_000_000, 1_000_000_000))
        out = self.tool("-sd", self.src, "-dd", self.dst, "-logf", self.log)
        self.assertEqual(out, BANNER + b"\nBuilding...\n" +
                         b"\nDestination PDF file already exist,skip building it.\n" + NO_FILE)
        self.assert_log_body(b"\nDestination PDF file already exist, skip building it.\n" + NO_FILE)
        with open(output, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.stat(output).st_mtime, 1_000_000_000)

        # Overwriting replaces a file only with a complete document: a failed rebuild keeps it.
        with open(os.path.join(self.src, "b.jpg"), "wb") as f:
            f.write(b"no image\n")
        kept = os.path.join(self.dst, "b.jpg.pdf")
        with open(kept, "wb") as f:
            f.write(old)
        self.tool("-sd", self.src, "-dd", self.dst, "-om", "1")
        self.assert_valid(output)
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(sorted(os.listdir(self.dst)), ["a.jpg.pdf", "b.jpg.pdf"])

    def test_output_that_cannot_be_opened(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        blocker = os.path.join(self.dst, "a.jpg.pdf")
        os.mkdir(blocker)  # a folder where the output file should go
        out = self.tool("-sd", self.src, "-dd", self.dst, "-om", "1", "-logf", self.log)
        text = (b"\n\nDestination PDF file open failed. (file name invalid? or file already "
                b"opened?)\nDestination PDF file name: " + os.fsencode(blocker) + b"\n\n")
        self.assertEqual(out, BANNER + b"\nBuilding...\n" + text + NO_FILE)
        self.assert_log_body(text + NO_FILE)
        self.assertTrue(os.path.isdir(blocker))

    def test_full_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        disk = self.path("disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("mount -t tmpfs is not permitted here")
        self.addCleanup(subprocess.run, ["umount", disk], capture_output=True)
        noise = Image.effect_noise((700, 700), 120).convert("RGB")
        noise.save(os.path.join(self.src, "a_big.jpg"), quality=98)
        self.assertGreater(os.path.getsize(os.path.join(self.src, "a_big.jpg")), 200_000)
        make_jpeg(os.path.join(self.src, "b_small.jpg"), "RGB", (16, 16), 72)
        out = self.tool("-sd", self.src, "-dd", disk, "-logf", self.log)
        report = (b"\nError:\nCouldn't write " + os.fsencode(f"{disk}/a_big.jpg.pdf") +
                  b".\nEnsure your free disk space is enough!\n")
        self.assertIn(report, out)
        self.assertTrue(out.endswith(b"Total File(s) Converted: 1\r" + b"\nBuilding complete successful!\n"),
                        out)
        log = self.read_log()
        self.assertIn(report, log)
        self.assertIn(os.fsencode(f"{self.src}/b_small.jpg\t{disk}/b_small.jpg.pdf\t") +
                      b"Build_Ok\n", log)
        self.assertIn(b"\nTotal File(s) Converted: 1\n", log)
        self.assertEqual(os.listdir(disk), ["b_small.jpg.pdf"])
        self.assert_valid(os.path.join(disk, "b_small.jpg.pdf"))

    def test_very_long_names(self):
        name = "l" * 240 + ".jpg"
        make_jpeg(os.path.join(self.src, name), "RGB", (16, 16), 72)
        for overwrite in ("0", "1"):  # the second run replaces the first one's output
            self.tool("-sd", self.src, "-dd", self.dst, "-bs", "0", "-om", overwrite)
            self.assertEqual(os.listdir(self.dst), [name + ".pdf"])
            self.assert_valid(os.path.join(self.dst, name + ".pdf"))

    def test_jpeg2000_data_behind_a_jpg_name(self):
        pattern("RGB", (40, 30)).save(os.path.join(self.src, "x.jpg"), "JPEG2000")
        self.tool("-sd", self.src, "-dd", self.dst, "-logf", self.log)
        self.assertIn(b"\tBuild_Ok\n", self.read_log())
        path = os.path.join(self.dst, "x.jpg.pdf")
        self.assert_valid(path)
        with pikepdf.open(path) as pdf:
            image = list(pdf.pages[0].images.values())[0]
            self.assertEqual(image.Filter, pikepdf.Name.JPXDecode)
            with open(os.path.join(self.src, "x.jpg"), "rb") as f:
                self.assertEqual(image.read_raw_bytes(), f.read())


class EmptySource(ConversionBase):
    def test_source_folder_without_images(self):
        with open(os.path.join(self.src, "notes.txt"), "w") as f:
            f.write("no image here\n")
        for mode in (0, 1):
            with self.subTest(mode=mode):
                args = ["-sd", self.src, "-dd", self.dst, "-bm", str(mode), "-logf", self.log,
                        "-logm", "overwrite"] + (["-df", "all.pdf"] if mode else [])
                out = self.tool(*args)
                console, body = run_texts(mode, [])
                self.assertEqual(out, BANNER + console)
                self.assert_log_body(body)
                self.assertEqual(os.listdir(self.dst), [])


if __name__ == "__main__":
    unittest.main()
