"""The browser's profile folder goes under TMPDIR, or under /tmp when
TMPDIR is too long for the socket the browser makes inside it; either way
the run works, as root and as an ordinary user. A browser that dies as it
starts for a reason webcrate can tell (a socket path too long, a folder it
cannot write) is failure 41 saying that reason, not a doubt about the
browser."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route, parse_archive  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
SETPRIV = shutil.which("setpriv")
# The longest TMPDIR the profile folder goes under: a socket's path holds
# 107 bytes, and the browser's lies 71 bytes below it.
LONGEST = 36
PAGE = b"<!DOCTYPE html><title>t</title><p id=p>as sent</p><script>p.textContent = 'by its script'</script>"


def as_nobody(command):
    return [SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]


@unittest.skipUnless(os.geteuid() == 0 and SETPRIV and os.access(CHROMIUM, os.X_OK),
                     "needs root (to run as an ordinary user too), setpriv and chromium")
class TemporaryFolderTest(unittest.TestCase):
    def setUp(self):
        # Short, so that folders of every length under test fit below it.
        self.work = tempfile.mkdtemp(prefix="wct", dir="/tmp")
        os.chmod(self.work, 0o777)
        self.homes = Path(self.work) / "homes"
        self.server = Server(routes={"/": body_route(PAGE, "text/html; charset=utf-8")}).__enter__()

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def browser(self, name, before_exec=""):
        """Chromium itself, noting the folder its profile folder went into."""
        path = Path(self.work) / name
        path.write_text(f'#!/bin/sh\ndirname "$HOME" >> "{self.homes}"\n{before_exec}\nexec "{CHROMIUM}" "$@"\n')
        path.chmod(0o755)
        return path

    def folder_of_length(self, length):
        path = self.work + "/" + "t" * (length - len(self.work) - 1)
        self.assertEqual(len(path), length)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o1777)
        return path

    def capture(self, browser, tmpdir, user):
        dest = tempfile.mkdtemp(dir=self.work)
        os.chmod(dest, 0o777)
        env = dict(os.environ, WEBCRATE_BROWSER=str(browser), TMPDIR=tmpdir)
        command = [WEBCRATE, "t", self.server.url("/"), dest]
        o = subprocess.run(as_nobody(command) if user == "nobody" else command, capture_output=True, text=True,
                           timeout=120, env=env)
        return o, Path(dest) / "t.mht"

    def test_every_length_works_and_only_short_ones_are_used(self):
        browser = self.browser("chromium")
        for user in ("root", "nobody"):
            for length in (LONGEST - 1, LONGEST, LONGEST + 1, 48, 49, 90):
                with self.subTest(user=user, length=length):
                    tmpdir = self.folder_of_length(length)
                    self.homes.unlink(missing_ok=True)
                    o, archive = self.capture(browser, tmpdir, user)
                    self.assertEqual(o.returncode, 0, o.stderr)
                    _, parts = parse_archive(archive)
                    self.assertIn(b"by its script", parts[0][1])
                    went = self.homes.read_text().split()
                    self.assertEqual(went, [tmpdir if length <= LONGEST else "/tmp"])
                    self.assertEqual(os.listdir(tmpdir), [], "a profile folder was left behind")

    def test_a_browser_that_cannot_start_is_told_why(self):
        cases = {
            # Its own TMPDIR made long, so that its socket cannot be made.
            "socket": ('d="$HOME/' + "a" * 60 + '"; mkdir -p "$d"; export TMPDIR="$d"',
                       "is longer than the 107 bytes a socket's path may hold; set TMPDIR to a folder of at most 36"),
            # Its profile folder made its own to read only.
            "folder": ('chmod 500 "$HOME"', "it cannot write in its profile folder "),
        }
        for user in ("root", "nobody"):
            for name, (before_exec, said) in cases.items():
                with self.subTest(user=user, case=name):
                    o, archive = self.capture(self.browser(name, before_exec), self.folder_of_length(20), user)
                    self.assertEqual(o.returncode, 1)
                    self.assertIn("failure 41", o.stderr)
                    self.assertIn("the browser ended as it started: ", o.stderr)
                    self.assertIn(said, o.stderr)
                    self.assertNotIn("Chromium-family", o.stderr)
                    self.assertFalse(archive.exists())


if __name__ == "__main__":
    unittest.main()
