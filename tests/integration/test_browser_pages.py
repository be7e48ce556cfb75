"""Browser mode on what real pages' scripts do to their reader: a page that
sends its reader on is archived as the document the reader ends on, under
that document's own address; windows and downloads the page starts leave
nothing; a renderer that runs out of memory or is killed ends the run at
once with failure 42, the earlier archive untouched and nothing left."""

import json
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

from harness import WEBCRATE, Server, body_route, parse_archive, redirect_route  # noqa: E402
from test_browser_mode import CHROMIUM, EARLIER, fake_browser, make_run_folders, processes_under  # noqa: E402


def page(title, body):
    return body_route(f"<!DOCTYPE html><title>{title}</title>{body}".encode(), "text/html")


LANDING = page("Landing", '<p id="at">landed</p><script>'
                          "document.getElementById('at').textContent = 'landed at ' + location.pathname + location.search;"
                          "</script>")
# A page that keeps reloading itself, and one that keeps going on to a new
# address, each more often than any hop limit.
RELOADING = page("Reloading", "<p>again</p><script>setTimeout(() => location.reload(), 50);</script>")
HOPPING = page("Hopping", '<p id="n"></p><script>'
                          "const n = Number(new URLSearchParams(location.search).get('n') ?? 0);"
                          "document.getElementById('n').textContent = 'hop ' + n;"
                          "setTimeout(() => location.assign('/hopping?n=' + (n + 1)), 30);</script>")
# A feed that loads the next batch when its end comes into view: four
# batches, or without end.
FEED = ('<div id="feed"></div><p id="end">more</p><script>'
        "let batch = 0;"
        "const more = new IntersectionObserver(async ([entry]) => {"
        "  if (!entry.isIntersecting) return;"
        "  const items = await (await fetch('/feed-items?batch=' + ++batch + '&of=' + FEED_LENGTH)).json();"
        "  for (const item of items) document.getElementById('feed').insertAdjacentHTML('beforeend',"
        "    `<p style='height: 300px'>${item}</p>`);"
        "  if (!items.length) more.disconnect();"
        "});"
        "more.observe(document.getElementById('end'));</script>")


def feed_items(handler):
    query = dict(p.split("=") for p in handler.path.split("?", 1)[1].split("&"))
    batch, length = int(query["batch"]), int(query["of"])
    items = [f"item {batch}.{i}" for i in range(10)] if length == 0 or batch <= length else []
    body = json.dumps(items).encode()
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


# Keeps its renderer at work on a request that never ends, until killed.
WAITING = page("Waiting", "<p>waiting</p><script>fetch('/never');</script>")


def download(handler):
    body = b"\0" * 2048
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Content-Disposition", "attachment; filename=f.bin")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


DOWNLOAD_THEN_ASSIGN = ('<p id="shown">as it loaded</p><script>'
                        "const a = Object.assign(document.createElement('a'), {href: 'TARGET', LINK});"
                        "document.body.append(a); a.click(); location.href = 'TARGET';"
                        "setTimeout(() => { document.getElementById('shown').textContent = 'held'; }, 4000);"
                        "</script>")


class BrowserPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="webcrate-browser-pages-")
        # Run by root, the browser runs as an unprivileged user, who must be
        # able to reach it (and its profile under TMPDIR) as on any system.
        os.chmod(cls.work, 0o755)
        release = threading.Event()
        cls.release = release
        routes = {
            "/landing": LANDING,
            "/replaced": page("Leaving", "<script>setTimeout(() => location.replace('/landing'), 100);</script>"),
            "/assigned": page("Leaving", "<script>location.href = '/landing#top';</script>"),
            "/form": page("Form", '<form action="/landing"><input name="q" value="sent by script"></form>'
                                  "<script>addEventListener('load', () => document.forms[0].submit());</script>"),
            "/via-redirect": page("Leaving", "<script>setTimeout(() => location.assign('/old'), 50);</script>"),
            "/old": redirect_route("/landing"),
            "/refreshed": page("Moved", '<meta http-equiv="refresh" content="1;url=/landing"><p>moved</p>'),
            "/reloading": RELOADING,
            "/hopping": HOPPING,
            "/popup": page("Popup", "<p>opener</p><script>"
                                    "window.open('/popup-window');"
                                    "const a = Object.assign(document.createElement('a'), "
                                    "{href: '/download.bin', download: 'file.bin'});"
                                    "document.body.append(a); a.click();"
                                    "setTimeout(() => { location.href = '/download.bin'; }, 50);</script>"),
            "/popup-window": page("Window", "<p>a window of its own</p>"),
            "/download.bin": download,
            "/attachment": download,
            # A download started, then the same address assigned while the
            # page still parses: the navigation aborts the document's load,
            # and becomes a download too. A timer shows the load bound.
            "/download-then-assign": page("Download", DOWNLOAD_THEN_ASSIGN.replace("LINK", "download: 'f.bin'")
                                                      .replace("TARGET", "/download.bin")),
            "/attachment-then-assign": page("Download", DOWNLOAD_THEN_ASSIGN.replace("LINK", "")
                                                        .replace("TARGET", "/attachment")),
            "/exhausting": page("Exhausting", "<p>x</p><script>const keep = [];"
                                              "addEventListener('load', () => { for (;;) keep.push(new Array(1e6).fill(1)); });"
                                              "</script>"),
            "/waiting": WAITING,
            "/feed": page("Feed", FEED.replace("FEED_LENGTH", "4")),
            "/endless-feed": page("Feed", FEED.replace("FEED_LENGTH", "0")),
            "/feed-items": feed_items,
            "/never": lambda handler: release.wait(120),
            # A script added by script that never arrives: no load event.
            "/script-never-arrives": page("Waiting", '<p id="s">as sent</p><script>'
                                                    "document.head.append(Object.assign(document.createElement('script'),"
                                                    " {src: '/never'}));"
                                                    "document.getElementById('s').textContent = 'built';</script>"),
        }
        cls.server = Server(routes=routes).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.release.set()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        make_run_folders(self)

    def start_webcrate(self, path, browser=CHROMIUM):
        env = {k: v for k, v in os.environ.items() if k != "WEBCRATE_BROWSER"}
        env.update(TMPDIR=self.tmp, WEBCRATE_BROWSER=browser)
        return subprocess.Popen([WEBCRATE, "t", self.server.url(path), self.dest], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env)

    def run_webcrate(self, path):
        run = self.start_webcrate(path)
        out, err = run.communicate(timeout=120)
        return run.returncode, err

    def assert_nothing_left(self):
        self.assertEqual(os.listdir(self.tmp), [], "the browser's profile folder is left behind")
        self.assertEqual(processes_under(self.tmp), [], "a browser process is left running")

    def test_archived_as_the_document_the_reader_lands_on(self):
        cases = [  # page, where it sends its reader, what that document shows
            ("/replaced", "/landing", "landed at /landing"),
            ("/assigned", "/landing", "landed at /landing"),
            ("/form", "/landing?q=sent+by+script", "landed at /landing?q=sent+by+script"),
            ("/via-redirect", "/landing", "landed at /landing"),
            ("/refreshed", "/landing", "landed at /landing"),
            # The last document that loaded, once the hops run out (ten, as
            # for redirects), never a failure.
            ("/reloading", "/reloading", "again"),
            ("/hopping", "/hopping?n=10", "hop 10"),
        ]
        for path, lands, shown in cases:
            with self.subTest(path):
                code, err = self.run_webcrate(path)
                self.assertEqual(code, 0, err)
                self.assertEqual(err, "")
                message, parts = parse_archive(Path(self.dest) / "t.mht")
                headers, body = parts[0]
                self.assertEqual(headers["content-location"], self.server.url(lands))
                self.assertEqual(message["Snapshot-Content-Location"], self.server.url(lands))
                self.assertIn(shown, body.decode("utf-8"))
                self.assertEqual(os.listdir(self.dest), ["t.mht"], "the title names the file")
                self.assert_nothing_left()

    def test_scroll_loads_a_feed_until_it_stops_growing(self):
        code, err = self.run_webcrate("/feed")
        self.assertEqual(code, 0, err)
        _, parts = parse_archive(Path(self.dest) / "t.mht")
        page = parts[0][1].decode("utf-8")
        self.assertEqual(page.count("<p style="), 40, "every batch the scroll brought in is there")
        self.assertIn("item 4.9", page)
        # One without end is cut off by the scroll's bounds, and still written.
        code, err = self.run_webcrate("/endless-feed")
        self.assertEqual(code, 0, err)
        _, parts = parse_archive(Path(self.dest) / "t.mht")
        items = parts[0][1].decode("utf-8").count("<p style=")
        self.assertGreater(items, 40)
        self.assertLessEqual(items * 300, 101 * 800, "the scroll went past its height bound")
        self.assert_nothing_left()

    def test_script_that_never_arrives_does_not_hold_the_page(self):
        code, err = self.run_webcrate("/script-never-arrives")
        self.assertEqual(code, 0, err)
        _, parts = parse_archive(Path(self.dest) / "t.mht")
        self.assertIn('<p id="s">built</p>', parts[0][1].decode("utf-8"))
        self.assert_nothing_left()

    def test_windows_and_downloads_leave_nothing(self):
        code, err = self.run_webcrate("/popup")
        self.assertEqual(code, 0, err)
        _, parts = parse_archive(Path(self.dest) / "t.mht")
        locations = [h["content-location"] for h, _ in parts]
        self.assertEqual(locations, [self.server.url("/popup")], "the reader stays on the page")
        self.assertIn("opener", parts[0][1].decode("utf-8"))
        self.assertNotIn("/popup-window", [path for path, _ in self.server.requests])
        self.assertEqual(os.listdir(self.dest), ["t.mht"], "a download was written")
        self.assert_nothing_left()

    def test_download_then_assign_settles_at_its_quiet_point(self):
        for path, target in (("/download-then-assign", "/download.bin"), ("/attachment-then-assign", "/attachment")):
            with self.subTest(path):
                self.server.requests.clear()
                started = time.monotonic()
                code, err = self.run_webcrate(path)
                print(f"\n{path}: {time.monotonic() - started:.1f} s", file=sys.stderr)
                self.assertEqual(code, 0, err)
                _, parts = parse_archive(Path(self.dest) / "t.mht")
                self.assertEqual([h["content-location"] for h, _ in parts], [self.server.url(path)])
                self.assertIn('<p id="shown">as it loaded</p>', parts[0][1].decode("utf-8"))
                self.assertEqual([p for p, _ in self.server.requests], [path, target], "one fetch per address")
                self.assertEqual(os.listdir(self.dest), ["t.mht"], "a download was written")
                self.assert_nothing_left()

    def test_renderer_out_of_memory_or_killed(self):
        def kill_renderers(run):
            # Once the page waits on its request: its renderer is one of them.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and run.poll() is None:
                if any(p == "/never" for p, _ in self.server.requests):
                    for pid in processes_under(self.tmp):
                        try:
                            if b"--type=renderer" in Path(f"/proc/{pid}/cmdline").read_bytes():
                                os.kill(pid, signal.SIGKILL)
                        except OSError:
                            continue
                    return
                time.sleep(0.05)

        # The page's heap made small, so that it is full long before
        # webcrate would take its endless loop for a script that holds the page.
        small_heap = fake_browser(tempfile.mkdtemp(prefix="bin-", dir=self.work), "small-heap",
                                  f'exec "{CHROMIUM}" --js-flags=--max-old-space-size=64 "$@"\n')
        cases = [("/exhausting", small_heap, None, "out of memory"), ("/waiting", CHROMIUM, kill_renderers, "killed")]
        for path, browser, act, words in cases:
            with self.subTest(path):
                run = self.start_webcrate(path, browser)
                if act:
                    act(run)
                _, err = run.communicate(timeout=120)
                self.assertEqual(run.returncode, 1, err)
                prefix = f"webcrate: failure 42, the page crashed the browser ({self.server.url(path)}): "
                self.assertTrue(err.startswith(prefix), err)
                self.assertIn(words, err)
                self.assertEqual((Path(self.dest) / "t.mht").read_bytes(), EARLIER)
                self.assertEqual(os.listdir(self.dest), ["t.mht"], "a temporary file is left behind")
                self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
