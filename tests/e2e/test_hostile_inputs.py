"""Files made to cost time and memory, judged through the real tool.

A folder of hostile files (made at test time with PIL, opj_compress and byte edits) is skipped
file by file with small memory while the good images of the same run convert, in both build
modes; 100-megapixel photos still convert losslessly; two encryptions of the same input differ
and open only with their passwords; passwords stay out of the process list.
"""

import hashlib
import io
import os
import re
import signal
import struct
import subprocess
import threading
import time
import unittest

import pikepdf
from PIL import Image, ImageChops

from rp_e2e import BINARY, SKIPPED, TempDirTest, run

MEMORY_LIMIT_KB = 300 * 1024


def encoded(image, **options):
    out = io.BytesIO()
    image.save(out, "JPEG", **options)
    return out.getvalue()


def jpeg(mode, size, **options):
    return encoded(Image.new(mode, size, 128), **options)


def segments(data):
    """(marker, start, end) of the marker segments up to and including the first scan header."""
    at, found = 2, []
    while at < len(data):
        marker = data[at + 1]
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        found.append((marker, at, end))
        if marker == 0xDA:
            break
        at = end
    return found


def with_frame_size(data, width, height):
    for marker, start, _ in segments(data):
        if marker in (0xC0, 0xC1, 0xC2):
            return data[:start + 5] + struct.pack(">HH", height, width) + data[start + 9:]
    raise ValueError("no frame header")


def empty_scans(data, count):
    """DC refinement scan headers without data before the end-of-image marker."""
    return data[:-2] + b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10" * count + b"\xff\xd9"


def huge_table_profile():
    """A few hundred bytes whose A2B0 table states 255^3 grid points of 7 channels."""
    tag = b"mft2" + bytes(4) + bytes([3, 7, 255, 0]) + bytes(36)
    tag += struct.pack(">HH", 2, 2) + b"\0\0\xff\xff" * 3 + bytes(200)
    size = 128 + 4 + 12 + len(tag)
    header = struct.pack(">I", size) + b"lcms" + bytes([2, 0x10, 0, 0]) + b"mntr" + b"RGB " + b"XYZ "
    header += bytes(12) + b"acsp" + bytes(128 - 40)
    return header + struct.pack(">I4sII", 1, b"A2B0", 144, len(tag)) + tag


def with_app2_profile(data, profile):
    body = b"ICC_PROFILE\0\x01\x01" + profile
    return data[:2] + b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body + data[2:]


def jfif_density(data, unit, x, y):
    data = bytearray(data)
    assert data[6:11] == b"JFIF\0"
    data[13] = unit
    data[14:18] = struct.pack(">HH", x, y)
    return bytes(data)


def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def boxes(jp2):
    at, found = 0, []
    while at < len(jp2):
        length, kind = struct.unpack(">I4s", jp2[at:at + 8])
        length = length or len(jp2) - at
        found.append((kind, at, length))
        at += length
    return found


def with_header_box(jp2, extra):
    """The box added at the end of the header box."""
    out = b""
    for kind, at, length in boxes(jp2):
        part = jp2[at:at + length]
        out += box(b"jp2h", part[8:] + extra) if kind == b"jp2h" else part
    return out


def run_measured(test, args, cwd=None, env=None):
    """Runs the tool; returns its standard output and its own peak memory in KB."""
    proc = subprocess.Popen([BINARY] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    watchdog = threading.Timer(300, proc.kill)
    watchdog.start()
    with proc.stdout, proc.stderr:
        out, err = proc.stdout.read(), proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    watchdog.cancel()
    test.assertEqual(proc.returncode, 0, args)
    test.assertEqual(err, b"", args)
    return out, usage.ru_maxrss


def pdf_check(test, path, password=None):
    args = ["qpdf", "--check", path] + ([f"--password={password}"] if password else [])
    proc = subprocess.run(args, capture_output=True)
    test.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)


def decoded_digest(jpeg_bytes):
    """SHA-256 of the samples djpeg decodes, streamed."""
    proc = subprocess.Popen(["djpeg", "-pnm"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    feeder = threading.Thread(target=lambda: (proc.stdin.write(jpeg_bytes), proc.stdin.close()))
    feeder.start()
    digest = hashlib.sha256()
    with proc.stdout:
        for chunk in iter(lambda: proc.stdout.read(1 << 20), b""):
            digest.update(chunk)
    feeder.join()
    proc.wait()
    return digest.hexdigest() if proc.returncode == 0 else None


class HostileFolder(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src, self.dst = self.path("in"), self.path("out")
        os.mkdir(self.src)
        os.mkdir(self.dst)
        Image.new("L", (16, 16), 77).save(self.path("base.pgm"))
        subprocess.run(["opj_compress", "-i", self.path("base.pgm"), "-o", self.path("base.jp2"),
                        "-n", "2"], check=True, capture_output=True)
        with open(self.path("base.jp2"), "rb") as f:
            self.jp2 = f.read()

    def put(self, name, data):
        with open(os.path.join(self.src, name), "wb") as f:
            f.write(data)

    def make_folder(self):
        """Writes hostile and good files; returns their names in listing order."""
        jp2 = self.jp2
        ihdr = jp2.index(b"ihdr")
        codestream = [at for kind, at, _ in boxes(jp2) if kind == b"jp2c"][0]
        tall = Image.effect_noise((8, 40000), 40)
        hostile = {
            # progressive grey of 26500 x 26500 pixels with 999 scans and no data
            "h01_scans.jpg": empty_scans(with_frame_size(jpeg("L", (16, 16), progressive=True),
                                                         26500, 26500), 999),
            # the same size, baseline, without any scan data
            "h02_noscan.jpg": self.without_scan_data(with_frame_size(jpeg("L", (8, 8)), 26500,
                                                                     26500)),
            # 65500 x 65500 colour over a few hundred bytes
            "h03_colour.jpg": with_frame_size(jpeg("RGB", (16, 16)), 65500, 65500),
            # enough data for its frame, then scans that only multiply the work
            "h04_rescans.jpg": empty_scans(encoded(Image.effect_noise((2048, 2048), 10),
                                                        quality=30, progressive=True), 999),
            # an ICC profile stating a table of hundreds of megabytes
            "h05_icc.jpg": with_app2_profile(jpeg("RGB", (16, 16)), huge_table_profile()),
            # aspect ratio 1:65535 over 40000 rows: billions of points high
            "h06_aspect.jpg": jfif_density(encoded(tall, quality=90), 0, 1, 65535),
            # image header of 2^32 - 1 by 2^32 - 1 pixels
            "h07_huge.jp2": jp2[:ihdr + 4] + b"\xff" * 8 + jp2[ihdr + 12:],
            # capture resolution with exponent -128
            "h08_res.jp2": with_header_box(jp2, box(b"res ", box(b"resc", struct.pack(
                ">HHHHbb", 1, 1, 1, 1, -128, -128)))),
            # header boxes and no code stream
            "h09_nocodestream.jpf": jp2[:codestream],
            # a code stream box without a code stream
            "h10_fakecodestream.jp2": jp2[:codestream] + box(b"jp2c", b"\0" * 64),
        }
        for name, data in hostile.items():
            self.put(name, data)
        # four gigabytes, sparse, that start like a JPEG
        with open(os.path.join(self.src, "h11_sparse.jpg"), "wb") as f:
            f.write(jpeg("L", (8, 8))[:-2])
            f.truncate(4 * 1024 ** 3 + 100)
        hostile_names = sorted(hostile) + ["h11_sparse.jpg"]

        good = {
            "g1_photo.jpg": jpeg("RGB", (300, 200), quality=90),
            "g2_grey.jpg": jpeg("L", (120, 160), progressive=True),
            "g3_picture.jp2": jp2,
            "g4_panorama.jpg": self.panorama(),
        }
        for name, data in good.items():
            self.put(name, data)
        return hostile_names, sorted(good)

    @staticmethod
    def without_scan_data(data):
        scan_header_end = segments(data)[-1][2]
        return data[:scan_header_end] + b"\xff\xd9"

    def panorama(self):
        wide = Image.linear_gradient("L").resize((16000, 1000)).convert("RGB")
        return encoded(wide, dpi=(72, 72))

    def log_lines(self, log):
        with open(log, "rb") as f:
            text = f.read()
        return {os.path.basename(m.group(1).decode()): m.group(2)
                for m in re.finditer(rb"^(\S+)\t\S+\t(Build_Ok|Skipped[^\n]*)$", text, re.M)}

    def test_hostile_files_are_skipped_cheaply_and_good_ones_convert(self):
        hostile, good = self.make_folder()
        for mode in (0, 1):
            with self.subTest(build_mode=mode):
                log = self.path(f"run{mode}.log")
                dst = self.path(f"out{mode}")
                os.mkdir(dst)
                args = ["-sd", self.src, "-dd", dst, "-bm", str(mode), "-ps", "auto", "-bs", "0",
                        "-logf", log]
                if mode == 1:
                    args += ["-df", "all.pdf"]
                _, peak_kb = run_measured(self, args)
                self.assertLess(peak_kb, MEMORY_LIMIT_KB)
                lines = self.log_lines(log)
                for name in hostile:
                    self.assertEqual(lines.get(name), SKIPPED.rstrip(b"\n"), name)
                for name in good:
                    self.assertEqual(lines.get(name), b"Build_Ok", name)
                if mode == 0:
                    self.assertEqual(sorted(os.listdir(dst)), [n + ".pdf" for n in good])
                    for name in good:
                        pdf_check(self, os.path.join(dst, name + ".pdf"))
                else:
                    combined = os.path.join(dst, "all.pdf")
                    pdf_check(self, combined)
                    self.assertEqual(len(pikepdf.open(combined).pages), len(good))


class LargePhotos(TempDirTest):
    """Camera-like 100-megapixel JPEGs: 4:2:0 colour with EXIF, baseline and progressive."""

    SIZE = (12288, 8192)

    def photo(self):
        w, h = self.SIZE
        grain = Image.effect_noise((w, h), 12)
        sky = Image.linear_gradient("L").resize((w, h))
        return Image.merge("RGB", (ImageChops.add(sky, grain, 1.0, -64), sky,
                                   ImageChops.invert(sky)))

    def test_100_megapixel_photos_convert_losslessly(self):
        src, dst = self.path("in"), self.path("out")
        os.mkdir(src)
        os.mkdir(dst)
        exif = Image.Exif()
        exif[0x010F] = "Maker"
        exif[0x0110] = "Camera 100"
        image = self.photo()
        image.save(os.path.join(src, "baseline.jpg"), "JPEG", quality=92, exif=exif)
        image.save(os.path.join(src, "progressive.jpg"), "JPEG", quality=92, exif=exif,
                   progressive=True)
        del image
        run(self, ["-sd", src, "-dd", dst, "-bs", "0", "-ps", "auto"])
        for name in ("baseline.jpg", "progressive.jpg"):
            with self.subTest(name):
                pdf = pikepdf.open(os.path.join(dst, name + ".pdf"))
                (image,) = [o for o in pdf.objects
                            if isinstance(o, pikepdf.Stream) and o.get("/Subtype") == "/Image"]
                self.assertEqual((int(image.Width), int(image.Height)), self.SIZE)
                with open(os.path.join(src, name), "rb") as f:
                    source = decoded_digest(f.read())
                self.assertIsNotNone(source)
                self.assertEqual(decoded_digest(image.read_raw_bytes()), source)


class EncryptionPerRun(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("in")
        os.mkdir(self.src)
        Image.new("RGB", (64, 48), (20, 90, 200)).save(os.path.join(self.src, "a.jpg"), "JPEG")

    def encrypt(self, out, level):
        os.mkdir(out)
        env = dict(os.environ, RAVELPIX_USER_PASSWORD="reader", RAVELPIX_OWNER_PASSWORD="owner")
        run(self, ["-sd", self.src, "-dd", out, "-bs", "0", "-sl", level, "-dit", "Same"], env=env)
        return os.path.join(out, "a.jpg.pdf")

    def test_two_encryptions_of_the_same_input_differ_and_open_only_with_a_password(self):
        for level in ("1", "2"):
            with self.subTest(level=level):
                first = self.encrypt(self.path(f"one{level}"), level)
                second = self.encrypt(self.path(f"two{level}"), level)
                ids = [pikepdf.open(p, password="owner").trailer.ID[0] for p in (first, second)]
                self.assertNotEqual(bytes(ids[0]), bytes(ids[1]))
                if level == "2":
                    vectors = []
                    for path in (first, second):
                        with open(path, "rb") as f:
                            data = f.read()
                        start = re.search(rb"stream\r?\n", data).end()
                        vectors.append(data[start:start + 16])
                    self.assertNotEqual(vectors[0], vectors[1])
                for path in (first, second):
                    pdf_check(self, path, "reader")
                    pdf_check(self, path, "owner")
                    refused = subprocess.run(["qpdf", "--check", path], capture_output=True)
                    self.assertNotEqual(refused.returncode, 0)
                    with self.assertRaises(pikepdf.PasswordError):
                        pikepdf.open(path)
                    with pikepdf.open(path, password="reader") as pdf:
                        self.assertEqual(str(pdf.docinfo["/Title"]), "Same")


class PasswordsOutOfTheProcessList(TempDirTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("in")
        os.mkdir(self.src)
        picture = encoded(Image.effect_noise((1200, 900), 60).convert("RGB"), quality=95)
        for i in range(40):
            with open(os.path.join(self.src, f"p{i:02}.jpg"), "wb") as f:
                f.write(picture)

    def shown_while_converting(self, args, env, log):
        """The process list's text of the tool, stopped while it converts its first images."""
        proc = subprocess.Popen([BINARY] + args + ["-logf", log], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        if b"Build_Ok" in f.read():
                            break
                time.sleep(0.002)
            os.kill(proc.pid, signal.SIGSTOP)
            shown = subprocess.run(["ps", "-ww", "-o", "args=", "-p", str(proc.pid)],
                                   capture_output=True).stdout
            with open(f"/proc/{proc.pid}/cmdline", "rb") as f:
                cmdline = f.read()
            os.kill(proc.pid, signal.SIGCONT)
        finally:
            proc.wait(timeout=120)
        self.assertIn(b"-sd", shown)
        self.assertIn(b"-sd", cmdline)
        return shown + cmdline

    def test_ps_shows_no_password(self):
        base = ["-sd", self.src, "-bs", "0", "-sl", "2"]
        cases = [
            ("command line", ["-up", "Secret-Reader-1", "-op", "Secret-Owner-2"], {}),
            ("environment", [], {"RAVELPIX_USER_PASSWORD": "Secret-Reader-1",
                                 "RAVELPIX_OWNER_PASSWORD": "Secret-Owner-2"}),
        ]
        for name, extra, variables in cases:
            with self.subTest(name):
                tag = name.replace(" ", "-")
                out = self.path("out-" + tag)
                os.mkdir(out)
                env = {k: v for k, v in os.environ.items() if not k.endswith("_PASSWORD")}
                env.update(variables)
                shown = self.shown_while_converting(base + ["-dd", out] + extra, env,
                                                    self.path(tag + ".log"))
                self.assertNotIn(b"Secret", shown)
                pdf_check(self, os.path.join(out, "p39.jpg.pdf"), "Secret-Reader-1")
                pdf_check(self, os.path.join(out, "p00.jpg.pdf"), "Secret-Owner-2")


if __name__ == "__main__":
    unittest.main()
