"""The example client, built against the shared library: it writes a PDF that independent tools
accept, with the image's data intact, and reports failures through the library's inquiry functions."""

import os
import subprocess
import unittest

from PIL import Image

from rp_e2e import TempDirTest

# Set by CTest whenever the shared library is built.
EXAMPLE = os.environ.get("VELDAN_EXAMPLE", "")


@unittest.skipIf("VELDAN_EXAMPLE" not in os.environ, "built without the shared library")
class ExampleClient(TempDirTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(EXAMPLE and os.path.exists(EXAMPLE), "VELDAN_EXAMPLE must name the example")

    def example(self, image, output):
        return subprocess.run([EXAMPLE, image, output], capture_output=True, text=True, timeout=60)

    def pixels(self, jpeg):
        return subprocess.run(["djpeg", "-pnm", jpeg], capture_output=True, check=True).stdout

    def test_one_image_on_an_a4_page_unchanged(self):
        src, out = self.path("photo.jpg"), self.path("photo.pdf")
        Image.radial_gradient("L").resize((300, 200)).convert("RGB").save(src, quality=80)
        proc = self.example(src, out)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        subprocess.run(["qpdf", "--check", out], capture_output=True, check=True)
        info = subprocess.run(["pdfinfo", out], capture_output=True, text=True, check=True).stdout
        self.assertIn("Pages:           1\n", info)
        self.assertIn("Page size:       595 x 842 pts", info)
        subprocess.run(["pdfimages", "-j", out, self.path("img")], check=True)
        self.assertEqual(self.pixels(self.path("img-000.jpg")), self.pixels(src))

    def test_failures_give_status_1_a_message_and_no_file(self):
        good = self.path("good.jpg")
        Image.new("RGB", (8, 8), "red").save(good)
        text = self.path("notes.jpg")
        with open(text, "w") as f:
            f.write("not an image\n")
        cases = [
            (self.path("missing.jpg"), self.path("a.pdf"), "missing.jpg"),
            (text, self.path("b.pdf"), "notes.jpg"),
            (good, self.path("no-folder", "c.pdf"), "no-folder"),
        ]
        for image, output, named in cases:
            with self.subTest(image=image, output=output):
                proc = self.example(image, output)
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.startswith("image_to_pdf: "), proc.stderr)
                self.assertIn(named, proc.stderr)
                self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    unittest.main()
