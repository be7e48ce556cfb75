"""WEBCRATE_BROWSER: unset or empty, the run is what it always was; naming
something that is not a usable Chromium is a numbered failure that leaves
the destination alone; naming Chromium, the archive holds the page as its
scripts built it, every address fetched once by webcrate; and a browser
that crashes or hangs, a page that never settles and a signal in the middle
all end the run with nothing left behind: no profile folder, no temporary
file, no browser process."""

import email
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route, parse_archive  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
EARLIER = b"an earlier archive\n"

BUILT_PAGE = b"""<!DOCTYPE html>
<html><head><title>Built</title><style id="sheet">p { color: red; }</style>
<link rel="stylesheet" href="kept.css">
<script>
document.addEventListener('DOMContentLoaded', async () => {
  document.getElementById('sheet').sheet.insertRule('h1 { color: green; }', 0);
  const items = (await (await fetch('items.json')).json()).items;
  const list = document.createElement('ul');
  for (const item of items) list.append(Object.assign(document.createElement('li'), {textContent: item}));
  document.body.append(list);
  document.body.append(Object.assign(document.createElement('img'), {src: 'built.svg'}));
  customElements.define('closed-box', class extends HTMLElement {
    constructor() { super(); this.attachShadow({mode: 'closed'}).innerHTML = '<b>inside <slot></slot></b>'; }
  });
  document.body.insertAdjacentHTML('beforeend',
    '<closed-box>light</closed-box><input id="typed"><input type="checkbox" id="ticked">' +
    '<canvas id="drawn" width="40" height="20">fallback</canvas>');
  document.getElementById('typed').value = 'typed by a script';
  document.getElementById('ticked').checked = true;
  const pen = document.getElementById('drawn').getContext('2d');
  pen.fillStyle = 'blue';
  pen.fillRect(0, 0, 40, 20);
});
</script></head>
<body onclick="alert(1)"><h1>Heading</h1><noscript>scripts are off</noscript><img src="built.svg"></body></html>
"""
KEPT_CSS = b"/* no script changes this sheet */\nh1 {\n  margin: 0;\n}\n"
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>'
ENDLESS_PAGE = b"""<!DOCTYPE html><title>endless</title><p id="n">0</p><script>
let n = 0;
setInterval(() => fetch('tick.json?' + ++n).then(() => { document.getElementById('n').textContent = n; }), 50);
</script>"""
FRAME = b"""<!DOCTYPE html><title>frame</title><p id="where">as sent</p><script>
document.getElementById('where').textContent = 'built at ' + location.host;
</script>"""
FRAMED_PAGE = """<!DOCTYPE html><title>framed</title>
<iframe src="/frame"></iframe><iframe src="http://localhost:{port}/frame"></iframe>"""
MOVED_PAGE = b"""<!DOCTYPE html><title>moved</title><script>
history.pushState({}, '', '/deep/path/view');
document.addEventListener('DOMContentLoaded', () => {
  document.body.append(Object.assign(document.createElement('img'), {src: 'moved.svg'}));
});
</script>"""
# Held open until the server stops, as a long poll is.
def long_poll(handler):
    handler.server.release.wait(120)


WORKER_PAGE = b"""<!DOCTYPE html><title>worker</title><p id="said">nothing yet</p><script>
new Worker('worker.js').onmessage = (m) => { document.getElementById('said').textContent = m.data; };
</script>"""
WORKER = b"fetch('worker-data.txt').then((r) => r.text()).then((t) => postMessage('the worker read: ' + t));"
# Scripts that never let go of the renderer: while the page is read, and
# once it has loaded and changed itself.
BUSY_PAGE = b"<!DOCTYPE html><title>busy</title><p>before</p><script>for (;;) {}</script>"
BUSY_LATER_PAGE = b"""<!DOCTYPE html><title>busy later</title><p id="s">as sent</p><script>
addEventListener('load', () => {
  document.getElementById('s').textContent = 'changed at load';
  setTimeout(() => { for (;;) {} }, 100);
});
</script>"""


def fake_browser(folder, name, script):
    path = Path(folder) / name
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    os.chmod(folder, 0o755)  # reachable by the unprivileged user a root run starts it as
    return str(path)


def processes_under(folder):
    """Ids of the processes whose command line names `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cmdline = (Path("/proc") / entry / "cmdline").read_bytes()
        except OSError:
            continue
        if folder.encode() in cmdline:
            found.append(int(entry))
    return found


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "needs chromium")
def make_run_folders(test):
    """Gives `test` a TMPDIR of its own (`tmp`) and a destination under its
    class's `work` that holds an earlier archive (`dest`). The browser's
    profile goes under TMPDIR: each run gets an empty one that must be
    empty again afterwards; a short one, as the browser's socket paths must
    be, and reachable by the user a root run starts the browser as."""
    test.tmp = tempfile.mkdtemp(prefix="wc-")
    os.chmod(test.tmp, 0o755)
    test.addCleanup(shutil.rmtree, test.tmp, True)
    test.dest = tempfile.mkdtemp(prefix="dest-", dir=test.work)
    (Path(test.dest) / "t.mht").write_bytes(EARLIER)


class BrowserModeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="webcrate-browser-mode-")
        # Run by root, the browser runs as an unprivileged user, who must be
        # able to reach it (and its profile under TMPDIR) as on any system.
        os.chmod(cls.work, 0o755)
        routes = {
            "/built": body_route(BUILT_PAGE, "text/html; charset=utf-8"),
            "/items.json": body_route(b'{"items": ["first item", "second item"]}', "application/json"),
            "/built.svg": body_route(SVG, "image/svg+xml"),
            "/kept.css": body_route(KEPT_CSS, "text/css"),
            "/endless": body_route(ENDLESS_PAGE, "text/html"),
            "/tick.json": body_route(b"{}", "application/json"),
            "/busy": body_route(BUSY_PAGE, "text/html"),
            "/busy-later": body_route(BUSY_LATER_PAGE, "text/html"),
            "/frame": body_route(FRAME, "text/html"),
            "/moved": body_route(MOVED_PAGE, "text/html"),
            "/deep/path/moved.svg": body_route(SVG, "image/svg+xml"),
            "/polled": body_route(b"<!DOCTYPE html><title>polled</title><p>polled</p>"
                                  b"<script>fetch('/poll');</script>", "text/html"),
            "/poll": long_poll,
            "/worker": body_route(WORKER_PAGE, "text/html"),
            "/worker.js": body_route(WORKER, "text/javascript"),
            "/worker-data.txt": body_route(b"fetched through webcrate", "text/plain"),
        }
        cls.server = Server(routes=routes).__enter__()
        cls.server.httpd.release = threading.Event()
        # localhost is another origin than 127.0.0.1, on the same server.
        cls.server.routes["/framed"] = body_route(FRAMED_PAGE.format(port=cls.server.port).encode(), "text/html")

    @classmethod
    def tearDownClass(cls):
        cls.server.httpd.release.set()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        make_run_folders(self)

    def environment(self, browser):
        env = {k: v for k, v in os.environ.items() if k != "WEBCRATE_BROWSER"}
        env["TMPDIR"] = self.tmp
        if browser is not None:
            env["WEBCRATE_BROWSER"] = browser
        return env

    def run_webcrate(self, path, browser, timeout=120):
        return subprocess.run([WEBCRATE, "t", self.server.url(path), self.dest], capture_output=True,
                              text=True, timeout=timeout, env=self.environment(browser))

    def assert_nothing_left(self):
        self.assertEqual(os.listdir(self.tmp), [], "the browser's profile folder is left behind")
        self.assertEqual(processes_under(self.tmp), [], "a browser process is left running")
        self.assertEqual(sorted(os.listdir(self.dest)), ["t.mht"], "a temporary file is left behind")

    def assert_failed_untouched(self, o, *words):
        self.assertEqual(o.returncode, 1, o.stderr)
        self.assertTrue(o.stderr.startswith("webcrate: failure 41, cannot use the browser (WEBCRATE_BROWSER): "),
                        o.stderr)
        for word in words:
            self.assertIn(word, o.stderr)
        self.assertEqual((Path(self.dest) / "t.mht").read_bytes(), EARLIER)
        self.assert_nothing_left()

    def archive(self):
        message, parts = parse_archive(Path(self.dest) / "t.mht")
        return message, {h["content-location"]: body for h, body in parts}

    def test_unset_and_empty_are_the_run_without_a_browser(self):
        archives = []
        for browser in (None, ""):
            with self.subTest(WEBCRATE_BROWSER=browser):
                o = self.run_webcrate("/built", browser)
                self.assertEqual(o.returncode, 0, o.stderr)
                archives.append((Path(self.dest) / "t.mht").read_bytes())
                self.assert_nothing_left()
        # Only the date and the boundary may differ between two runs.
        same = []
        for archive in archives:
            boundary = email.message_from_bytes(archive).get_boundary().encode()
            lines = archive.replace(boundary, b"BOUNDARY").splitlines(True)
            same.append(b"".join(line for line in lines if not line.startswith(b"Date:")))
        self.assertEqual(same[0], same[1])
        _, parts = self.archive()
        # As the server sent it, but for the encoding it was read in, which
        # an opened archive takes from the page itself.
        self.assertEqual(parts[self.server.url("/built")],
                         BUILT_PAGE.replace(b"<head>", b'<head><meta charset="UTF-8">', 1),
                         "the page is archived as the server sent it")

    def test_unusable_browser_is_a_numbered_failure(self):
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.work)
        not_executable = Path(folder) / "chromium"
        not_executable.write_text("#!/bin/sh\n")
        not_executable.chmod(stat.S_IRUSR | stat.S_IWUSR)
        cases = [
            ("missing", str(Path(folder) / "no-such-browser"), ["does not exist", "/usr/bin/chromium"]),
            ("a folder", folder, ["is a folder"]),
            ("not executable", str(not_executable), ["is not executable"]),
            ("ends at once", fake_browser(folder, "true", "exit 3\n"), ["exited with status 3",
                                                                       "Chromium-family"]),
            ("never answers", fake_browser(folder, "mute", "exec sleep 60\n"), ["did not answer",
                                                                               "Chromium-family"]),
            ("says why it cannot start", fake_browser(folder, "loud", "echo 'no display here' >&2; exit 1\n"),
             ["no display here"]),
        ]
        for what, browser, words in cases:
            with self.subTest(what):
                o = self.run_webcrate("/built", browser, timeout=60)
                self.assert_failed_untouched(o, *words)

    def test_page_built_by_scripts(self):
        before = len(self.server.requests)
        o = self.run_webcrate("/built", CHROMIUM)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assert_nothing_left()
        message, parts = self.archive()
        self.assertEqual(message["Subject"], "Built")
        page = parts[self.server.url("/built")].decode("utf-8")
        cases = [
            ("the list a script fetched", "<li>first item</li><li>second item</li>"),
            ("the encoding, first in the head", '<head><meta charset="utf-8">'),
            ("a rule inserted through the CSSOM", "h1 { color: green; }"),
            ("a linked sheet no script changed", '<link rel="stylesheet" href="kept.css">'),
            ("a closed shadow root", '<closed-box><template shadowrootmode="closed"><b>inside <slot></slot></b>'
                                     "</template>light</closed-box>"),
            ("a value a script typed", 'value="typed by a script"'),
            ("a box a script ticked", 'id="ticked" checked=""'),
            ("the canvas's pixels", 'display:inline-block;width:40px;height:20px;'
                                    "background-image:url('data:image/png;base64,"),
        ]
        for what, text in cases:
            with self.subTest(what):
                self.assertIn(text, page)
        for gone in ("<script", "onclick", "<noscript", "scripts are off", "fallback"):
            with self.subTest(removed=gone):
                self.assertNotIn(gone, page)
        self.assertEqual(parts[self.server.url("/built.svg")], SVG)
        self.assertEqual(parts[self.server.url("/kept.css")], KEPT_CSS)
        self.assertNotIn(self.server.url("/items.json"), parts, "only what the DOM references is archived")
        asked = [path for path, _ in self.server.requests[before:] if path != "/favicon.ico"]
        self.assertEqual(sorted(asked), ["/built", "/built.svg", "/items.json", "/kept.css"],
                         "each address is fetched once")

    def test_frames_as_their_scripts_built_them(self):
        o = self.run_webcrate("/framed", CHROMIUM)
        self.assertEqual(o.returncode, 0, o.stderr)
        _, parts = self.archive()
        cases = [("same origin", self.server.url("/frame"), "127.0.0.1"),
                 ("another origin", f"http://localhost:{self.server.port}/frame", "localhost")]
        for what, location, host in cases:
            with self.subTest(what):
                frame = parts[location].decode("utf-8")
                self.assertIn(f'<p id="where">built at {host}:{self.server.port}</p>', frame)
                self.assertNotIn("<script", frame)

    def test_requests_of_a_worker_go_through_the_fetcher_too(self):
        # The browser itself reaches nothing, so the worker's text arrives
        # only if its request was intercepted and answered.
        o = self.run_webcrate("/worker", CHROMIUM)
        self.assertEqual(o.returncode, 0, o.stderr)
        _, parts = self.archive()
        self.assertIn('<p id="said">the worker read: fetched through webcrate</p>',
                      parts[self.server.url("/worker")].decode("utf-8"))

    def test_references_resolve_where_a_script_moved_the_document(self):
        o = self.run_webcrate("/moved", CHROMIUM)
        self.assertEqual(o.returncode, 0, o.stderr)
        _, parts = self.archive()
        page = parts[self.server.url("/moved")].decode("utf-8")
        self.assertIn(f'<base href="{self.server.url("/deep/path/view")}">', page)
        self.assertEqual(parts[self.server.url("/deep/path/moved.svg")], SVG)

    def test_request_left_open_by_the_page_does_not_hold_up_the_run(self):
        started = time.monotonic()
        o = self.run_webcrate("/polled", CHROMIUM)
        self.assertEqual(o.returncode, 0, o.stderr)
        # Settling gives up on it after its bound; the crawl does not wait
        # for it at all (the fetcher would, for its 30 s stall timeout).
        self.assertLess(time.monotonic() - started, 28)
        self.assert_nothing_left()

    def test_page_that_never_settles_ends_within_the_bound(self):
        started = time.monotonic()
        o = self.run_webcrate("/endless", CHROMIUM)
        took = time.monotonic() - started
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertLess(took, 60, "the settling steps are bounded")
        self.assert_nothing_left()
        _, parts = self.archive()
        page = parts[self.server.url("/endless")].decode("utf-8")
        self.assertNotIn('<p id="n">0</p>', page, "the timers ran before the DOM was written")

    def test_crashing_browser(self):
        # Starts the real browser, gives up its own hold on the protocol pipe
        # so that only the browser has it, then kills it in the middle.
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.work)
        crashing = fake_browser(folder, "crashing", f'"{CHROMIUM}" "$@" & child=$!\n'
                                "exec 3<&- 4>&-\nsleep 1\nkill -SEGV $child\nwait $child\n")
        o = self.run_webcrate("/endless", crashing)
        self.assert_failed_untouched(o, "ended during the capture")

    def test_page_that_keeps_the_browser_busy(self):
        # Its scripts are ended and the DOM written as it stood, within the
        # bound of the settling steps.
        for path, shown in (("/busy", "<p>before</p>"), ("/busy-later", '<p id="s">changed at load</p>')):
            with self.subTest(path):
                started = time.monotonic()
                o = self.run_webcrate(path, CHROMIUM)
                self.assertLess(time.monotonic() - started, 60)
                self.assertEqual(o.returncode, 0, o.stderr)
                self.assert_nothing_left()
                _, parts = self.archive()
                page = parts[self.server.url(path)].decode("utf-8")
                self.assertIn(shown, page)
                self.assertNotIn("<script", page)

    def test_signal_during_the_capture(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig.name):
                names = "INT,TERM,HUP"
                before = len(self.server.requests)
                process = subprocess.Popen(
                    ["env", f"--default-signal={names}", WEBCRATE, "t", self.server.url("/endless"), self.dest],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.environment(CHROMIUM))
                end = time.monotonic() + 30
                # Interrupted once the page is polling, in the middle of settling.
                while not any(p.startswith("/tick.json") for p, _ in self.server.requests[before:]):
                    self.assertIsNone(process.poll(), "the run ended before the page settled")
                    self.assertLess(time.monotonic(), end, "the page never started polling")
                    time.sleep(0.01)
                process.send_signal(sig)
                _, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 128 + sig, err)
                self.assertEqual((Path(self.dest) / "t.mht").read_bytes(), EARLIER)
                self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
