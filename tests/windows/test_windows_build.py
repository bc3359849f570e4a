"""The Windows build under wine, judged with the host's tools and against the native build.

RAVELPIX_WIN_BINARY names ravelpix.exe, RAVELPIX_EMULATOR the program that runs it (wine),
RAVELPIX_BINARY the native build of the same tree. Paths reach the exe as Windows paths
(drive Z: is the host's root under wine), with backslashes.
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import rp_e2e  # noqa: E402

import pikepdf  # noqa: E402
from PIL import Image  # noqa: E402

WIN_BINARY = os.environ.get("RAVELPIX_WIN_BINARY", "")
EMULATOR = os.environ.get("RAVELPIX_EMULATOR", "wine").split(";")
NATIVE = os.environ.get("RAVELPIX_BINARY", "")

TITLE = "Résumé 中文"
NAMES = ["中文.jpg", "Müller.jpg", "b2.jpg", "b10.jp2"]


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.pop("DISPLAY", None)
    return env


def run_win(args, env=None):
    proc = subprocess.run(EMULATOR + [WIN_BINARY] + args, capture_output=True,
                          env=env or wine_env(), timeout=300)
    return proc


def run_native(args, env=None):
    return subprocess.run([NATIVE] + args, capture_output=True, env=env, timeout=300)


def jpeg_bytes(size, colour, mode="RGB"):
    out = io.BytesIO()
    Image.new(mode, size, colour).save(out, "JPEG", quality=90, dpi=(72, 72))
    return out.getvalue()


def jp2_bytes(folder):
    ppm = os.path.join(folder, "s.ppm")
    Image.new("RGB", (40, 24), (10, 200, 90)).save(ppm)
    jp2 = os.path.join(folder, "s.jp2")
    subprocess.run(["opj_compress", "-i", ppm, "-o", jp2, "-n", "3"], check=True,
                   capture_output=True)
    with open(jp2, "rb") as f:
        data = f.read()
    os.remove(ppm)
    os.remove(jp2)
    return data


def comparable(pdf, password=""):
    """The document as qpdf sees it, decrypted, without what differs from run to run."""
    out = subprocess.run(["qpdf", "--password=" + password, "--decrypt", "--json=2",
                          "--json-stream-data=inline", "--json-key=qpdf", pdf],
                         check=True, capture_output=True).stdout
    objects = json.loads(out)["qpdf"][1]
    trailer = objects["trailer"]["value"]
    trailer.pop("/ID", None)
    # the keys of the encryption dictionary derive from the identifier
    encrypt = trailer.pop("/Encrypt", None)
    if encrypt:
        objects.pop("obj:" + encrypt, None)
    info = objects.get("obj:" + trailer["/Info"][:-2] + " R") if "/Info" in trailer else None
    if info:
        for key in ("/Producer", "/CreationDate", "/ModDate"):
            info["value"].pop(key, None)
    return objects


@unittest.skipUnless(WIN_BINARY and NATIVE, "needs RAVELPIX_WIN_BINARY and RAVELPIX_BINARY")
class WindowsBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="rp_win_")
        cls.src = os.path.join(cls.tmp, "images")
        os.makedirs(os.path.join(cls.src, "sub"))
        jp2 = jp2_bytes(cls.tmp)
        contents = {"中文.jpg": jpeg_bytes((64, 48), (200, 30, 30)),
                    "Müller.jpg": jpeg_bytes((30, 50), 128, "L"),
                    "b2.jpg": jpeg_bytes((80, 20), (20, 20, 220)),
                    "b10.jp2": jp2,
                    os.path.join("sub", "deep.jpg"): jpeg_bytes((16, 16), (1, 2, 3))}
        for name, data in contents.items():
            with open(os.path.join(cls.src, name), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def out_dir(self, name):
        d = os.path.join(self.tmp, self.id().rsplit(".", 1)[-1], name)
        os.makedirs(d, exist_ok=True)
        return d

    def check_pdf(self, pdf, pages, password=""):
        check = subprocess.run(["qpdf", "--password=" + password, "--check", pdf],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, pdf + "\n" + check.stdout + check.stderr)
        with pikepdf.open(pdf, password=password) as doc:
            self.assertEqual(len(doc.pages), pages, pdf)

    def convert_both(self, options, outputs, password="", tag=""):
        """Converts with both builds; each output is a sound PDF and the same document."""
        win_out, native_out = self.out_dir("win" + tag), self.out_dir("native" + tag)
        win = run_win(["-sd", win_path(self.src), "-dd", win_path(win_out)] + options)
        native = run_native(["-sd", self.src + "/", "-dd", native_out + "/"] + options)
        self.assertEqual(win.returncode, 0, win.stderr)
        self.assertEqual(native.returncode, 0)
        # the console is the same text, with CRLF line ends and Windows paths
        self.assertNotIn(b"\n", win.stdout.replace(b"\r\n", b""))
        self.assertEqual(win.stdout.count(b"\r\n"), native.stdout.count(b"\n"))
        for name, pages in outputs.items():
            w, n = os.path.join(win_out, name), os.path.join(native_out, name)
            self.assertTrue(os.path.exists(w), name + " missing from " + str(os.listdir(win_out)))
            self.check_pdf(w, pages, password)
            cw, cn = comparable(w, password), comparable(n, password)
            self.assertEqual(cw.keys(), cn.keys(), name)
            for key in cw:
                self.assertEqual(cw[key], cn[key], name + " " + key)
        self.assertEqual(sorted(os.listdir(win_out)), sorted(outputs))
        return win_out

    def test_banner_and_usage_as_native_with_crlf(self):
        for args in ([], ["-sd"]):
            win, native = run_win(args), run_native(args)
            self.assertEqual(win.returncode, 0)
            self.assertEqual(win.stdout, native.stdout.replace(b"\n", b"\r\n"))
            self.assertTrue(win.stdout.startswith(rp_e2e.BANNER.replace(b"\n", b"\r\n")))

    def test_one_pdf_per_image_with_names_in_several_scripts(self):
        self.convert_both(["-bm", "0"], {n + ".pdf": 1 for n in NAMES})

    def test_one_pdf_of_all_images_on_image_sized_pages(self):
        out = self.convert_both(["-bm", "1", "-df", "all.pdf", "-ps", "auto", "-dit", TITLE],
                                {"all.pdf": 4})
        with pikepdf.open(os.path.join(out, "all.pdf")) as doc:
            self.assertEqual(str(doc.docinfo["/Title"]), TITLE)
            self.assertIn("Win32", str(doc.docinfo["/Producer"]))
            # natural order of names, as on POSIX: b2 before b10, then the others
            widths = [float(p.mediabox[2]) for p in doc.pages]
        self.assertEqual(widths[:2], [80.0, 40.0])

    def test_encrypted_with_aes_and_rc4(self):
        for level in ("1", "2"):
            with self.subTest(level=level):
                self.convert_both(["-bm", "1", "-df", "enc" + level + ".pdf", "-sl", level,
                                   "-up", "reader", "-op", "owner", "-prtp", "0"],
                                  {"enc" + level + ".pdf": 4}, password="reader", tag=level)
                pdf = os.path.join(self.tmp, self.id().rsplit(".", 1)[-1], "win" + level,
                                   "enc" + level + ".pdf")
                with self.assertRaises(pikepdf.PasswordError):
                    pikepdf.open(pdf)
                with pikepdf.open(pdf, password="owner") as doc:
                    self.assertIn("aes" if level == "2" else "rc4",
                                  str(doc.encryption.stream_method).lower())

    def test_existing_output_replaced_with_om_1_and_kept_with_om_0(self):
        out = self.out_dir("win")
        target = os.path.join(out, "b2.jpg.pdf")
        for mode, expect_replaced in (("0", False), ("1", True)):
            with open(target, "wb") as f:
                f.write(b"old")
            proc = run_win(["-sd", win_path(self.src), "-sf", "b2.jpg", "-dd", win_path(out),
                            "-om", mode])
            self.assertEqual(proc.returncode, 0)
            with open(target, "rb") as f:
                data = f.read()
            self.assertEqual(data.startswith(b"%PDF-"), expect_replaced, mode)
            self.assertEqual(os.listdir(out), ["b2.jpg.pdf"])  # no temporary file left
        self.check_pdf(target, 1)

    def test_source_names_with_backslash_folders_and_forward_slash_folders(self):
        out = self.out_dir("win")
        src = win_path(self.src).replace("\\", "/") + "/"
        proc = run_win(["-sd", src, "-sf", "sub\\deep.jpg/b2.jpg", "-dd", win_path(out) + "\\",
                        "-logf", win_path(os.path.join(out, "run.log"))])
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(sorted(os.listdir(out)), ["b2.jpg.pdf", "deep.jpg.pdf", "run.log"])
        with open(os.path.join(out, "run.log"), "rb") as f:
            log = f.read()
        self.assertIn(b"\r\n", log)
        self.assertNotIn(b"\n", log.replace(b"\r\n", b""))


if __name__ == "__main__":
    unittest.main()
