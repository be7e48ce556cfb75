"""Hardening: the real binary against servers that misbehave and command
lines that are wrong. Every case must end (within its bound), never crash,
leave no temporary file, keep an earlier archive of the same name on
failure, and either fail with the right number or write an archive holding
exactly the parts it should.

The cases run concurrently, so the slow ones (a 30 s stall) overlap instead
of adding up."""

import base64
import concurrent.futures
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
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fault_server  # noqa: E402
from fault_server import PASSWORD, USER, FaultServer  # noqa: E402
from harness import WEBCRATE, free_port, parse_archive  # noqa: E402

# Hang bounds: the limit that should end the run, plus room for a loaded
# machine running every case at once.
QUICK = 30           # nothing here waits on any timeout
HEAVY = 90           # hundreds of MB to move, or thousands of requests
STALL = 30 + 30      # the stall timeout

FAILURE_LINE = re.compile(r"^webcrate: failure (\d+), [^()]+ \(.*\): .+$")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SENTINEL = b"an earlier archive that a failed run must not touch\n"
PAGE_PARTS = ("{root}", "{base}/ok.png")


@dataclass
class Case:
    name: str
    url: str = ""                 # the address, with {base}, {tls}, ... filled in
    failure: Optional[int] = None  # None: success expected
    present: tuple = ()           # locations that must be in the archive
    exact: bool = True            # ... and nothing else
    absent: tuple = ()            # locations that must not be
    bound: float = QUICK
    env: dict = field(default_factory=dict)
    # argv after the binary, when the usual "title url dest" does not fit.
    argv: Optional[Callable] = None
    # Extra checks: check(test, outcome) with the archive already parsed.
    check: Optional[Callable] = None
    # Prepares the destination: prepare(folder, title) returns the
    # destination to pass (a file, a missing folder...).
    prepare: Optional[Callable] = None
    # wrap(dest) returns a command to run the binary under, or raises
    # unittest.SkipTest.
    wrap: Optional[Callable] = None
    earlier_file: bool = True     # put an earlier archive in place first


def sub(target, use, bound=QUICK, check=None):
    """A small page (one good image) that uses `target` as `use`; the
    target fails, so the archive is the page and the image only."""
    def asked(test, outcome):
        test.assertIn("/" + target, outcome.server.paths_requested(), "the fault was never reached")
        if check:
            check(test, outcome)
    return Case(f"sub-resource {target} as {use}", f"{{base}}/page?sub=/{target}&as={use}",
                present=PAGE_PARTS, absent=("{base}/" + target,), bound=bound, check=asked)


# -- extra checks ------------------------------------------------------------

def parts_at(outcome, prefix):
    return [loc for loc in outcome.locations if loc.startswith(outcome.ctx["base"] + prefix)]


def chain_prefix(test, outcome, prefix, suffix, low, high):
    """The stored links of a chain are 0..m-1 with low <= m <= high, and
    nothing past them was even requested."""
    numbers = sorted(int(loc[len(outcome.ctx["base"] + prefix):].removesuffix(suffix))
                     for loc in parts_at(outcome, prefix))
    m = len(numbers)
    test.assertEqual(numbers, list(range(m)), "a chain must be kept from its start")
    test.assertTrue(low <= m <= high, f"{m} links kept, expected {low}..{high}")
    requested = [p for p in outcome.server.paths_requested() if p.startswith(prefix)]
    test.assertTrue(all(int(p[len(prefix):].removesuffix(suffix)) < m for p in requested),
                    "links past the limit were fetched")


def check_import_depth(test, outcome):
    chain_prefix(test, outcome, "/imp/", ".css", 16, 17)


def check_frame_depth(test, outcome):
    chain_prefix(test, outcome, "/fdeep/", "", 5, 6)


def check_many(test, outcome):
    images = parts_at(outcome, "/img/")
    requested = [p for p in outcome.server.paths_requested() if p.startswith("/img/")]
    test.assertLessEqual(len(outcome.parts), 2000)
    test.assertLessEqual(len(requested), 1999, "more resources fetched than the cap allows")
    test.assertGreater(len(images), 0)
    test.assertEqual(len(images), len(requested), "a served image was left out")


def check_once(*paths):
    def check(test, outcome):
        for path in paths:
            test.assertEqual(outcome.server.paths_requested().count(path), 1, path)
    return check


def check_garbage(test, outcome):
    test.assertEqual(outcome.body("{root}"), fault_server.garbage_html())
    test.assertEqual(outcome.body("{base}/garbage.css"), fault_server.garbage_css())


def check_huge(test, outcome):
    # The page declares no encoding, so the archive's copy says it was UTF-8.
    test.assertEqual(outcome.body("{root}"),
                     fault_server.huge_attributes_html().replace(b"<head>", b'<head><meta charset="UTF-8">', 1))


def check_no_local_file(test, outcome):
    passwd = Path("/etc/passwd").read_bytes().split(b"\n", 1)[0]
    test.assertNotIn(passwd, outcome.raw)


def check_credentials(test, outcome):
    requests = outcome.server.requests
    first_host = [h for p, h in requests if p == "/cred-start"]
    test.assertTrue(first_host and "Authorization" in first_host[0],
                    "the credentials were not even sent to their own host")
    for path, headers in requests:
        if headers.get("Host", "").startswith("localhost"):
            test.assertNotIn("Authorization", headers, f"credentials sent to another host: {path}")
    token = base64.b64encode(f"{USER}:{PASSWORD}".encode())
    for secret in (PASSWORD.encode(), token, f"{USER}:".encode()):
        test.assertNotIn(secret, outcome.raw)


def check_usage(test, outcome):
    test.assertIn("Syntax", outcome.stdout)
    test.assertEqual(os.listdir(outcome.dest), [])


def check_file_untouched(test, outcome):
    test.assertEqual(Path(outcome.dest).read_bytes(), SENTINEL)


def check_folder_kept(test, outcome):
    test.assertTrue((Path(outcome.dest) / (outcome.ctx["title"] + ".mht")).is_dir())


# -- destinations ------------------------------------------------------------

def dest_is_file(folder, title):
    target = Path(folder) / "plain-file"
    target.write_bytes(SENTINEL)
    return str(target)


def dest_missing(folder, title):
    return str(Path(folder) / "no" / "such" / "folder")


def dest_folder_in_the_way(folder, title):
    (Path(folder) / (title + ".mht")).mkdir()
    return folder


READ_ONLY_WRAPPER = None  # chosen in setUpClass


def read_only(dest):
    if READ_ONLY_WRAPPER is None:
        raise unittest.SkipTest("no way to make a folder read-only for root here")
    return READ_ONLY_WRAPPER(dest)


def probe_read_only():
    """Root ignores permission bits, so a read-only folder needs a read-only
    bind mount (in a private mount namespace) or dropping to nobody."""
    probe = tempfile.mkdtemp(prefix="webcrate-ro-")
    try:
        os.chmod(probe, 0o755)
        mount = ["unshare", "-m", "sh", "-c", 'mount --bind -o ro "$0" "$0" && exec "$@"']
        if shutil.which("unshare"):
            r = subprocess.run(mount + [probe, "touch", probe + "/x"], capture_output=True)
            if r.returncode != 0 and b"Read-only" in r.stderr:
                return lambda dest: mount + [dest]
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if shutil.which("setpriv"):
            r = subprocess.run(nobody + ["touch", probe + "/x"], capture_output=True)
            if r.returncode != 0:
                return lambda dest: nobody
        return None
    finally:
        shutil.rmtree(probe, ignore_errors=True)


LONG_TITLE = "T" * 300

# A page or sub-resource that drips past the whole-capture deadline is
# covered by tests/unit/capture/CrawlTest.cpp (CrawlLimits.Deadline*), with
# a deadline of milliseconds instead of the default two minutes.
CASES = [
    # The page itself fails: a failure, and no file.
    Case("root reset mid-body", "{base}/reset", failure=22),
    Case("root Content-Length longer than body", "{base}/short", failure=22),
    Case("root chunk size not hex", "{base}/badchunk", failure=22),
    Case("root chunk shorter than its size", "{base}/badchunk-len", failure=22),
    Case("root stalls past the stall timeout", "{base}/stall", failure=22, bound=STALL),
    Case("root endless body", "{base}/endless", failure=24, bound=HEAVY),
    Case("root gzip bomb", "{base}/bomb", failure=24, bound=HEAVY),
    Case("root redirect loop", "{base}/loop/a", failure=22),
    Case("root redirect to file:", "{base}/to-file", failure=22),
    Case("root redirect to ftp:", "{base}/to-ftp", failure=22),
    Case("root redirect to gopher:", "{base}/to-gopher", failure=22),
    Case("root redirect to data:", "{base}/to-data", failure=22),
    Case("root 404", "{base}/status/404", failure=23),
    Case("root 500", "{base}/status/500", failure=23),
    Case("root connection refused", "{closed}/", failure=22),
    # A sub-resource fails: left out, the rest archived.
    sub("reset", "img"),
    sub("short", "css"),
    sub("badchunk", "script"),
    sub("badchunk-len", "frame"),
    sub("stall", "img", bound=STALL),
    sub("endless", "img", bound=HEAVY),
    sub("bomb", "script", bound=HEAVY),
    sub("loop/a", "img"),
    sub("to-file", "frame", check=check_no_local_file),
    sub("to-ftp", "img"),
    sub("to-gopher", "css"),
    sub("to-data", "img"),
    sub("status/404", "css"),
    sub("status/500", "frame"),
    # Limits that must hold.
    Case("100000 image references", "{base}/many", present=("{root}",), exact=False,
         bound=HEAVY, check=check_many),
    Case("@import chain 50 deep", "{base}/page?sub=/imp/0.css&as=css",
         present=PAGE_PARTS, exact=False, absent=("{base}/imp/17.css", "{base}/imp/49.css"),
         check=check_import_depth),
    Case("@import cycle", "{base}/page?sub=/cycle-a.css&as=css",
         present=PAGE_PARTS + ("{base}/cycle-a.css", "{base}/cycle-b.css"),
         check=check_once("/cycle-a.css", "/cycle-b.css")),
    Case("frames that frame each other", "{base}/frame-a",
         present=("{root}", "{base}/frame-b", "{base}/ok.png"),
         check=check_once("/frame-a", "/frame-b")),
    Case("frames nested without end", "{base}/fdeep/0", present=("{root}",), exact=False,
         absent=("{base}/fdeep/7", "{base}/fdeep/30"), check=check_frame_depth),
    # Hostile content.
    Case("NUL and invalid UTF-8 in HTML and CSS", "{base}/garbage",
         present=("{root}", "{base}/garbage.css", "{base}/ok.png", "{base}/ok.png?from=css"),
         check=check_garbage),
    Case("malformed URLs in attributes", "{base}/malformed", present=PAGE_PARTS,
         check=check_no_local_file),
    Case("7 MB attribute values", "{base}/huge", bound=HEAVY,
         present=PAGE_PARTS + ("{base}/ok.png?style",), check=check_huge),
    # Credentials stay with their host and out of every output.
    Case("credentials, redirect to another host", "{cred}/cred-start",
         present=("{lhost}/cred-landing", "{lhost}/ok.png", "{base}/img/back.png"),
         check=check_credentials),
    Case("credentials, page refused", "{cred}/status/401", failure=23),
    Case("credentials, page reset", "{cred}/reset", failure=22),
    Case("credentials, address does not parse", "http://" + USER + ":" + PASSWORD + "@[::1/",
         failure=20),
    # TLS is always verified; a self-signed certificate is never trusted...
    Case("https self-signed root", "{tls}/page", failure=22),
    Case("https self-signed root, CURL_CA_BUNDLE = system bundle", "{tls}/page", failure=22,
         env={"CURL_CA_BUNDLE": SYSTEM_BUNDLE}),
    Case("https self-signed root, SSL_CERT_FILE = system bundle", "{tls}/page", failure=22,
         env={"SSL_CERT_FILE": SYSTEM_BUNDLE}),
    Case("https self-signed sub-resource", "{base}/page?sub={tls}/ok.png&as=img",
         present=PAGE_PARTS),
    # ...unless the user names it as a bundle: proof the server above works.
    Case("https trusted through CURL_CA_BUNDLE", "{tls}/page", env={"CURL_CA_BUNDLE": "{cert}"},
         present=("{root}", "{tls}/ok.png", "{tls}/ok.css")),
    # Bad command lines.
    Case("no parameters: usage", argv=lambda c: [], check=check_usage, earlier_file=False),
    Case("title only", argv=lambda c: [c["title"]], failure=9),
    Case("address does not parse", "http://[", failure=20),
    Case("address without a scheme", "127.0.0.1/page", failure=20),
    Case("empty address", "", failure=20),
    Case("unknown scheme", "webcrate-x://127.0.0.1/", failure=21),
    Case("ftp: address", "ftp://127.0.0.1/", failure=21),
    Case("javascript: address", "javascript:alert(1)", failure=21),
    Case("data: address", "data:text/html,<p>hi</p>", failure=21),
    Case("title of 300 characters", "{base}/ok.css", failure=30, earlier_file=False,
         argv=lambda c: [LONG_TITLE, c["base"] + "/ok.css", c["dest"]]),
    Case("title naming a missing subfolder", "{base}/ok.css", failure=30, earlier_file=False,
         argv=lambda c: ["no-such-folder/x", c["base"] + "/ok.css", c["dest"]]),
    Case("destination is a file", "{base}/ok.css", failure=30, earlier_file=False,
         prepare=dest_is_file, check=check_file_untouched),
    Case("destination folder missing", "{base}/ok.css", failure=30, earlier_file=False,
         prepare=dest_missing),
    Case("a folder stands where the file goes", "{base}/ok.css", failure=30, earlier_file=False,
         prepare=dest_folder_in_the_way, check=check_folder_kept),
    Case("destination folder read-only", "{base}/ok.css", failure=30, wrap=read_only),
]


@dataclass
class Outcome:
    case: Case
    ctx: dict
    server: FaultServer
    dest: str
    returncode: int = 0
    stdout: str = ""
    stderr: str = ""
    elapsed: float = 0.0
    hung: bool = False
    max_rss_kb: int = 0
    skipped: str = ""
    earlier: Optional[bytes] = None  # the earlier archive after the run
    raw: bytes = b""
    parts: list = field(default_factory=list)
    locations: list = field(default_factory=list)
    error: str = ""
    work: str = ""

    def body(self, location):
        wanted = location.format(**self.ctx)
        for headers, body in self.parts:
            if headers.get("content-location") == wanted:
                return body
        raise AssertionError(f"no part at {wanted}")


def clean_env(extra, ctx):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                "curl_ca_bundle", "ssl_cert_file")}
    env.update({k: v.format(**ctx) for k, v in extra.items()})
    return env


def run_case(index, case, tls_server, cert):
    """Runs one case against its own fault server; never raises."""
    work = tempfile.mkdtemp(prefix="webcrate-hard-")
    dest = os.path.join(work, "dest")
    os.mkdir(dest)
    server = FaultServer()
    server.start()
    title = f"Case {index:02d}"
    ctx = {"base": server.origin(), "lhost": server.origin("localhost"),
           "cred": server.origin(userinfo=f"{USER}:{PASSWORD}@"), "tls": tls_server.origin(),
           "closed": f"http://127.0.0.1:{free_port()}", "cert": cert, "title": title, "dest": dest}
    url = case.url.format(**ctx)
    ctx["root"] = url.replace(f"{USER}:{PASSWORD}@", "")
    outcome = Outcome(case, ctx, server, dest)
    try:
        if case.prepare:
            dest = outcome.dest = case.prepare(dest, title)
            ctx["dest"] = dest
        argv = [WEBCRATE] + (case.argv(ctx) if case.argv else [title, url, dest])
        if case.wrap:
            argv = case.wrap(dest) + argv
        earlier = Path(dest) / (title + ".mht")
        if case.earlier_file:
            earlier.write_bytes(SENTINEL)
        run(outcome, argv, clean_env(case.env, ctx), case.bound)
        if case.earlier_file:
            outcome.earlier = earlier.read_bytes() if earlier.is_file() else None
        if outcome.returncode == 0 and earlier.is_file():
            outcome.raw = earlier.read_bytes()
            if outcome.raw != SENTINEL:
                _, outcome.parts = parse_archive(earlier)
                outcome.locations = [h.get("content-location") for h, _ in outcome.parts]
        # An empty destination must not mean the root folder.
        stray = Path("/") / (title + ".mht")
        if stray.is_file():
            stray.unlink()
            outcome.error = f"an archive was written to {stray}"
        leftovers = [n for n in os.listdir(dest) if n.startswith(".webcrate-")] \
            if os.path.isdir(dest) else []
        if leftovers:
            outcome.error += f"temporary files left: {leftovers}"
    except unittest.SkipTest as skip:
        outcome.skipped = str(skip)
    except Exception as error:  # reported by the test, not lost in a thread
        outcome.error = f"{type(error).__name__}: {error}"
    finally:
        server.stop()
    outcome.work = work  # removed after the checks, which look at the files
    return outcome


TIME = "/usr/bin/time"


def run(outcome, argv, env, bound):
    """Runs the binary, killed (with its whole process group) if it
    outlives `bound`. Peak memory comes from GNU time: a child forked from
    this big Python process would report the parent's pages as its own."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as usage:
        measured = os.access(TIME, os.X_OK)
        if measured:
            argv = [TIME, "-f", "maxrss %M", "-o", usage.name] + argv
        start = time.monotonic()
        process = subprocess.Popen(argv, stdout=out, stderr=err, env=env, start_new_session=True)
        timer = threading.Timer(bound, lambda: os.killpg(process.pid, signal.SIGKILL))
        timer.start()
        process.wait()
        timer.cancel()
        outcome.elapsed = time.monotonic() - start
        outcome.hung = outcome.elapsed >= bound
        outcome.returncode = process.returncode
        if measured:
            report = usage.read()
            killed = re.search(r"terminated by signal (\d+)", report)
            if killed:
                outcome.returncode = -int(killed.group(1))
            rss = re.search(r"maxrss (\d+)", report)
            outcome.max_rss_kb = int(rss.group(1)) if rss else 0
        out.seek(0)
        err.seek(0)
        outcome.stdout = out.read().decode(errors="replace")
        outcome.stderr = err.read().decode(errors="replace")


class HardeningTest(unittest.TestCase):
    outcomes = []

    @classmethod
    def setUpClass(cls):
        global READ_ONLY_WRAPPER
        READ_ONLY_WRAPPER = probe_read_only()
        cls.certs = tempfile.mkdtemp(prefix="webcrate-cert-")
        cert, key = os.path.join(cls.certs, "cert.pem"), os.path.join(cls.certs, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        cls.tls_server = FaultServer(tls=(cert, key))
        cls.tls_server.start()
        fault_server.gzip_bomb()  # built once, before the clock of any case starts
        fault_server.huge_attributes_html()
        # Slowest first, so they overlap with everything else.
        order = sorted(range(len(CASES)), key=lambda i: -CASES[i].bound)
        with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
            futures = {i: pool.submit(run_case, i, CASES[i], cls.tls_server, cert) for i in order}
            cls.outcomes = [futures[i].result() for i in range(len(CASES))]

    @classmethod
    def tearDownClass(cls):
        cls.tls_server.stop()
        shutil.rmtree(cls.certs, ignore_errors=True)
        for o in cls.outcomes:
            shutil.rmtree(o.work, ignore_errors=True)
        ran = [o for o in cls.outcomes if not o.skipped]
        if not ran:
            return
        slowest = max(ran, key=lambda o: o.elapsed / o.case.bound)
        heaviest = max(ran, key=lambda o: o.max_rss_kb)
        print(f"\nhardening: {len(ran)} cases run, {len(cls.outcomes) - len(ran)} skipped; "
              f"longest relative to its bound: {slowest.case.name!r} "
              f"{slowest.elapsed:.1f} s of {slowest.case.bound} s; "
              f"peak memory: {heaviest.case.name!r} {heaviest.max_rss_kb / 1024:.0f} MB",
              file=sys.stderr)
        for o in cls.outcomes:
            state = "skip" if o.skipped else f"exit {o.returncode}"
            print(f"  {o.elapsed:6.1f} s / {o.case.bound:3} s  {o.max_rss_kb / 1024:6.0f} MB  "
                  f"{state:7}  {o.case.name}", file=sys.stderr)

    def test_table(self):
        self.assertEqual(len(self.outcomes), len(CASES))
        for outcome in self.outcomes:
            with self.subTest(outcome.case.name):
                if outcome.skipped:
                    self.skipTest(outcome.skipped)
                self.check(outcome)

    def check(self, o):
        case = o.case
        self.assertEqual(o.error, "")
        self.assertFalse(o.hung, f"still running after {case.bound} s")
        self.assertIn(o.returncode, (0, 1), f"ended by a signal or an odd status\n{o.stderr}")
        for stream in (o.stdout, o.stderr):
            self.assertNotIn(PASSWORD, stream)
        if case.failure is not None:
            self.assertEqual(o.returncode, 1, f"expected failure {case.failure}")
            lines = o.stderr.splitlines()
            self.assertEqual(len(lines), 1, o.stderr)
            match = FAILURE_LINE.match(lines[0])
            self.assertIsNotNone(match, lines[0])
            self.assertEqual(int(match.group(1)), case.failure, lines[0])
            if case.earlier_file:
                self.assertEqual(o.earlier, SENTINEL, "the earlier archive was touched")
        else:
            self.assertEqual(o.returncode, 0, o.stderr)
            self.assertEqual(o.stderr, "")
            if case.earlier_file:
                self.assertNotEqual(o.earlier, SENTINEL, "the archive was not written")
        if case.present or case.absent:
            present = [p.format(**o.ctx) for p in case.present]
            absent = [p.format(**o.ctx) for p in case.absent]
            self.assertTrue(o.locations, "no archive parts")
            if present:
                self.assertEqual(o.locations[0], present[0], "the page must be the first part")
            for location in present:
                self.assertIn(location, o.locations)
            for location in absent:
                self.assertNotIn(location, o.locations)
            if case.exact:
                self.assertCountEqual(o.locations, present)
            self.assertEqual(len(set(o.locations)), len(o.locations), "a part stored twice")
        if case.check:
            case.check(self, o)


if __name__ == "__main__":
    unittest.main()
