"""Runs killed at random moments leave every output complete (qpdf --check) or absent.

Both build modes and both overwrite policies, over a corpus of large images, each run ended
by SIGTERM, SIGINT or SIGKILL at a random moment of its work. After SIGTERM and SIGINT no
temporary file may remain; after SIGKILL one may, hidden, and it must never be taken for an
output. A last run with -om 0 completes every missing output.

RAVELPIX_KILL_RUNS sets the number of killed runs (a few tens by default; scripts/kill_test.sh
runs a few hundred), RAVELPIX_KILL_SEED repeats a sequence.
"""

import os
import random
import signal
import subprocess
import sys
import time
import unittest

from PIL import Image

from rp_e2e import BINARY, TempDirTest

IMAGES = 6
SIDE = 1000
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGKILL)
CONFIGS = [(mode, overwrite) for mode in (0, 1) for overwrite in (0, 1)]


def default_signals():
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


class InterruptedRuns(TempDirTest):
    def setUp(self):
        super().setUp()
        self.runs = int(os.environ.get("RAVELPIX_KILL_RUNS", "24"))
        self.seed = int(os.environ.get("RAVELPIX_KILL_SEED", str(random.randrange(1 << 30))))
        self.rng = random.Random(self.seed)
        self.src = self.path("in")
        os.mkdir(self.src)
        for i in range(IMAGES):
            Image.effect_noise((SIDE, SIDE), 110).convert("RGB").save(
                os.path.join(self.src, f"p{i}.jpg"), quality=95)
        self.names = {0: sorted(f"p{i}.jpg.pdf" for i in range(IMAGES)), 1: ["all.pdf"]}
        self.checked = set()  # files found complete, by inode, time and size

    def args(self, mode, overwrite, dst):
        args = [BINARY, "-sd", self.src, "-dd", dst, "-bm", str(mode), "-om", str(overwrite),
                "-bs", "0"]
        return args + (["-df", "all.pdf"] if mode == 1 else [])

    def start(self, mode, overwrite, dst):
        return subprocess.Popen(self.args(mode, overwrite, dst), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=default_signals)

    def complete_run(self, mode, overwrite, dst):
        started = time.monotonic()
        proc = self.start(mode, overwrite, dst)
        _, err = proc.communicate(timeout=300)
        self.assertEqual((proc.returncode, err), (0, b""))
        return time.monotonic() - started

    def check_folder(self, mode, dst, what):
        """Every entry is a complete expected output or a hidden temporary file."""
        temps = []
        for name in os.listdir(dst):
            if name.startswith(".ravelpix-") and name.endswith(".part"):
                temps.append(name)
                continue
            self.assertIn(name, self.names[mode], what)
            st = os.lstat(os.path.join(dst, name))
            key = (st.st_ino, st.st_mtime_ns, st.st_size)
            if key in self.checked:
                continue
            check = subprocess.run(["qpdf", "--check", os.path.join(dst, name)],
                                   capture_output=True)
            self.assertEqual(check.returncode, 0, (what, name, check.stdout, check.stderr))
            self.checked.add(key)
        return set(temps)

    def test_killed_runs_leave_complete_outputs_or_none(self):
        dests = {}
        duration = {}
        for mode, overwrite in CONFIGS:
            dests[mode, overwrite] = self.path(f"out_{mode}_{overwrite}")
            os.mkdir(dests[mode, overwrite])
        for mode in (0, 1):
            scratch = self.path(f"timing_{mode}")
            os.mkdir(scratch)
            duration[mode] = self.complete_run(mode, 0, scratch)

        killed = {sig: 0 for sig in SIGNALS}
        finished = 0
        for run in range(self.runs):
            mode, overwrite = CONFIGS[run % len(CONFIGS)]
            dst = dests[mode, overwrite]
            sig = self.rng.choice(SIGNALS)
            what = f"seed {self.seed}, run {run}, -bm {mode} -om {overwrite}, {sig.name}"
            work = 1.0
            if overwrite == 0:
                # Work left for a run that skips what exists: drop some outputs.
                outputs = [n for n in os.listdir(dst) if not n.startswith(".")]
                dropped = [n for n in outputs if mode == 1 or self.rng.random() < 0.5]
                for name in dropped:
                    os.remove(os.path.join(dst, name))
                work = (len(self.names[mode]) - len(outputs) + len(dropped)) / len(
                    self.names[mode])
            temps_before = self.check_folder(mode, dst, what)
            proc = self.start(mode, overwrite, dst)
            time.sleep(self.rng.uniform(0, duration[mode] * max(work, 0.1)))
            proc.send_signal(sig)
            _, err = proc.communicate(timeout=120)
            self.assertEqual(err, b"", what)
            self.assertIn(proc.returncode, (0, -sig), what)
            if proc.returncode == 0:
                finished += 1
            else:
                killed[sig] += 1
            temps = self.check_folder(mode, dst, what)
            if sig != signal.SIGKILL:
                self.assertLessEqual(temps, temps_before, what)

        for (mode, overwrite), dst in dests.items():
            self.complete_run(mode, 0, dst)
            self.check_folder(mode, dst, f"seed {self.seed}, final run, -bm {mode}")
            outputs = sorted(n for n in os.listdir(dst) if not n.startswith("."))
            self.assertEqual(outputs, self.names[mode], dst)

        left = sum(len(self.check_folder(m, d, "")) for (m, _), d in dests.items())
        print(f"\n{self.runs} runs (seed {self.seed}): killed by "
              + ", ".join(f"{s.name} {n}" for s, n in killed.items())
              + f"; {finished} finished first; {left} temporary files left by SIGKILL;"
              + f" full runs took {duration[0]:.2f} s (-bm 0) and {duration[1]:.2f} s (-bm 1)",
              file=sys.stderr)
        # Kills must land while the tool works, or the test shows nothing.
        self.assertGreater(sum(killed.values()), self.runs // 3)


if __name__ == "__main__":
    unittest.main()
