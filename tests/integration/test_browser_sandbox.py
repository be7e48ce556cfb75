"""The browser's sandbox stays on: run by an ordinary user, webcrate starts
Chromium without --no-sandbox and the capture works; run as root, it starts
Chromium as a uid of its own for the run, sandboxed, in a profile that uid
owns, and writes the archive itself. Only where that uid cannot run the
browser is it started as root without the sandbox, and standard error says
so (test_browser_account.py checks the uid itself)."""

import os
import re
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
PAGE = b"""<!DOCTYPE html><title>sandboxed</title><p id="who">as sent</p><script>
document.getElementById('who').textContent = 'built by its script';
</script>"""


def as_nobody(command, home):
    return [SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", f"HOME={home}", *command]


@unittest.skipUnless(os.geteuid() == 0 and SETPRIV and os.access(CHROMIUM, os.X_OK),
                     "needs root (to run as another user), setpriv and chromium")
class BrowserSandboxTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="webcrate-sandbox-")
        os.chmod(self.work, 0o777)
        self.log = Path(self.work) / "arguments"
        self.browser = self.wrapper(Path(self.work) / "chromium")
        # The same, where only root may reach it.
        private = Path(self.work) / "private"
        private.mkdir(mode=0o700)
        self.private_browser = self.wrapper(private / "chromium")
        self.server = Server(routes={"/": body_route(PAGE, "text/html; charset=utf-8")}).__enter__()

    def wrapper(self, path):
        """Chromium itself, noting how it was started, as whom, and who owns its home (the profile's folder)."""
        path.write_text(f'#!/bin/sh\n{{ printf "%s\\n" "$@"; echo "uid=$(id -u)"; echo "home=$(stat -c %u "$HOME")"; }}'
                        f' >> "{self.log}"\nexec "{CHROMIUM}" "$@"\n')
        path.chmod(0o755)
        return path

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def capture(self, user_command, browser=None):
        dest = tempfile.mkdtemp(dir=self.work)
        os.chmod(dest, 0o777)
        env = dict(os.environ, WEBCRATE_BROWSER=str(browser or self.browser), TMPDIR=self.work)
        o = subprocess.run(user_command([WEBCRATE, "t", self.server.url("/"), dest]), capture_output=True, text=True,
                           timeout=120, env=env)
        arguments = self.log.read_text().split("\n") if self.log.exists() else []
        self.log.unlink(missing_ok=True)
        return o, dest, arguments

    def assert_archived(self, dest):
        _, parts = parse_archive(Path(dest) / "t.mht")
        page = next(body for headers, body in parts if headers.get("content-location") == self.server.url("/"))
        self.assertIn(b"built by its script", page)

    def test_sandbox_on_for_an_ordinary_user_and_for_root(self):
        # Whether this machine lets an ordinary user's Chromium sandbox itself
        # (it needs user namespaces); if not, there is nothing to check here.
        probe = subprocess.run(as_nobody([CHROMIUM, "--headless", f"--user-data-dir={self.work}/probe",
                                          "--dump-dom", "about:blank"], self.work),
                               capture_output=True, text=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest("Chromium cannot run sandboxed for an ordinary user here: " + probe.stderr[-300:])

        o, dest, arguments = self.capture(lambda command: as_nobody(command, self.work))
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertIn("--remote-debugging-pipe", arguments)
        self.assertNotIn("--no-sandbox", arguments)
        self.assert_archived(dest)

        # Run by root: the browser runs as a uid of its own, sandboxed, in
        # that uid's profile; the archive is root's.
        o, dest, arguments = self.capture(lambda command: command)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertNotIn("--no-sandbox", arguments)
        uid = next(int(line[4:]) for line in arguments if line.startswith("uid="))
        self.assertTrue(61184 <= uid <= 65519, uid)
        self.assertIn(f"home={uid}", arguments)
        self.assertEqual(o.stderr, "")
        self.assertEqual(os.stat(Path(dest) / "t.mht").st_uid, 0)
        self.assert_archived(dest)

    def test_root_falls_back_to_no_sandbox_where_the_browsers_uid_cannot_run_it(self):
        o, dest, arguments = self.capture(lambda command: command, self.private_browser)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertIn("--no-sandbox", arguments)
        self.assertIn("uid=0", arguments)
        self.assertRegex(o.stderr, re.escape("the browser is started without its sandbox: the browser's own uid ") +
                         r"6\d{4} cannot run")
        self.assertIn(str(self.private_browser), o.stderr)
        self.assert_archived(dest)


if __name__ == "__main__":
    unittest.main()
