"""The manual page: it renders without groff warnings and documents every option the tool's usage text lists."""

import os
import re
import subprocess
import unittest

from rp_e2e import BINARY

# The page as the build configured it (the version filled in).
PAGE = os.environ.get("RAVELPIX_MANUAL_PAGE", "")


def usage_options():
    """Option name -> its value words ("0/1" gives ["0", "1"]), merged over repeated entries,
    from the usage text of the built tool."""
    usage = subprocess.run([BINARY], capture_output=True, text=True, timeout=60).stdout
    options = {}
    current = None
    for line in usage.splitlines():
        m = re.match(r"   [<\[](-\w+)[>\]]\s+(.*)$", line)
        if m:
            current = m.group(1)
            options.setdefault(current, [])
            rest = m.group(2)
            if "/" in rest and " " not in rest:
                options[current] += rest.split("/")
    return options


def option_entries():
    """Option name -> the words of its tag line, for the tagged paragraphs (.TP) of OPTIONS."""
    with open(PAGE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index(".SH OPTIONS")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH "))
    entries = {}
    for i in range(start, end - 1):
        if lines[i] == ".TP":
            tag = lines[i + 1].split(None, 1)[1].replace("\\-", "-").replace('"', "")
            words = re.split(r"[\s|]+", tag.strip())
            entries.setdefault(words[0], words[1:])
    return entries


def render():
    proc = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-P", "-cbou", PAGE],
                          capture_output=True, text=True, timeout=60)
    return proc


class ManualPage(unittest.TestCase):
    def setUp(self):
        self.assertTrue(PAGE and os.path.exists(PAGE), "RAVELPIX_MANUAL_PAGE must name the configured page")

    def test_renders_without_warnings(self):
        proc = render()
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, "")
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                        "FILES", "LOG FILE", "EXAMPLES"):
            self.assertRegex(proc.stdout, re.compile("^" + section + "$", re.M))
        self.assertRegex(proc.stdout.rstrip().splitlines()[-1], r"^ravelpix \d+\.\d+\.\d+ ")

    def test_every_option_and_value_of_the_usage_text_is_an_entry(self):
        entries = option_entries()
        options = usage_options()
        self.assertIn("-es", options)
        self.assertEqual(options["-ps"], ["default", "auto", "letter", "legal", "a3", "a5"])
        for name, values in options.items():
            with self.subTest(option=name):
                self.assertIn(name, entries)
                for value in values:
                    self.assertIn(value, entries[name])

    def test_environment_names_the_password_variables(self):
        text = render().stdout
        env = text[text.index("\nENVIRONMENT\n"):text.index("\nFILES\n")]
        for variable in ("RAVELPIX_USER_PASSWORD", "RAVELPIX_OWNER_PASSWORD"):
            self.assertIn(variable, env)


if __name__ == "__main__":
    unittest.main()
