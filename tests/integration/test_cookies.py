"""WEBCRATE_COOKIES: a page that its server answers only with a session
cookie is archived whole from a Netscape and from a JSON cookie file, in
plain and in browser mode; the cookies go only where a browser sends them
(not to a second site, not after a redirect to it, not when expired, not
Secure over plain http); the file is only read; no value appears in a
message or in the archive's headers. In browser mode the browser's jar is
the one jar (a script's cookie goes with its next fetch, HttpOnly cookies
stay out of document.cookie) and the servers see the browser the page's
scripts see. A bad file is failure 25 before anything is fetched."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Server, body_route, parse_archive, redirect_route, run_webcrate  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
EARLIER = b"an earlier archive\n"
SESSION = "s3ss10n-v4lue"
WORKER = b"postMessage(navigator.userAgent + '|' + navigator.languages.join(','));"
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'

# The script fetches its text only once it has set a cookie of its own, and
# shows what it can see: the cookie names in document.cookie, its user agent
# and languages.
PAGE = """<!DOCTYPE html><html><head><title>members</title><link rel="stylesheet" href="style.css"></head>
<body><img src="photo.svg"><img src="OTHER/badge.svg"><img src="hop.svg">
<p id="text">gate</p><p id="names"></p><p id="agent"></p><p id="languages"></p><p id="worker"></p><p id="brands"></p>
<script>
document.cookie = 'js=1; path=/';
fetch('members.txt').then((r) => r.text()).then((t) => {
  document.getElementById('text').textContent = t;
  document.getElementById('names').textContent =
      'names:' + document.cookie.split('; ').map((c) => c.split('=')[0]).sort().join(',');
  document.getElementById('agent').textContent = 'agent:' + navigator.userAgent;
  document.getElementById('brands').textContent =
      'brands:' + navigator.userAgentData.brands.map((b) => `"${b.brand}";v="${b.version}"`).join(', ');
  document.getElementById('languages').textContent = 'languages:' + navigator.languages.join(',');
});
const worker = new Worker('worker.js');
worker.onmessage = (event) => { document.getElementById('worker').textContent = 'worker:' + event.data; };
</script></body></html>"""


def cookies_of(headers):
    names = [part.split("=", 1)[0] for part in headers.get("Cookie", "").split("; ") if part]
    assert len(names) == len(set(names)), f"a cookie sent twice: {names}"
    return dict(part.split("=", 1) for part in headers.get("Cookie", "").split("; ") if "=" in part)


def gated(body, content_type, also=None):
    """Answers only a request carrying the session cookie (and `also`);
    sets an HttpOnly cookie of its own."""
    def route(handler):
        sent = cookies_of(handler.headers)
        if sent.get("session") != SESSION or (also and also not in sent):
            handler.send_response(403)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        body_route(body, content_type, Set_Cookie="server=2; HttpOnly; Path=/")(handler)
    return route


def netscape_file(other_port):
    return ("# Netscape HTTP Cookie File\n"
            f"#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t{SESSION}\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t1000000000\texpired\tlong-ago\n"
            "127.0.0.2\tFALSE\t/\tFALSE\t0\tother\tsite-two\n"
            "127.0.0.2\tFALSE\t/\tTRUE\t0\tsecure\thttps-only\n"
            "127.0.0.1\tFALSE\t/elsewhere\tFALSE\t0\tdeep\tnot-here\n")


def json_file(other_port):
    return json.dumps({"cookies": [
        {"name": "session", "value": SESSION, "domain": "127.0.0.1", "path": "/", "httpOnly": True,
         "secure": False, "expires": -1, "sameSite": "Lax"},
        {"name": "expired", "value": "long-ago", "domain": "127.0.0.1", "path": "/", "expires": 1000000000},
        {"name": "other", "value": "site-two", "domain": "127.0.0.2", "hostOnly": True, "path": "/",
         "expirationDate": 4102444800.5},
        {"name": "secure", "value": "https-only", "domain": "127.0.0.2", "path": "/", "secure": True,
         "session": True},
        {"name": "deep", "value": "not-here", "domain": "127.0.0.1", "path": "/elsewhere"},
    ], "origins": []})


class CookieTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())
        self.out = self.dir / "out"
        self.out.mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self, cookie_file, browser):
        env = dict(os.environ, WEBCRATE_COOKIES=str(cookie_file), LANG="de_DE.UTF-8")
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        env.pop("WEBCRATE_BROWSER", None)
        if browser:
            env["WEBCRATE_BROWSER"] = CHROMIUM
        return env

    def capture(self, make_file, browser):
        other = Server(host="127.0.0.2", routes={
            "/badge.svg": body_route(SVG, "image/svg+xml"),
            "/landing.svg": body_route(SVG, "image/svg+xml"),
        })
        with other:
            page = PAGE.replace("OTHER", other.url("")).encode()
            site = Server(routes={
                "/": gated(page, "text/html; charset=utf-8"),
                "/style.css": gated(b"p { color: green; }", "text/css"),
                "/photo.svg": gated(SVG, "image/svg+xml"),
                "/members.txt": gated(b"members only", "text/plain", also="js"),
                "/hop.svg": redirect_route(other.url("/landing.svg")),
                "/worker.js": gated(WORKER, "text/javascript"),
            })
            with site:
                cookie_file = self.dir / "cookies"
                cookie_file.write_text(make_file(other.port))
                os.chmod(cookie_file, 0o600)
                before = (cookie_file.read_bytes(), cookie_file.stat().st_mtime_ns)
                o = run_webcrate("Members", site.url("/"), str(self.out), env=self.env(cookie_file, browser))
                self.assertEqual(o.returncode, 0, o.stderr)
                self.assertEqual((cookie_file.read_bytes(), cookie_file.stat().st_mtime_ns), before)
                return site.requests, other.requests, self.out / "Members.mht"

    def check_capture(self, make_file, browser):
        site_requests, other_requests, archive = self.capture(make_file, browser)
        message, parts = parse_archive(archive)
        by_address = {h["content-location"].split("/", 3)[-1]: body for h, body in parts}
        for name in ("", "style.css", "photo.svg", "badge.svg", "hop.svg"):  # hop.svg led to the second site
            self.assertIn(name, by_address, sorted(by_address))
        for path, headers in site_requests:
            sent = cookies_of(headers)
            self.assertEqual(sent.get("session"), SESSION, path)
            self.assertNotIn("expired", sent, path)
            self.assertNotIn("deep", sent, path)
            self.assertNotIn("other", sent, path)
            self.assertEqual(headers.get("Accept-Language"), "de-DE,de;q=0.9", path)
        self.assertTrue(any("server" in cookies_of(h) for p, h in site_requests), "a server's cookie went back")
        self.assertEqual(sorted(p for p, h in other_requests), ["/badge.svg", "/landing.svg"])
        for path, headers in other_requests:
            # Nothing of the first site's, and nothing of the second's
            # either: its cookies say no SameSite, which counts as Lax, and
            # a page of another site asks for these.
            self.assertEqual(cookies_of(headers), {}, path)
        headers_text = str(message.items()) + "".join(str(list(h.items())) for h, _ in parts)
        for value in (SESSION, "site-two", "https-only", "long-ago", "not-here"):
            self.assertNotIn(value, headers_text)
        return site_requests, by_address[""].decode()

    def test_plain_mode_netscape_and_json(self):
        for make_file in (netscape_file, json_file):
            with self.subTest(make_file.__name__):
                site_requests, page = self.check_capture(make_file, browser=False)
                self.assertIn("webcrate/", site_requests[0][1]["User-Agent"])
                self.assertIn("<p id=\"text\">gate</p>", page)  # no script ran

    @unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "needs chromium")
    def test_browser_mode_netscape_and_json(self):
        for make_file in (netscape_file, json_file):
            with self.subTest(make_file.__name__):
                site_requests, page = self.check_capture(make_file, browser=True)
                # The script's own cookie went with its next fetch, which the
                # server answered only then.
                self.assertIn('<p id="text">members only</p>', page)
                texts = [p for p, h in site_requests if p == "/members.txt"]
                self.assertEqual(texts, ["/members.txt"])
                # HttpOnly cookies, the file's and the server's, stay out of
                # the page's reach.
                self.assertIn("names:js</p>", page)
                agents = {h["User-Agent"] for p, h in site_requests}
                self.assertEqual(len(agents), 1, agents)
                agent = agents.pop()
                self.assertNotIn("Headless", agent)
                self.assertIn("Chrome/", agent)
                self.assertIn(f"agent:{agent}</p>", page)
                self.assertIn("languages:de-DE,de</p>", page)
                self.assertIn(f"worker:{agent}|de-DE,de</p>", page)
                # Client hints, where the browser sends them (not with a
                # worker's script), say the same browser.
                hints = {h["sec-ch-ua"] for p, h in site_requests if "sec-ch-ua" in h}
                self.assertEqual(len(hints), 1, hints)
                hint = hints.pop()
                self.assertIn('"Chromium"', hint)
                self.assertIn(f"brands:{hint}</p>", page.replace("&quot;", '"'))


# Each bad file with what its message must say.
BAD_FILES = [
    ("missing", None, "No such file or directory"),
    ("folder", "folder", "it is a folder, not a file"),
    ("empty", "", "it holds no cookies"),
    ("malformed Netscape line", f"# c\n127.0.0.1 FALSE / FALSE 0 session {SESSION}\n",
     "line 2: expected 7 tab-separated fields"),
    ("malformed JSON", f'[{{"name": "session", "value": "{SESSION}",, }}]', "not valid JSON at byte"),
    ("a cookie without a name", f'[{{"value": "{SESSION}", "domain": "127.0.0.1"}}]',
     "cookie 1 of the JSON array: the cookie has no name"),
]


class BadCookieFileTest(unittest.TestCase):
    def test_each_bad_file_fails_before_anything_is_fetched(self):
        with tempfile.TemporaryDirectory() as tmp, Server(routes={"/": body_route(b"<p>hi</p>", "text/html")}) as site:
            earlier = Path(tmp) / "Page.mht"
            earlier.write_bytes(EARLIER)
            for label, content, expected in BAD_FILES:
                for browser in (False, True):
                    with self.subTest(label, browser=browser):
                        path = Path(tmp) / "cookies"
                        if path.is_dir():
                            path.rmdir()
                        elif path.exists():
                            path.unlink()
                        if content == "folder":
                            path.mkdir()
                        elif content is not None:
                            path.write_text(content)
                        env = dict(os.environ, WEBCRATE_COOKIES=str(path))
                        env.pop("WEBCRATE_BROWSER", None)
                        if browser:
                            env["WEBCRATE_BROWSER"] = CHROMIUM
                        site.requests.clear()
                        o = run_webcrate("Page", site.url("/"), tmp, env=env)
                        self.assertEqual(o.returncode, 1, o.stderr)
                        self.assertTrue(o.stderr.startswith(
                            f"webcrate: failure 25, cannot read the cookie file ({path}): "), o.stderr)
                        self.assertIn(expected, o.stderr)
                        self.assertNotIn(SESSION, o.stderr)
                        self.assertEqual(site.requests, [])
                        self.assertEqual(earlier.read_bytes(), EARLIER)
                        self.assertEqual(sorted(p.name for p in Path(tmp).iterdir()),
                                         sorted({"Page.mht"} | ({"cookies"} if content is not None else set())))

    def test_unset_or_empty_reads_no_file(self):
        with tempfile.TemporaryDirectory() as tmp, Server(routes={"/": body_route(b"<p>hi</p>", "text/html")}) as site:
            for value in (None, ""):
                env = dict(os.environ)
                env.pop("WEBCRATE_BROWSER", None)
                env.pop("WEBCRATE_COOKIES", None)
                if value is not None:
                    env["WEBCRATE_COOKIES"] = value
                o = run_webcrate("Page", site.url("/"), tmp, env=env)
                self.assertEqual(o.returncode, 0, o.stderr)
                self.assertNotIn("Cookie", site.requests[-1][1])


if __name__ == "__main__":
    unittest.main()
