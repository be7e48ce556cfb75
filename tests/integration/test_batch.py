"""webcrate-batch over real servers on 127.0.0.1, in both modes: every page
of a list archived as webcrate itself archives it, the report and exit
status right, a site's shared stylesheet fetched once, bookmarks and a list
read from a pipe, shares of one list that never overlap, a run cut off by a
signal and the same command resuming it, and a page that crashes or holds
its browser ending that page only."""

import json
import os
import re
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

from harness import WEBCRATE, Server, body_route, free_port, parse_archive, redirect_route  # noqa: E402

BATCH = os.environ.get("WEBCRATE_BATCH") or str(Path(WEBCRATE).with_name("webcrate-batch"))
CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"

SHARED_CSS = b"body { background: url(paper.png); }\n"
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 32


def page(title, extra=""):
    return (f'<!DOCTYPE html><html><head><title>{title}</title><link rel="stylesheet" href="/shared.css">'
            f'</head><body><h1>{title}</h1><img src="/own-{title}.png">{extra}</body></html>').encode()


def masked(path):
    """The archive with what differs from run to run (Date, the boundary) masked."""
    raw = Path(path).read_bytes()
    found = re.search(rb'boundary="([^"]+)"', raw)
    if found:
        raw = raw.replace(found.group(1), b"BOUNDARY")
    return re.sub(rb"^Date: .*$", b"Date: X", raw, flags=re.M)


def processes_under(folder):
    """Ids of the processes whose command line names `folder`."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if folder.encode() in (Path("/proc") / entry / "cmdline").read_bytes():
                found.append(int(entry))
        except OSError:
            continue
    return found


def report_lines(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines() if line.strip()]


class BatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="webcrate-batch-")
        os.chmod(cls.work, 0o755)  # a root run's browser user must reach its TMPDIR
        cls.release = threading.Event()

        def held(handler):
            # A page that waits until the test lets it go: a run is cut off meanwhile.
            cls.release.wait(60)
            body_route(page("held"), "text/html; charset=utf-8")(handler)

        cls.limited = []  # when /limited was asked for

        def limited(handler):
            # A host that asks for a second's pause the first time.
            cls.limited.append(time.monotonic())
            if len(cls.limited) == 1:
                handler.send_response(429)
                handler.send_header("Retry-After", "1")
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                return
            body_route(page("limited"), "text/html; charset=utf-8")(handler)

        def fatal(handler):
            # Kills the browser that asks (every process of it under the
            # test's TMPDIR) before it gets an answer.
            for pid in processes_under(cls.current_tmp):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            body_route(page("fatal"), "text/html")(handler)

        def renews(handler):
            # The site renews the reader's session on this page ...
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html")
            handler.send_header("Set-Cookie", "session=renewed; Path=/; HttpOnly")
            body = page("renews")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)

        def shows(handler):
            # ... and shows on the next which session came with the request.
            body_route(page("shows", f"<p id=sent>{handler.headers.get('Cookie', 'none')}</p>"),
                       "text/html")(handler)

        routes = {"/limited": limited, "/fatal": fatal, "/renews": renews, "/shows": shows,
                  "/shared.css": body_route(SHARED_CSS, "text/css", Cache_Control="max-age=600"),
                  "/paper.png": body_route(PNG, "image/png", Cache_Control="max-age=600"),
                  "/moved": redirect_route("/b.html", 301),
                  "/exhausting": body_route(b"<!DOCTYPE html><title>x</title><p>x</p><script>const keep = [];"
                                            b"addEventListener('load', () => { for (;;) keep.push(new Array(1e6)"
                                            b".fill(1)); });</script>", "text/html"),
                  "/busy": body_route(b"<!DOCTYPE html><title>busy</title><p>before</p><script>for (;;) {}"
                                      b"</script>", "text/html")}
        for name in ("a", "b", "c", "d", "e", "f"):
            routes[f"/{name}.html"] = body_route(page(name), "text/html; charset=utf-8")
            routes[f"/own-{name}.png"] = body_route(PNG, "image/png")
        for n in range(8):
            routes[f"/held-{n}.html"] = held if n >= 3 else body_route(page(f"n{n}"), "text/html; charset=utf-8")
        cls.server = Server(routes=routes).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.release.set()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.dest = tempfile.mkdtemp(prefix="dest-", dir=self.work)
        self.tmp = tempfile.mkdtemp(prefix="wc-")
        os.chmod(self.tmp, 0o755)
        type(self).current_tmp = self.tmp
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def env(self, browser=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("WEBCRATE_", "SLURM_"))}
        env["TMPDIR"] = self.tmp
        if browser:
            env["WEBCRATE_BROWSER"] = browser
        return env

    def write_list(self, text, name="list.txt"):
        path = Path(self.work) / f"{Path(self.dest).name}-{name}"
        path.write_text(text)
        return str(path)

    def run_batch(self, *args, browser=None, input=None, timeout=300):
        return subprocess.run([BATCH, *args], capture_output=True, text=True, input=input, timeout=timeout,
                              env=self.env(browser))

    def webcrate_alone(self, title, url, browser=None):
        alone = tempfile.mkdtemp(prefix="alone-", dir=self.work)
        o = subprocess.run([WEBCRATE, title, url, alone], capture_output=True, text=True, timeout=120,
                           env=self.env(browser))
        return o, Path(alone) / f"{title}.mht"

    def assert_only_archives(self, folder):
        left = [n for n in os.listdir(folder) if not n.endswith((".mht", ".jsonl"))]
        self.assertEqual(left, [], "a temporary file is left behind")

    def test_a_list_of_pages_as_webcrate_archives_each(self):
        url = self.server.url
        listing = (f"# pages to keep\nA\t{url('/a.html')}\n{url('/b.html')}\n\nMissing\t{url('/missing')}\n"
                   f"Unreachable\thttp://127.0.0.1:{free_port()}/\nMoved\t{url('/moved')}\nAgain\t{url('/a.html')}\n"
                   f"Same\t{url('/c.html')}\nsame\t{url('/d.html')}\n")
        expected = {  # line: status, failure, title
            2: ("saved", None, "A"), 3: ("saved", None, "127.0.0.1_%d_b.html" % self.server.port),
            5: ("failed", 23, "Missing"), 6: ("failed", 22, "Unreachable"), 7: ("saved", None, "Moved"),
            8: ("duplicate", None, "Again"), 9: ("saved", None, "Same"), 10: ("saved", None, "same (2)")}
        for mode, browser in (("plain", None), ("browser", CHROMIUM)):
            with self.subTest(mode):
                self.setUp()
                report = Path(self.dest) / "report.jsonl"
                before = len(self.server.requests)
                # Pages at once in one browser each would each miss the cache at the
                # same moment; one after another, the second finds what the first kept.
                jobs = ["--jobs", "1"] if browser else []
                o = self.run_batch(*jobs, "--report", str(report), self.write_list(listing), self.dest,
                                   browser=browser)
                run_requests = [p for p, _ in self.server.requests[before:]]
                self.assertEqual(o.returncode, 1, o.stderr)
                self.assertRegex(o.stderr, r"^webcrate-batch: 5 saved, 2 failed, 1 duplicate; 8 pages in ")
                lines = {line["line"]: line for line in report_lines(report)}
                self.assertEqual({n: (l["status"], l["failure"], l["title"]) for n, l in lines.items()}, expected)
                self.assertEqual(lines[7]["archived_url"], url("/b.html"))
                self.assertIn("status 404", lines[5]["message"])
                for number, line in lines.items():
                    if line["status"] != "saved":
                        self.assertIsNone(line["file"])
                        continue
                    alone, alone_path = self.webcrate_alone(line["title"], line["url"], browser)
                    self.assertEqual(alone.returncode, 0, alone.stderr)
                    self.assertEqual(masked(line["file"]), masked(alone_path), f"line {number} differs")
                    self.assertEqual(line["bytes"], os.path.getsize(line["file"]))
                    self.assertEqual(line["parts"], len(parse_archive(line["file"])[1]))
                for number in (5, 6):
                    alone, _ = self.webcrate_alone("x", lines[number]["url"], browser)
                    self.assertEqual(alone.stderr.strip(),
                                     f"webcrate: failure {lines[number]['failure']}, {lines[number]['message']}")
                self.assertEqual(run_requests.count("/shared.css"), 1, "the shared sheet is fetched once")
                self.assertEqual(run_requests.count("/paper.png"), 1, "what the sheet needs is fetched once")
                self.assertEqual(run_requests.count("/a.html"), 1, "a duplicate is fetched once")
                self.assert_only_archives(self.dest)

    def test_a_session_renewed_on_one_page_is_sent_by_the_next(self):
        url = self.server.url
        cookies = Path(self.work) / f"{Path(self.dest).name}-cookies.txt"
        cookies.write_text("127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tfirst\n")
        listing = self.write_list(f"Renews\t{url('/renews')}\nShows\t{url('/shows')}\n")
        for mode, browser in (("plain", None), ("browser", CHROMIUM)):
            with self.subTest(mode):
                self.setUp()
                env = self.env(browser)
                env["WEBCRATE_COOKIES"] = str(cookies)
                o = subprocess.run([BATCH, "--jobs", "1", listing, self.dest], capture_output=True, text=True,
                                   env=env, timeout=120)
                self.assertEqual(o.returncode, 0, o.stderr)
                shown = parse_archive(Path(self.dest) / "Shows.mht")[1][0][1].decode()
                self.assertIn("<p id=\"sent\">session=renewed</p>", shown.replace("<p id=sent>", "<p id=\"sent\">"))

    def test_bookmarks_from_a_pipe(self):
        url = self.server.url
        bookmarks = f"""<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000">Reading</H3>
    <DL><p>
        <DT><A HREF="{url('/a.html')}" ADD_DATE="1700000001">Tom &amp; Jerry / &quot;cartoons&quot;</A>
        <DT><H3>Deeper</H3>
        <DL><p>
            <DT><A HREF="{url('/b.html')}">  Caf&eacute;
            &lt;menu&gt;  </A>
        </DL><p>
    </DL><p>
    <DT><A HREF="javascript:alert(1)">a bookmarklet</A>
    <DT><A HREF="{url('/c.html')}"></A>
</DL><p>
"""
        o = self.run_batch("--report", str(Path(self.dest) / "r.jsonl"), "-", self.dest, input=bookmarks)
        self.assertEqual(o.returncode, 0, o.stderr)
        names = sorted(n for n in os.listdir(self.dest) if n.endswith(".mht"))
        self.assertEqual(names, sorted(["Tom & Jerry _ \"cartoons\".mht", "Café <menu>.mht",
                                        f"127.0.0.1_{self.server.port}_c.html.mht"]))
        lines = report_lines(Path(self.dest) / "r.jsonl")
        self.assertEqual(sorted(line["url"] for line in lines), [url("/a.html"), url("/b.html"), url("/c.html")])
        _, parts = parse_archive(Path(self.dest) / "Café <menu>.mht")
        self.assertIn(b"<h1>b</h1>", parts[0][1])

    def test_progress_on_a_terminal(self):
        import pty
        url = self.server.url
        listing = self.write_list(f"{url('/a.html')}\nMissing\t{url('/missing')}\n{url('/held-0.html')}\n")
        main, side = pty.openpty()
        run = subprocess.Popen([BATCH, listing, self.dest], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=side, env=self.env())
        os.close(side)
        shown = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            shown += chunk
        run.wait(timeout=60)
        os.close(main)
        text = shown.decode()
        self.assertEqual(run.returncode, 1, text)
        # The progress line, cleared for the failure's own line; the summary last.
        self.assertRegex(text, r"^\r\x1b\[K[0-3]/3 done, [01] failed, [0-9.]+ pages/s")
        self.assertRegex(text, r"\r\x1b\[Kwebcrate-batch: line 2: failure 23, the server refused the page ")
        self.assertRegex(text, r"\nwebcrate-batch: 2 saved, 1 failed; 3 pages in [0-9.]+ s \([0-9.]+ pages/s\)\r?\n$")

    def test_shares_of_a_list_never_overlap(self):
        url = self.server.url
        listing = self.write_list("".join(f"{url(f'/{n}.html')}\n" for n in "abcdef"))
        taken = []
        for k in range(3):
            report = Path(self.dest) / f"r{k}.jsonl"
            o = self.run_batch("--shard", f"{k}/3", "--report", str(report), listing, self.dest)
            self.assertEqual(o.returncode, 0, o.stderr)
            taken += [line["url"] for line in report_lines(report)]
        self.assertEqual(sorted(taken), sorted(url(f"/{n}.html") for n in "abcdef"))
        # A job array's task takes the share its number names, as --shard would.
        env = self.env()
        env.update(SLURM_ARRAY_TASK_ID="1", SLURM_ARRAY_TASK_COUNT="3", SLURM_ARRAY_TASK_MIN="0",
                   SLURM_ARRAY_TASK_MAX="2")
        report = Path(self.dest) / "slurm.jsonl"
        o = subprocess.run([BATCH, "--report", str(report), listing, self.dest], capture_output=True, text=True,
                           env=env, timeout=120)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertEqual([l["url"] for l in report_lines(report)], [l["url"] for l in report_lines(
            Path(self.dest) / "r1.jsonl")])

    def test_a_host_that_asks_for_a_pause_gets_it(self):
        o = self.run_batch(self.write_list(f"Limited\t{self.server.url('/limited')}\n"), self.dest)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertEqual(len(self.limited), 2, "asked again once")
        self.assertGreaterEqual(self.limited[1] - self.limited[0], 0.95, "not before the second it asked for")
        self.assertTrue((Path(self.dest) / "Limited.mht").exists())

    def test_a_run_that_cannot_start(self):
        listing = self.write_list(self.server.url("/a.html") + "\n")
        cases = [  # arguments, what the message says
            ([listing], "takes a LIST and a DESTINATION"),
            (["--jobs", "0", listing, self.dest], "--jobs takes a whole number"),
            (["--shard", "3/3", listing, self.dest], "--shard takes K/N"),
            (["--frobnicate", listing, self.dest], "unknown option --frobnicate"),
            ([listing, listing], "is not a folder"),
            ([str(Path(self.work) / "no-such-list"), self.dest], "cannot read the list"),
            ([listing, str(Path(self.work) / "no-such-folder")], "create the folder first"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                o = self.run_batch(*args)
                self.assertEqual(o.returncode, 2, o.stderr)
                self.assertIn(words, o.stderr)
        self.assertEqual(os.listdir(self.dest), [])

    def test_cut_off_then_resumed(self):
        url = self.server.url
        listing = self.write_list("".join(f"{url(f'/held-{n}.html')}\n" for n in range(8)))
        report = Path(self.dest) / "r.jsonl"
        args = [BATCH, "--jobs", "2", "--per-host", "2", "--report", str(report), listing, self.dest]
        self.release.clear()
        run = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env())
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (not report.exists() or len(report_lines(report)) < 3):
            time.sleep(0.05)
        time.sleep(0.3)  # the held pages are in flight
        run.send_signal(signal.SIGINT)
        run.communicate(timeout=60)
        self.assertEqual(run.returncode, 128 + signal.SIGINT)
        first = report_lines(report)
        self.assertEqual(sorted(line["url"] for line in first), [url(f"/held-{n}.html") for n in range(3)])
        self.assert_only_archives(self.dest)

        self.release.set()
        before = len(self.server.requests)
        o = subprocess.run(args, capture_output=True, text=True, env=self.env(), timeout=120)
        self.assertEqual(o.returncode, 0, o.stderr)
        self.assertIn("3 saved before", o.stderr)
        asked = [p for p, _ in self.server.requests[before:] if p.startswith("/held-")]
        self.assertEqual(sorted(asked), [f"/held-{n}.html" for n in range(3, 8)], "nothing is fetched twice")
        saved = [line["url"] for line in report_lines(report) if line["status"] == "saved"]
        self.assertEqual(sorted(saved), sorted(url(f"/held-{n}.html") for n in range(8)))
        self.assertEqual(len(os.listdir(self.dest)), 8 + 1)  # the archives and the report

    def test_a_page_that_crashes_or_holds_its_browser_ends_only_itself(self):
        # The page's heap made small, so that it is full within seconds.
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.work)
        os.chmod(folder, 0o755)
        small_heap = Path(folder) / "small-heap"
        small_heap.write_text(f'#!/bin/sh\nexec "{CHROMIUM}" --js-flags=--max-old-space-size=64 "$@"\n')
        small_heap.chmod(0o755)
        url = self.server.url
        listing = self.write_list(f"{url('/a.html')}\nCrash\t{url('/exhausting')}\nBusy\t{url('/busy')}\n"
                                  f"{url('/b.html')}\n")
        report = Path(self.dest) / "r.jsonl"
        o = self.run_batch("--report", str(report), listing, self.dest, browser=str(small_heap))
        self.assertEqual(o.returncode, 1, o.stderr)
        lines = {line["line"]: line for line in report_lines(report)}
        self.assertEqual({n: (l["status"], l["failure"]) for n, l in lines.items()},
                         {1: ("saved", None), 2: ("failed", 42), 3: ("saved", None), 4: ("saved", None)})
        self.assertIn("out of memory", lines[2]["message"])
        self.assertIn(b"<p>before</p>", parse_archive(lines[3]["file"])[1][0][1])
        self.assertEqual(os.listdir(self.tmp), [], "a browser's profile folder is left behind")

    def test_a_browser_that_dies_is_started_again_for_the_next_page(self):
        url = self.server.url
        listing = self.write_list(f"{url('/a.html')}\nFatal\t{url('/fatal')}\n{url('/b.html')}\n")
        report = Path(self.dest) / "r.jsonl"
        o = self.run_batch("--jobs", "1", "--report", str(report), listing, self.dest, browser=CHROMIUM)
        self.assertEqual(o.returncode, 1, o.stderr)
        lines = {line["line"]: line for line in report_lines(report)}
        self.assertEqual({n: (l["status"], l["failure"]) for n, l in lines.items()},
                         {1: ("saved", None), 2: ("failed", 41), 3: ("saved", None)})
        self.assertEqual(processes_under(self.tmp), [], "a browser process is left running")
        self.assertEqual(os.listdir(self.tmp), [], "a browser's profile folder is left behind")


if __name__ == "__main__":
    unittest.main()
