"""The browser's sandbox stays on: run by an ordinary user, webcrate starts
Chromium without --no-sandbox and the capture works; only run as root, where
the sandbox cannot work, is it turned off."""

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
        self.browser = Path(self.work) / "chromium"
        # Chromium itself, noting how it was started.
        self.browser.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.log}"\nexec "{CHROMIUM}" "$@"\n')
        self.browser.chmod(0o755)
        self.server = Server(routes={"/": body_route(PAGE, "text/html; charset=utf-8")}).__enter__()

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def capture(self, user_command):
        dest = tempfile.mkdtemp(dir=self.work)
        os.chmod(dest, 0o777)
        env = dict(os.environ, WEBCRATE_BROWSER=str(self.browser), TMPDIR=self.work)
        o = subprocess.run(user_command([WEBCRATE, "t", self.server.url("/"), dest]), capture_output=True, text=True,
                           timeout=120, env=env)
        arguments = self.log.read_text().split("\n") if self.log.exists() else []
        self.log.unlink(missing_ok=True)
        return o, dest, arguments

    def test_sandbox_on_for_an_ordinary_user_off_for_root(self):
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
        _, parts = parse_archive(Path(dest) / "t.mht")
        page = next(body for headers, body in parts if headers.get("content-location") == self.server.url("/"))
        self.assertIn(b"built by its script", page)

        o, _, arguments = self.capture(lambda command: command)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertIn("--no-sandbox", arguments, "root cannot use the sandbox")


if __name__ == "__main__":
    unittest.main()
