"""Photos and scans the way people expect them, rendered by poppler and MuPDF and compared with
what the picture should look like: camera orientation tags honoured (and ignored with -ao 0),
resolutions that only Exif tells, landscape pages, Letter pages, margins, and panoramas wider
than viewers accept a page."""

import os
import re
import subprocess
import unittest

import pikepdf
from PIL import Image, ImageOps, TiffImagePlugin

from rp_e2e import TempDirTest, run
import test_rendering as rendering

# An upright portrait photo: four coloured quadrants tell every turn and mirror apart.
UPRIGHT = rendering.source_picture().transpose(Image.Transpose.ROTATE_90)
# What the camera stores for each orientation tag: the upright picture turned back.
STORE = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}
RENDERERS = ["poppler", "mupdf"]
TOLERANCE = 40


def exif(orientation=None, resolution=None, unit=None):
    e = Image.Exif()
    if orientation:
        e[0x0112] = orientation
    if resolution:
        e[0x011A] = e[0x011B] = resolution
    if unit:
        e[0x0128] = unit
    return e.tobytes()


def save_photo(path, picture, **exif_args):
    # PIL writes a JFIF segment with an aspect ratio only: the resolution can come from Exif.
    picture.save(path, "JPEG", quality=95, exif=exif(**exif_args))


def page_sizes(pdf):
    with pikepdf.open(pdf) as doc:
        return [tuple(float(v) for v in page.MediaBox) for page in doc.pages]


def image_matrix(pdf):
    """The cm matrix that places the page's image."""
    with pikepdf.open(pdf) as doc:
        content = doc.pages[0].Contents.read_bytes().decode("latin-1")
    numbers = re.search(r"([-\d. ]+) cm\s*/I0 Do", content).group(1).split()
    return [float(n) for n in numbers]


class PhotoPages(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src, self.dst = self.path("in"), self.path("out")
        os.mkdir(self.src)
        os.mkdir(self.dst)

    def convert(self, *options, dst=None):
        dst = dst or self.dst
        os.makedirs(dst, exist_ok=True)
        run(self, ["-sd", self.src, "-dd", dst, "-bs", "0"] + list(options))
        return dst

    def render(self, pdf, renderer, resolution=72):
        out = pdf + "." + renderer + ".png"
        if renderer == "poppler":
            cmd = ["pdftoppm", "-r", str(resolution), "-singlefile", "-png", pdf, out[:-4]]
        else:
            cmd = ["mutool", "draw", "-q", "-r", str(resolution), "-o", out, pdf, "1"]
        done = subprocess.run(cmd, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return Image.open(out).convert("RGB")

    def assert_looks_like(self, shown, expected, what):
        for i, (e, g) in enumerate(zip(rendering.block_means(expected),
                                       rendering.block_means(shown))):
            diff = max(abs(a - b) for a, b in zip(e, g))
            self.assertLess(diff, TOLERANCE, f"{what}, block {i}: expected {e}, shown {g}")

    def assert_page_shows(self, pdf, box, expected, what):
        """Every renderer shows the expected picture in box (left, top, right, bottom; points
        from the top left) and nothing but white around it."""
        for renderer in RENDERERS:
            shown = self.render(pdf, renderer)
            left, top, right, bottom = (round(v) for v in box)
            self.assert_looks_like(shown.crop((left, top, right, bottom)), expected,
                                   f"{what} by {renderer}")
            w, h = shown.size
            for x, y in [(left - 3, (top + bottom) // 2), (right + 2, (top + bottom) // 2),
                         ((left + right) // 2, top - 3), ((left + right) // 2, bottom + 2)]:
                if 0 <= x < w and 0 <= y < h:
                    self.assertGreater(min(shown.getpixel((x, y))), 235,
                                       f"{what} by {renderer}: not blank at {x},{y}")

    def test_orientation_tags_come_out_upright(self):
        for tag, turn in STORE.items():
            stored = UPRIGHT.transpose(turn) if turn is not None else UPRIGHT.copy()
            path = os.path.join(self.src, f"o{tag}.jpg")
            save_photo(path, stored, orientation=tag)
            # the fixture itself: PIL turns it upright by its tag
            self.assert_looks_like(ImageOps.exif_transpose(Image.open(path)), UPRIGHT,
                                   f"fixture {tag}")
        auto = self.convert("-ps", "auto", dst=self.path("auto"))
        a4 = self.convert(dst=self.path("a4"))
        ignored = self.convert("-ps", "auto", "-ao", "0", dst=self.path("ignored"))
        uw, uh = UPRIGHT.size
        # A portrait photo fills the width of a portrait A4 page.
        scale = min(595 / uw, 842 / uh)
        box = ((595 - uw * scale) / 2, (842 - uh * scale) / 2,
               (595 + uw * scale) / 2, (842 + uh * scale) / 2)
        self.assertAlmostEqual(box[2] - box[0], 595)
        for tag, turn in STORE.items():
            name = f"o{tag}.jpg.pdf"
            with self.subTest(tag=tag):
                self.assertEqual(page_sizes(os.path.join(auto, name)), [(0, 0, uw, uh)])
                self.assert_page_shows(os.path.join(auto, name), (0, 0, uw, uh), UPRIGHT,
                                       f"tag {tag}, image-sized page")
                self.assertEqual(page_sizes(os.path.join(a4, name)), [(0, 0, 595, 842)])
                self.assert_page_shows(os.path.join(a4, name), box, UPRIGHT, f"tag {tag}, A4")
                # -ao 0: the stored picture as it is, as before the tag was read
                stored = UPRIGHT.transpose(turn) if turn is not None else UPRIGHT
                sw, sh = stored.size
                self.assertEqual(page_sizes(os.path.join(ignored, name)), [(0, 0, sw, sh)])
                self.assert_page_shows(os.path.join(ignored, name), (0, 0, sw, sh), stored,
                                       f"tag {tag} ignored")

    def test_landscape_pages_for_landscape_photos(self):
        landscape = rendering.source_picture()  # 64 x 48
        save_photo(os.path.join(self.src, "wide.jpg"), landscape)
        # a portrait photo stored sideways stays on a portrait page
        save_photo(os.path.join(self.src, "tall.jpg"), UPRIGHT.transpose(STORE[6]), orientation=6)
        out = self.convert("-po", "auto")
        wide = os.path.join(out, "wide.jpg.pdf")
        self.assertEqual(page_sizes(wide), [(0, 0, 842, 595)])
        scale = min(842 / 64, 595 / 48)
        w, h = 64 * scale, 48 * scale
        self.assert_page_shows(wide, ((842 - w) / 2, 0, (842 + w) / 2, 595), landscape,
                               "landscape page")
        self.assertGreater(w * h / (842 * 595), 0.9)
        self.assertEqual(page_sizes(os.path.join(out, "tall.jpg.pdf")), [(0, 0, 595, 842)])
        # without -po the page stays portrait
        portrait = self.convert(dst=self.path("portrait"))
        self.assertEqual(page_sizes(os.path.join(portrait, "wide.jpg.pdf")), [(0, 0, 595, 842)])

    def test_letter_pages_and_margins(self):
        picture = rendering.source_picture()  # 64 x 48
        save_photo(os.path.join(self.src, "p.jpg"), picture)
        # Letter with half an inch all round: a 540 x 720 box, the picture 540 x 405 in it.
        letter = os.path.join(self.convert("-ps", "letter", "-pm", "0.5in",
                                           dst=self.path("letter")), "p.jpg.pdf")
        self.assertEqual(page_sizes(letter), [(0, 0, 612, 792)])
        a, b, c, d, e, f = image_matrix(letter)
        for got, want in zip((a, b, c, d, e, f), (540, 0, 0, 405, 36, 36 + (720 - 405) / 2)):
            self.assertAlmostEqual(got, want, places=3)
        self.assert_page_shows(letter, (36, 792 - 193.5 - 405, 576, 792 - 193.5), picture,
                               "Letter with margins")
        # An image-sized page grows by the margin on every side.
        m = 10 * 72 / 25.4
        auto = os.path.join(self.convert("-ps", "auto", "-pm", "10mm", dst=self.path("auto")),
                            "p.jpg.pdf")
        (x0, y0, x1, y1), = page_sizes(auto)
        self.assertAlmostEqual(x1, 64 + 2 * m, places=3)
        self.assertAlmostEqual(y1, 48 + 2 * m, places=3)
        self.assert_page_shows(auto, (m, m, m + 64, m + 48), picture, "image-sized page, margin")
        # Legal, A3 and A5 pages
        for value, size in [("legal", (612, 1008)), ("a3", (842, 1191)), ("a5", (420, 595))]:
            out = self.convert("-ps", value, dst=self.path(value))
            self.assertEqual(page_sizes(os.path.join(out, "p.jpg.pdf")), [(0, 0) + size], value)

    def test_scan_with_its_resolution_only_in_exif(self):
        picture = rendering.source_picture().resize((600, 450))
        save_photo(os.path.join(self.src, "inch.jpg"), picture, resolution=300)
        save_photo(os.path.join(self.src, "cm.jpg"), picture,
                   resolution=TiffImagePlugin.IFDRational(11811, 100), unit=3)
        out = self.convert("-ps", "auto")
        for name in ["inch.jpg", "cm.jpg"]:
            (x0, y0, x1, y1), = page_sizes(os.path.join(out, name + ".pdf"))
            self.assertAlmostEqual(x1, 144, places=1, msg=name)  # 2 inches
            self.assertAlmostEqual(y1, 108, places=1, msg=name)
        self.assert_page_shows(os.path.join(out, "inch.jpg.pdf"), (0, 0, 144, 108), picture,
                               "300 dpi scan")

    def test_panorama_page_stays_within_what_viewers_accept(self):
        panorama = rendering.source_picture().resize((16000, 200))
        save_photo(os.path.join(self.src, "pano.jpg"), panorama)
        pdf = os.path.join(self.convert("-ps", "auto"), "pano.jpg.pdf")
        (x0, y0, x1, y1), = page_sizes(pdf)
        self.assertEqual(x1, 14400)
        self.assertAlmostEqual(y1, 180, places=3)  # aspect ratio kept
        done = subprocess.run(["qpdf", "--check", pdf], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        for renderer in RENDERERS:
            shown = self.render(pdf, renderer, resolution=4)
            self.assertEqual(shown.size, (800, 10), renderer)
            self.assert_looks_like(shown.resize((64, 48)), panorama.resize((64, 48)), renderer)


if __name__ == "__main__":
    unittest.main()
