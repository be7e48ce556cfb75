"""The browser's account and environment. Run by root, webcrate starts the
browser as a uid of its own for the run: in the documented range, with no
passwd or group entry, used by no other process, different for concurrent
runs, and held by a lock under /run/webcrate that is gone once the run is
(and left free by a run killed outright). Its profile folder is that uid's
alone, and in every mode the browser's environment holds none of the
caller's variables beyond its allow-list. Each run is held mid-capture by
an image the server answers only when the test has looked."""

import fcntl
import grp
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
SETPRIV = shutil.which("setpriv")
UNSHARE = shutil.which("unshare")
FIRST_UID, LAST_UID = 61184, 65519
LOCKS = Path("/run/webcrate")
PAGE = b'<!DOCTYPE html><title>held</title><p>held</p><img src="held.svg">'
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>'
PLANTED = {"WEBCRATE_TEST_SECRET": "s3cret-for-no-browser", "https_proxy": "http://127.0.0.1:9"}


def as_nobody(command, home):
    return [SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", f"HOME={home}", *command]


def status_ids(pid, field):
    """The ids on a /proc/<pid>/status line ("Uid", "Gid", "Groups"), or None once it is gone."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return [int(each) for each in line.split()[1:]]
    except OSError:
        return None
    return []


def all_pids():
    return [int(entry.name) for entry in Path("/proc").iterdir() if entry.name.isdigit()]


def descendants(root):
    """Every process below `root`: the browser and all it started."""
    parents = {}
    for pid in all_pids():
        try:
            parents[pid] = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    found, frontier = set(), {root}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return found


def live_processes_of(uid):
    """Processes running as `uid`, leaving out zombies: gone but for their
    entry, which init takes its time to clear (Chromium's crash handler is
    one, forked away from the browser's group)."""
    found = []
    for pid in all_pids():
        try:
            status = Path(f"/proc/{pid}/status").read_text()
        except OSError:
            continue
        if uid in (status_ids(pid, "Uid") or []) and "\nState:\tZ" not in status:
            found.append(pid)
    return found


def environments(pids):
    """NAME=value lists of those processes whose environment could be read."""
    found = []
    for pid in pids:
        try:
            found.append(Path(f"/proc/{pid}/environ").read_bytes().decode(errors="replace").split("\0"))
        except OSError:
            continue
    return found


@unittest.skipUnless(os.geteuid() == 0 and SETPRIV and UNSHARE and os.access(CHROMIUM, os.X_OK),
                     "needs root (to run as another user), setpriv, unshare and chromium")
class BrowserAccountTest(unittest.TestCase):
    def setUp(self):
        self.release = threading.Event()
        self.held = threading.Semaphore(0)

        def held_image(handler):
            self.held.release()
            self.release.wait(60)
            body_route(SVG, "image/svg+xml")(handler)

        self.server = Server(routes={"/": body_route(PAGE, "text/html"), "/held.svg": held_image}).__enter__()
        self.addCleanup(self.server.stop)
        self.addCleanup(self.release.set)
        # Short, as the browser's socket paths must be; enterable by every user.
        self.tmp = tempfile.mkdtemp(prefix="wc-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dest = tempfile.mkdtemp(prefix="wc-dest-")
        os.chmod(self.dest, 0o777)
        self.addCleanup(shutil.rmtree, self.dest, True)

    def start_held(self, name, as_user=lambda command: command):
        """A run whose browser is loading the page, and the browser's processes."""
        env = dict(os.environ, WEBCRATE_BROWSER=CHROMIUM, TMPDIR=self.tmp, **PLANTED)
        run = subprocess.Popen(as_user([WEBCRATE, name, self.server.url("/"), self.dest]), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(self.held.acquire(timeout=60), "the browser never asked for the page's image")
        browser = descendants(run.pid)
        self.assertTrue(browser, "the run has no browser")
        return run, browser

    def finish(self, run):
        self.release.set()
        _, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 0, err)
        return err

    def assert_no_planted_variable(self, browser):
        seen = environments(browser)
        # Chromium writes its children's titles over their environment, so
        # only the browser's own process shows whole variables.
        self.assertTrue([v for v in seen if f"HOME={self.profile_folder()}" in v], "no browser environment was read")
        for variables in seen:
            for name in PLANTED:
                self.assertFalse([v for v in variables if name + "=" in v], f"{name} reached the browser")

    def profile_folder(self):
        folders = [name for name in os.listdir(self.tmp) if name.startswith("webcrate-browser-")]
        self.assertEqual(len(folders), 1, folders)
        return str(Path(self.tmp) / folders[0])

    def own_uid(self, browser):
        """The one uid the browser's processes run as, checked to be no one else's."""
        uids = {ids[0] for ids in map(lambda pid: status_ids(pid, "Uid"), browser) if ids}
        self.assertEqual(len(uids), 1, uids)
        uid = uids.pop()
        self.assertTrue(FIRST_UID <= uid <= LAST_UID, uid)
        self.assertNotEqual(uid, pwd.getpwnam("nobody").pw_uid)
        self.assertRaises(KeyError, pwd.getpwuid, uid)
        self.assertRaises(KeyError, grp.getgrgid, uid)
        for pid in browser:
            if (gids := status_ids(pid, "Gid")) is not None:
                self.assertEqual(set(gids), {uid}, f"process {pid}'s gids")
                self.assertEqual(status_ids(pid, "Groups"), [], f"process {pid}'s supplementary groups")
        strangers = [pid for pid in all_pids() if pid not in browser and uid in (status_ids(pid, "Uid") or [])]
        self.assertEqual(strangers, [], f"other processes run as uid {uid}")
        return uid

    def test_a_root_run_has_a_uid_of_its_own_that_no_one_else_can_reach(self):
        first, first_browser = self.start_held("first")
        uid = self.own_uid(first_browser)
        folder = self.profile_folder()
        self.assertEqual((os.stat(folder).st_uid, os.stat(folder).st_mode & 0o777), (uid, 0o700))
        self.assert_no_planted_variable(first_browser)
        for path in (folder, folder + "/profile"):
            listing = subprocess.run(as_nobody(["ls", path], self.tmp), capture_output=True, text=True)
            self.assertNotEqual(listing.returncode, 0, f"nobody could list {path}: {listing.stdout}")
        self.assertTrue((LOCKS / f"uid-{uid}.lock").is_file(), "the run holds no lock on its uid")

        # A concurrent run takes another uid.
        second, second_browser = self.start_held("second")
        other = self.own_uid(second_browser)
        self.assertNotEqual(other, uid)

        self.assertEqual(self.finish(first), "")
        self.assertEqual(self.finish(second), "")
        self.assertEqual(sorted(os.listdir(self.dest)), ["first.mht", "second.mht"])
        # Nothing of either run is left: no folder, no lock, no process.
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(oct(os.stat(LOCKS).st_mode & 0o7777), "0o700")
        self.assertEqual(os.stat(LOCKS).st_uid, 0)
        for each in (uid, other):
            self.assertFalse((LOCKS / f"uid-{each}.lock").exists(), f"uid {each}'s lock outlived its run")
            self.assertEqual(live_processes_of(each), [], f"uid {each}'s processes outlived its run")

    def test_an_ordinary_users_browser_gets_none_of_its_variables(self):
        os.chmod(self.tmp, 0o777)  # where nobody makes its profile folder
        run, browser = self.start_held("ordinary", lambda command: as_nobody(command, self.tmp))
        self.assertEqual({(status_ids(pid, "Uid") or [None])[0] for pid in browser} - {None},
                         {pwd.getpwnam("nobody").pw_uid})
        self.assert_no_planted_variable(browser)
        self.finish(run)

    def test_where_no_uid_of_its_own_can_be_had_the_browser_is_nobodys_and_says_so(self):
        # A lock folder someone else owns, in a mount namespace of this run's
        # own, so that no other run on the machine sees it.
        LOCKS.mkdir(mode=0o700, exist_ok=True)
        def foreign_locks(command):
            return [UNSHARE, "--mount", "--propagation", "private", "sh", "-c",
                    f'mount -t tmpfs -o mode=0755,uid=65534 webcrate-test {LOCKS} && exec "$@"', "sh", *command]
        run, browser = self.start_held("shared", foreign_locks)
        nobody = pwd.getpwnam("nobody").pw_uid
        self.assertEqual({(status_ids(pid, "Uid") or [None])[0] for pid in browser} - {None}, {nobody})
        self.assertEqual((os.stat(self.profile_folder()).st_uid, os.stat(self.profile_folder()).st_mode & 0o777),
                         (nobody, 0o700))
        err = self.finish(run)
        self.assertIn("the browser runs as user nobody", err)
        self.assertIn(f"the lock folder {LOCKS} is not root's alone; remove it", err)

    def test_a_root_run_killed_outright_leaves_its_lock_free(self):
        killed, browser = self.start_held("killed")
        uid = self.own_uid(browser)
        killed.send_signal(signal.SIGKILL)
        killed.communicate(timeout=30)
        with open(LOCKS / f"uid-{uid}.lock") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)  # raises while a run still holds it
        # The next run takes a uid as ever.
        self.release.set()
        run = subprocess.run([WEBCRATE, "next", self.server.url("/"), self.dest], capture_output=True, text=True,
                             timeout=120, env=dict(os.environ, WEBCRATE_BROWSER=CHROMIUM, TMPDIR=self.tmp))
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
