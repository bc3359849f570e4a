"""Outputs complete or absent, never written through a link, never waited on.

Symbolic links, folders and FIFOs at output names, FIFOs as sources and as the resource
file, the mode and owner of replaced outputs, a full disk in both build modes, runs ended
by signals while a document is being written, and names that try to break the log.
"""

import os
import signal
import stat
import subprocess
import time
import unittest

from PIL import Image

from rp_e2e import BANNER, BINARY, NO_FILE, SUCCESS
from test_conversion import ConversionBase, make_jpeg

OPEN_FAILED = (b"\n\nDestination PDF file open failed. (file name invalid? or file already "
               b"opened?)\nDestination PDF file name: %s\n\n")
GUARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def default_signals():
    # whatever the test runner ignores, the tool starts with the usual dispositions
    for sig in GUARDED:
        signal.signal(sig, signal.SIG_DFL)


def parts(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith(".ravelpix-"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def noise_jpeg(path, side, quality=95):
    Image.effect_noise((side, side), 120).convert("RGB").save(path, quality=quality)


class OutputSafety(ConversionBase):
    def tool_quick(self, *args, cwd=None, umask=None):
        """Runs the tool; it must finish within seconds whatever waits at its paths."""
        def start():
            default_signals()
            if umask is not None:
                os.umask(umask)
        proc = subprocess.run([BINARY] + [os.fsencode(a) for a in args], cwd=cwd or self.tmp,
                              capture_output=True, timeout=20, preexec_fn=start)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), args)
        return proc.stdout

    def test_links_folders_and_fifos_at_the_output_name(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        outside = self.path("outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "victim"), "wb") as f:
            f.write(b"not to be touched\n")

        def link_to_file(path):
            os.symlink(os.path.join(outside, "victim"), path)

        def dangling_link(path):
            os.symlink(os.path.join(outside, "created"), path)

        for overwrite in ("0", "1"):
            for name, plant, is_kind in (("link", link_to_file, os.path.islink),
                                          ("dangling link", dangling_link, os.path.islink),
                                          ("fifo", os.mkfifo, lambda p: stat.S_ISFIFO(
                                              os.lstat(p).st_mode)),
                                          ("folder", os.mkdir, os.path.isdir)):
                with self.subTest(overwrite=overwrite, planted=name):
                    dst = self.path(f"out_{overwrite}_{name.replace(' ', '_')}")
                    os.mkdir(dst)
                    output = os.path.join(dst, "a.jpg.pdf")
                    plant(output)
                    out = self.tool_quick("-sd", self.src, "-dd", dst, "-om", overwrite,
                                          "-logf", self.log, "-logm", "overwrite")
                    text = OPEN_FAILED % os.fsencode(output)
                    self.assertEqual(out, BANNER + b"\nBuilding...\n" + text + NO_FILE)
                    self.assert_log_body(text + NO_FILE)
                    self.assertTrue(is_kind(output))
                    self.assertEqual(os.listdir(dst), ["a.jpg.pdf"])
                    self.assertEqual(sorted(os.listdir(outside)), ["victim"])
                    self.assertEqual(read(os.path.join(outside, "victim")),
                                     b"not to be touched\n")

    def test_fifos_as_sources_and_resource_file_are_not_waited_on(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        os.mkfifo(os.path.join(self.src, "f.jpg"))
        # listed or named, a FIFO gives no page and stops nothing
        for listed in (None, "f.jpg/a.jpg"):
            with self.subTest(listed=listed):
                extra = ["-sf", listed] if listed else []
                self.tool_quick("-sd", self.src, "-dd", self.dst, "-om", "1", "-logf", self.log,
                                "-logm", "overwrite", *extra)
                log = self.read_log()
                self.assertIn(os.fsencode(f"{self.src}/a.jpg\t{self.dst}/a.jpg.pdf\t") +
                              b"Build_Ok\n", log)
                fifo_line = os.fsencode(f"{self.src}/f.jpg\t{self.dst}/f.jpg.pdf\t") + \
                    b"Skipped (Unsurpported File Type)\n"
                self.assertEqual(log.count(fifo_line), 1 if listed else 0)
                self.assertEqual(os.listdir(self.dst), ["a.jpg.pdf"])
                self.assert_valid(os.path.join(self.dst, "a.jpg.pdf"))

        # the library's resource file, looked for in the working folder
        work = self.path("work")
        os.mkdir(work)
        os.mkfifo(os.path.join(work, "veldan.upr"))
        out = self.tool_quick("-sd", self.src, "-sf", "a.jpg", "-dd", self.dst, "-df", "r.pdf",
                              "-bm", "1", cwd=work)
        self.assertIn(b"\nError:\nCouldn't open UPR file 'veldan.upr' for reading (device "
                      b"(e.g. URL) not supported)\n", out)
        self.assertFalse(os.path.exists(os.path.join(self.dst, "r.pdf")))

    def test_replacement_keeps_mode_and_owner_and_new_files_follow_the_umask(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (32, 32), 72)
        make_jpeg(os.path.join(self.src, "b.jpg"), "RGB", (32, 32), 72)
        output = os.path.join(self.dst, "a.jpg.pdf")
        with open(output, "wb") as f:
            f.write(b"old\n")
        os.chmod(output, 0o600)
        root = os.geteuid() == 0
        if root:
            os.chown(output, 1234, 5678)
        pointer = self.path("pointer.pdf")
        os.symlink(output, pointer)

        self.tool_quick("-sd", self.src, "-sf", "a.jpg", "-dd", self.dst, "-om", "1")
        st = os.lstat(output)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        if root:
            self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
        self.assert_valid(output)
        self.assertEqual(read(pointer), read(output))  # links to the output still lead to it

        self.tool_quick("-sd", self.src, "-sf", "b.jpg", "-dd", self.dst, umask=0o027)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dst, "b.jpg.pdf")).st_mode),
                         0o640)
        self.assertEqual(parts(self.dst), [])

    def test_full_disk_in_both_build_modes_keeps_the_old_file(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        disk = self.path("disk")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("mount -t tmpfs is not permitted here")
        self.addCleanup(subprocess.run, ["umount", disk], capture_output=True)
        noise_jpeg(os.path.join(self.src, "big.jpg"), 700, quality=98)
        self.assertGreater(os.path.getsize(os.path.join(self.src, "big.jpg")), 200_000)
        old = b"%PDF-1.4 an older document\n"
        for mode, name, extra in ((0, "big.jpg.pdf", []), (1, "all.pdf", ["-df", "all.pdf"])):
            for existing in (True, False):
                with self.subTest(mode=mode, existing=existing):
                    output = os.path.join(disk, name)
                    if existing:
                        with open(output, "wb") as f:
                            f.write(old)
                    out = self.tool_quick("-sd", self.src, "-dd", disk, "-bm", str(mode),
                                          "-om", "1", "-logf", self.log, "-logm", "overwrite",
                                          *extra)
                    report = (b"\nError:\nCouldn't write " + os.fsencode(output) +
                              b".\nEnsure your free disk space is enough!\n")
                    self.assertIn(report, out)
                    self.assertIn(report, self.read_log())
                    self.assertEqual(os.listdir(disk), [name] if existing else [])
                    if existing:
                        self.assertEqual(read(output), old)
                        os.remove(output)

    def test_signals_remove_the_document_being_written(self):
        for i in range(3):
            noise_jpeg(os.path.join(self.src, f"p{i}.jpg"), 2000)
        output = os.path.join(self.dst, "all.pdf")
        old = b"%PDF-1.4 the previous run's document\n"
        for sig in GUARDED:
            with self.subTest(signal=sig.name):
                with open(output, "wb") as f:
                    f.write(old)
                # a fast machine may finish before the signal lands: try again then
                for attempt in range(5):
                    proc = subprocess.Popen(
                        [BINARY, "-sd", self.src, "-dd", self.dst, "-df", "all.pdf", "-bm", "1",
                         "-om", "1"], stdout=subprocess.DEVNULL, preexec_fn=default_signals)
                    deadline = time.monotonic() + 20
                    while not parts(self.dst) and proc.poll() is None and \
                            time.monotonic() < deadline:
                        time.sleep(0.001)
                    proc.send_signal(sig)
                    code = proc.wait(timeout=20)
                    if code == -sig:
                        break
                    self.assertEqual(code, 0)
                    with open(output, "wb") as f:
                        f.write(old)
                self.assertEqual(code, -sig)
                self.assertEqual(os.listdir(self.dst), ["all.pdf"])
                self.assertEqual(read(output), old)

    def test_names_cannot_break_the_log(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (16, 16), 72)
        forged = "b\n\tBuild_Ok\r.jpg"
        with open(os.path.join(self.src, "a.jpg"), "rb") as f, \
                open(os.path.join(self.src, forged), "wb") as g:
            g.write(f.read())
        self.tool_quick("-sd", self.src, "-dd", self.dst, "-logf", self.log)
        log = self.read_log()
        lines = [line for line in log.split(b"\n") if b"\t" in line]
        self.assertEqual(lines, [
            os.fsencode(f"{self.src}/a.jpg\t{self.dst}/a.jpg.pdf\tBuild_Ok"),
            os.fsencode(f"{self.src}/b\\n\\tBuild_Ok\\r.jpg\t{self.dst}/b\\n\\tBuild_Ok\\r.jpg"
                        f".pdf\tBuild_Ok"),
        ])
        self.assert_valid(os.path.join(self.dst, forged + ".pdf"))

    def test_log_that_cannot_be_written_is_reported_once(self):
        make_jpeg(os.path.join(self.src, "a.jpg"), "RGB", (16, 16), 72)
        make_jpeg(os.path.join(self.src, "b.jpg"), "RGB", (16, 16), 72)
        report = b"\nError:\nCouldn't write the log file /dev/full; the conversion goes on " \
            b"without it.\n"
        out = self.tool_quick("-sd", self.src, "-dd", self.dst, "-bs", "0", "-logf", "/dev/full")
        self.assertEqual(out, BANNER + report)
        self.assertEqual(sorted(os.listdir(self.dst)), ["a.jpg.pdf", "b.jpg.pdf"])
        out = self.tool_quick("-sd", self.src, "-dd", self.dst, "-om", "1", "-logf", "/dev/full")
        self.assertEqual(out, BANNER + b"\nBuilding...\n" + report +
                         b"Total File(s) Converted: 1\rTotal File(s) Converted: 2\r" + SUCCESS)

if __name__ == "__main__":
    unittest.main()
