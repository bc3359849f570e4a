"""What readers show: every kind of image the tool converts, rendered by two independent
renderers (poppler and MuPDF), must look like the source image. Inverted CMYK, a wrong colour
space or a misplaced image all fail this."""

import os
import subprocess
import unittest

from PIL import Image, ImageCms

from rp_e2e import TempDirTest, run
from test_jpeg2000_icc import srgb_profile_v2

W, H = 64, 48
GRID = 4
# Largest difference of a block's mean per channel. Renderers turn CMYK into RGB each their own
# way (poppler's green comes out 50 darker than PIL's); an inverted CMYK image is off by 150 and
# more in every block.
TOLERANCE = {"cmyk.jpg": 80}
DEFAULT_TOLERANCE = 40


def source_picture():
    """Four strong colour quadrants with a soft gradient inside, so that a mirror, a rotation,
    an inversion or a colour-space mix-up each changes some block's mean colour."""
    img = Image.new("RGB", (W, H))
    quadrants = [(220, 40, 40), (40, 200, 60), (40, 60, 220), (230, 210, 40)]
    for y in range(H):
        for x in range(W):
            r, g, b = quadrants[(1 if x >= W // 2 else 0) + (2 if y >= H // 2 else 0)]
            shade = (x + y) // 8
            img.putpixel((x, y), (min(255, r + shade), min(255, g + shade), min(255, b + shade)))
    return img


def block_means(img):
    img = img.convert("RGB").resize((W, H))
    bw, bh = W // GRID, H // GRID
    means = []
    for by in range(GRID):
        for bx in range(GRID):
            px = [img.getpixel((x, y)) for y in range(by * bh + 1, (by + 1) * bh - 1)
                  for x in range(bx * bw + 1, (bx + 1) * bw - 1)]
            means.append(tuple(sum(p[c] for p in px) / len(px) for c in range(3)))
    return means


class Rendering(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src, self.dst = self.path("in"), self.path("out")
        os.mkdir(self.src)
        os.mkdir(self.dst)
        pic = source_picture()
        pic.save(os.path.join(self.src, "rgb.jpg"), quality=95)
        pic.convert("L").save(os.path.join(self.src, "grey.jpg"), quality=95)
        pic.convert("CMYK").save(os.path.join(self.src, "cmyk.jpg"), quality=95)
        pic.save(os.path.join(self.src, "icc.jpg"), quality=95, icc_profile=srgb_profile_v2())
        pic.save(self.path("pic.ppm"))
        subprocess.run(["opj_compress", "-i", self.path("pic.ppm"),
                        "-o", os.path.join(self.src, "pic.jp2")], check=True, capture_output=True)

    def render(self, pdf, renderer):
        out = self.path(os.path.basename(pdf) + "." + renderer + ".png")
        if renderer == "poppler":
            cmd = ["pdftoppm", "-r", "72", "-singlefile", "-png", pdf, out[:-4]]
        else:
            cmd = ["mutool", "draw", "-q", "-r", "72", "-o", out, pdf, "1"]
        done = subprocess.run(cmd, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return Image.open(out)

    def test_pages_of_image_size_look_like_their_sources(self):
        run(self, ["-sd", self.src, "-dd", self.dst, "-ps", "auto", "-bs", "0"])  # checks exit 0
        for name in ["rgb.jpg", "grey.jpg", "cmyk.jpg", "icc.jpg", "pic.jp2"]:
            # PIL reads the CMYK file as the reader should: Adobe-inverted data un-inverted
            expected = block_means(Image.open(os.path.join(self.src, name)))
            pdf = os.path.join(self.dst, name + ".pdf")
            for renderer in ["poppler", "mupdf"]:
                with self.subTest(image=name, renderer=renderer):
                    shown = self.render(pdf, renderer)
                    self.assertEqual(shown.size, (W, H))  # one point per pixel without a resolution
                    got = block_means(shown)
                    for i, (e, g) in enumerate(zip(expected, got)):
                        diff = max(abs(a - b) for a, b in zip(e, g))
                        self.assertLess(diff, TOLERANCE.get(name, DEFAULT_TOLERANCE),
                                        f"block {i}: expected {e}, shown {g}")


if __name__ == "__main__":
    unittest.main()
