"""An interrupted run leaves nothing behind: SIGINT, SIGTERM and SIGHUP sent
to the real binary while it waits for a page, and while it writes a large
archive, end it with status 128 + the signal, remove its unfinished
temporary file and nothing else, and leave an earlier archive intact."""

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

from harness import WEBCRATE, Server  # noqa: E402

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
EARLIER = b"an earlier archive that an interrupted run must not touch\n"
# Beside the target: another file, and another run's temporary file.
BYSTANDERS = {"notes.txt": b"not webcrate's\n", ".webcrate-00000000.tmp": b"another run's\n"}
IMAGES, IMAGE_MB = 8, 40  # a page of 320 MB: its archive takes a while to write


def start(url, dest, ignore=()):
    """Starts the binary with the three signals at their default action (a
    test runner may have inherited some as ignored), or ignored as listed."""
    names = ",".join(s.name.removeprefix("SIG") for s in SIGNALS)
    wrap = ["env", f"--default-signal={names}"]
    if ignore:
        wrap.append("--ignore-signal=" + ",".join(s.name.removeprefix("SIG") for s in ignore))
    return subprocess.Popen(wrap + [WEBCRATE, "t", url, dest], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def wait_until(condition, process, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        if process.poll() is not None:
            raise AssertionError(f"the run ended (status {process.returncode}) before {what}")
        time.sleep(0.001)
    process.kill()
    raise AssertionError(f"no {what} within {timeout} s")


class InterruptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="webcrate-int-")
        page = Path(cls.work) / "page"
        page.mkdir()
        chunk = bytes(range(256)) * 4096  # 1 MB
        for i in range(IMAGES):
            with open(page / f"{i}.png", "wb") as image:
                for _ in range(IMAGE_MB):
                    image.write(chunk)
        imgs = "".join(f'<img src="{i}.png">' for i in range(IMAGES))
        (page / "index.html").write_text(f"<!DOCTYPE html><title>big</title>{imgs}")
        cls.big_page = (page / "index.html").as_uri()
        cls.release = threading.Event()

        def slow(handler):  # answers once the test lets it
            cls.release.wait(30)
            body = b"<!DOCTYPE html><title>slow</title>"
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)

        cls.server = Server(routes={"/slow": slow}).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.release.set()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def destination(self):
        dest = tempfile.mkdtemp(prefix="dest-", dir=self.work)
        (Path(dest) / "t.mht").write_bytes(EARLIER)
        for name, body in BYSTANDERS.items():
            (Path(dest) / name).write_bytes(body)
        return dest

    def assert_left_as_before(self, dest, process, sig):
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 128 + sig, err.decode(errors="replace"))
        self.assertEqual(sorted(os.listdir(dest)), sorted(["t.mht", *BYSTANDERS]))
        self.assertEqual((Path(dest) / "t.mht").read_bytes(), EARLIER)
        for name, body in BYSTANDERS.items():
            self.assertEqual((Path(dest) / name).read_bytes(), body)

    def temporary_files(self, dest):
        return [n for n in os.listdir(dest) if n.startswith(".webcrate-") and n not in BYSTANDERS]

    def test_signal_while_the_page_is_fetched(self):
        for sig in SIGNALS:
            with self.subTest(sig.name):
                dest = self.destination()
                asked = len(self.server.requests)
                process = start(self.server.url("/slow"), dest)
                wait_until(lambda: len(self.server.requests) > asked, process, "the page was asked for")
                process.send_signal(sig)
                self.assert_left_as_before(dest, process, sig)

    def test_signal_while_the_archive_is_written(self):
        for sig in SIGNALS:
            with self.subTest(sig.name):
                dest = self.destination()
                process = start(self.big_page, dest)
                wait_until(lambda: self.temporary_files(dest), process, "the archive was being written")
                process.send_signal(sig)
                self.assert_left_as_before(dest, process, sig)

    def test_ignored_hangup_stays_ignored(self):
        # As under nohup: the run goes on and writes its archive.
        dest = self.destination()
        asked = len(self.server.requests)
        process = start(self.server.url("/slow"), dest, ignore=(signal.SIGHUP,))
        wait_until(lambda: len(self.server.requests) > asked, process, "the page was asked for")
        process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        self.release.set()
        _, err = process.communicate(timeout=60)
        self.release.clear()
        self.assertEqual(process.returncode, 0, err)
        self.assertIn(b"<title>slow</title>", (Path(dest) / "t.mht").read_bytes())
        self.assertEqual(self.temporary_files(dest), [])


if __name__ == "__main__":
    unittest.main()
