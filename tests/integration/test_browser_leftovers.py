"""A run killed outright (SIGKILL, the OOM killer) cannot clean up, so its
browser profile folder stays under TMPDIR. The next run removes such folders,
and only those: a live run's folder, a folder of that name without a run's
lock, and another user's are left alone."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
# Never settles on its own: the run is mid-capture for as long as a test needs.
POLLING_PAGE = b"""<!DOCTYPE html><title>polling</title><p id="n">0</p><script>
let n = 0;
setInterval(() => fetch('tick.json?' + ++n).then(() => { document.getElementById('n').textContent = n; }), 50);
</script>"""
QUICK_PAGE = b"<!DOCTYPE html><title>quick</title><p>quick</p>"


def profile_folders(tmp):
    return sorted(name for name in os.listdir(tmp) if name.startswith("webcrate-browser-"))


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "needs chromium")
class AbandonedProfileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(routes={
            "/polling": body_route(POLLING_PAGE, "text/html"),
            "/tick.json": body_route(b"{}", "application/json"),
            "/quick": body_route(QUICK_PAGE, "text/html"),
        }).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        # Short, as the browser's socket paths must be; reachable by the
        # unprivileged user a root run starts the browser as.
        self.tmp = tempfile.mkdtemp(prefix="wc-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dest = tempfile.mkdtemp(prefix="wc-dest-")
        self.addCleanup(shutil.rmtree, self.dest, True)

    def start(self, path, name):
        env = dict(os.environ, WEBCRATE_BROWSER=CHROMIUM, TMPDIR=self.tmp)
        process = subprocess.Popen([WEBCRATE, name, self.server.url(path), self.dest], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        def end():
            if process.poll() is None:
                process.kill()
            process.communicate(timeout=30)
        self.addCleanup(end)
        return process

    def start_mid_capture(self, name):
        """A run polling in its browser, and the profile folder it holds."""
        before = set(profile_folders(self.tmp))
        ticks = sum(1 for p, _ in self.server.requests if p.startswith("/tick.json"))
        process = self.start("/polling", name)
        end = time.monotonic() + 30
        while sum(1 for p, _ in self.server.requests if p.startswith("/tick.json")) <= ticks:
            self.assertIsNone(process.poll(), "the run ended before its page settled")
            self.assertLess(time.monotonic(), end, "the page never started polling")
            time.sleep(0.01)
        new = set(profile_folders(self.tmp)) - before
        self.assertEqual(len(new), 1, "one profile folder per run")
        return process, new.pop()

    def run_quick(self):
        o = subprocess.run([WEBCRATE, "quick", self.server.url("/quick"), self.dest], capture_output=True, text=True,
                           timeout=120, env=dict(os.environ, WEBCRATE_BROWSER=CHROMIUM, TMPDIR=self.tmp))
        self.assertEqual(o.returncode, 0, o.stderr)

    def test_a_killed_runs_folder_is_removed_by_the_next_run(self):
        killed, left = self.start_mid_capture("killed")
        killed.send_signal(signal.SIGKILL)
        killed.communicate(timeout=30)
        # The browser dies with the run; its folder cannot go with it.
        end = time.monotonic() + 10
        while self.processes_naming(left) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertFalse(self.processes_naming(left), "the killed run's browser outlived it")
        self.assertEqual(profile_folders(self.tmp), [left], "nothing could remove the killed run's folder")

        self.run_quick()
        self.assertEqual(profile_folders(self.tmp), [], "the next run removes the abandoned folder")

    def test_a_live_runs_folder_and_folders_not_ours_stay(self):
        # The name alone proves nothing: without a run's lock, or with
        # another user's, the folder is left.
        no_lock = Path(self.tmp) / "webcrate-browser-0000abcd"
        no_lock.mkdir()
        (no_lock / "kept").write_text("not a run's")
        others = [no_lock]
        if os.geteuid() == 0:
            someone_else = Path(self.tmp) / "webcrate-browser-0000beef"
            someone_else.mkdir()
            (someone_else / "run.lock").write_text("")
            os.chown(someone_else / "run.lock", 65534, 65534)
            others.append(someone_else)
        live, held = self.start_mid_capture("live")

        self.run_quick()
        self.assertIn(held, profile_folders(self.tmp), "a live run's folder was removed")
        for folder in others:
            self.assertTrue(folder.is_dir(), f"{folder.name} is not a run's to remove")
        self.assertIsNone(live.poll(), "the live run was disturbed")
        live.send_signal(signal.SIGTERM)
        live.communicate(timeout=30)
        self.assertEqual(profile_folders(self.tmp), sorted(f.name for f in others),
                         "the live run removed its own folder")
        self.assertEqual(sorted(os.listdir(self.dest)), ["quick.mht"])

    @staticmethod
    def processes_naming(folder):
        found = []
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and folder.encode() in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                continue  # ended meanwhile
        return found


if __name__ == "__main__":
    unittest.main()
