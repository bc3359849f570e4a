"""JPEG 2000 files and JPEG files with ICC profiles through the real tool, judged by qpdf and pikepdf."""

import os
import struct
import subprocess
import unittest

import pikepdf
from PIL import Image, ImageCms

from rp_e2e import TempDirTest, run


def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def with_resolution(jp2, dots_per_metre):
    """Brand 'jpx ' and a capture resolution box at the end of the header box."""
    resc = box(b"resc", struct.pack(">HHHHbb", dots_per_metre, 1, dots_per_metre, 1, 0, 0))
    out, at = b"", 0
    while at < len(jp2):
        length, kind = struct.unpack(">I4s", jp2[at:at + 8])
        length = length or len(jp2) - at
        part = jp2[at:at + length]
        if kind == b"ftyp":
            part = part[:8] + b"jpx " + part[12:]
        if kind == b"jp2h":
            part = box(b"jp2h", part[8:] + box(b"res ", resc))
        out += part
        at += length
    return out


def srgb_profile_v2():
    """An sRGB profile labelled version 2.1, which PDF 1.5 accepts."""
    data = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    data[8:12] = bytes([2, 0x10, 0, 0])
    return bytes(data)


class JpegTwoThousandAndIcc(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src, self.dst = self.path("in"), self.path("out")
        os.mkdir(self.src)
        os.mkdir(self.dst)
        Image.new("RGB", (40, 30), (10, 200, 90)).save(self.path("s.ppm"))
        subprocess.run(["opj_compress", "-i", self.path("s.ppm"), "-o", self.path("s.jp2"), "-n", "3"],
                       check=True, capture_output=True)
        with open(self.path("s.jp2"), "rb") as f:
            self.jp2 = f.read()

    def put(self, name, data):
        with open(os.path.join(self.src, name), "wb") as f:
            f.write(data)

    def convert(self, *extra):
        run(self, ["-sd", self.src, "-dd", self.dst, "-bs", "0"] + list(extra))

    def image_of(self, name):
        path = os.path.join(self.dst, name + ".pdf")
        check = subprocess.run(["qpdf", "--check", path], capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        pdf = pikepdf.open(path)
        images = [o for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get("/Subtype") == "/Image"]
        self.assertEqual(len(images), 1)
        return pdf, images[0]

    def test_jp2_and_jpx_files_are_embedded_unchanged(self):
        files = {"a.jp2": self.jp2, "b.jpf": with_resolution(self.jp2, 11811), "c.jpg": self.jp2}
        for name, data in files.items():
            self.put(name, data)
        self.convert("-ps", "auto")
        for name, data in files.items():
            with self.subTest(name):
                pdf, image = self.image_of(name)
                self.assertEqual(sorted(image.keys()), ["/Filter", "/Height", "/Length", "/Subtype", "/Width"])
                self.assertEqual(image.Filter, "/JPXDecode")
                self.assertEqual(image.read_raw_bytes(), data)
                width = float(pdf.pages[0].MediaBox[2])
                # 300 dpi from the capture resolution box; 72 dpi without one
                self.assertAlmostEqual(width, 40 * 72 / 300 if name == "b.jpf" else 40, places=1)

    def test_refused_jpeg2000_files_give_no_document(self):
        self.put("m.jp2", self.jp2.replace(b"jp2 ", b"jpm ", 1))
        self.put("r.jp2", b"\xff\x4f\xff\x51\x00\x2f" + bytes(40))
        self.convert()
        self.assertEqual(os.listdir(self.dst), [])

    def test_jpeg_with_icc_profile_gets_iccbased_colour_space(self):
        profile = srgb_profile_v2()
        self.assertGreater(len(profile), 0)
        Image.new("RGB", (32, 24), (200, 30, 60)).save(os.path.join(self.src, "p.jpg"), icc_profile=profile)
        self.convert()
        _, image = self.image_of("p.jpg")
        cs = image.ColorSpace
        self.assertTrue(cs.is_indirect)
        self.assertEqual(cs[0], "/ICCBased")
        stream = cs[1]
        self.assertEqual(int(stream.N), 3)
        self.assertEqual([float(v) for v in stream.Range], [0, 1, 0, 1, 0, 1])
        self.assertEqual(stream.read_bytes(), profile)


if __name__ == "__main__":
    unittest.main()
