"""Browser mode follows redirects as the browser does, hop by hop: each hop
goes out with the Cookie header the browser composed for it (a SameSite
session cookie of 127.0.0.1 never rides a hop from a page on 127.0.0.2),
the cookies a hop sets reach the browser, and the crawl never fetches again
what the browser reached through a redirect. The page's own chain and the
ways a chain ends read as they do without a browser."""

import json
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Server, body_route, parse_archive, redirect_route, run_webcrate  # noqa: E402
from test_browser_mode import CHROMIUM  # noqa: E402
from test_cookies import cookies_of  # noqa: E402

SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'

# Its images load before its script asks for one more script.
PAGE = """<!DOCTYPE html><html><head><title>hops</title></head><body>
<img src="/cross.svg"><img src="FIRST/direct.svg"><img src="/sets.svg">
<script>addEventListener('load', () => document.body.append(
    Object.assign(document.createElement('script'), {src: '/late.js'})));</script></body></html>"""


def redirect_setting(to, cookie):
    def route(handler):
        handler.send_response(302)
        handler.send_header("Location", to)
        handler.send_header("Set-Cookie", cookie)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
    return route


def cookie_file(first):
    return json.dumps([
        {"name": "lax", "value": "of-the-first", "domain": "127.0.0.1", "path": "/", "sameSite": "Lax"},
        {"name": "plain", "value": "of-the-first", "domain": "127.0.0.1", "path": "/"},
    ])


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "needs chromium")
class BrowserRedirectTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        os.chmod(self.work.name, 0o755)
        self.addCleanup(self.work.cleanup)

    def run_in(self, address, browser, cookies=None):
        env = {k: v for k, v in os.environ.items() if k not in ("WEBCRATE_BROWSER", "WEBCRATE_COOKIES")}
        env["TMPDIR"] = self.work.name
        if browser:
            env["WEBCRATE_BROWSER"] = CHROMIUM
        if cookies:
            path = Path(self.work.name) / "cookies.json"
            path.write_text(cookies)
            os.chmod(path, 0o600)
            env["WEBCRATE_COOKIES"] = str(path)
        return run_webcrate("t", address, self.work.name, env=env)

    def test_each_hop_carries_the_browsers_cookies(self):
        first = Server(host="127.0.0.1", routes={
            "/img.svg": body_route(SVG, "image/svg+xml"),
            "/direct.svg": body_route(SVG, "image/svg+xml"),
        })
        with first:
            second = Server(host="127.0.0.2", routes={
                "/a": redirect_setting("/b", "chain=1; Path=/"),
                "/b": redirect_route("/page"),
                "/page": body_route(PAGE.replace("FIRST", first.url("")).encode(), "text/html"),
                "/cross.svg": redirect_route(first.url("/img.svg")),
                "/sets.svg": redirect_setting("/after.svg", "hop=1; Path=/"),
                "/after.svg": body_route(SVG, "image/svg+xml"),
                "/late.js": body_route(b"document.title = 'hops, late';", "text/javascript"),
            })
            with second:
                o = self.run_in(second.url("/a"), browser=True, cookies=cookie_file(first))
                self.assertEqual(o.returncode, 0, o.stderr)
                # The file's cookies are all the other site's: a note, nothing else.
                self.assertEqual(o.stderr.splitlines(), [f"webcrate: note: the cookie file {self.work.name}/cookies.json "
                                                         "holds no cookie for 127.0.0.2; the page is fetched without "
                                                         "a login"])
                _, parts = parse_archive(Path(self.work.name) / "t.mht")
        # The page is archived under where its chain led; every image under
        # the address the page names.
        locations = [h["content-location"] for h, _ in parts]
        self.assertEqual(locations[0], second.url("/page"))
        for wanted in (second.url("/cross.svg"), first.url("/direct.svg"), second.url("/sets.svg")):
            self.assertIn(wanted, locations)
        self.assertIn("hops, late", parts[0][1].decode())
        requested = [(f"first{p}", h) for p, h in first.requests] + [(f"second{p}", h) for p, h in second.requests]
        # Each address asked for once: the crawl took what the browser got.
        paths = [p for p, _ in requested]
        self.assertCountEqual(paths, ["first/img.svg", "first/direct.svg", "second/a", "second/b", "second/page",
                                      "second/cross.svg", "second/sets.svg", "second/after.svg", "second/late.js"])
        sent = {p: cookies_of(h) for p, h in requested}
        # request, the cookies it must carry, those it must not
        cases = [
            ("first/img.svg", set(), {"lax", "plain"}),  # a hop from the second site's page
            ("first/direct.svg", set(), {"lax", "plain"}),
            ("second/b", {"chain"}, set()),  # set by the page's first hop
            ("second/after.svg", {"hop", "chain"}, set()),  # set by the hop before it
            ("second/late.js", {"hop", "chain"}, set()),
        ]
        for path, carried, never in cases:
            with self.subTest(path):
                self.assertLessEqual(carried, set(sent[path]), sent[path])
                self.assertFalse(never & set(sent[path]), sent[path])

    def test_chains_end_as_without_a_browser(self):
        # Failure lines name the chain's last hop, as a transfer that
        # followed it would.
        server = Server(routes={
            "/loop": redirect_route("/loop"),
            "/to-ftp": redirect_route("ftp://127.0.0.1/file"),
            "/to-nowhere": redirect_route("http://[::1"),
        })
        cases = [("/loop", "more than 10 redirects"), ("/to-ftp", "redirected to a ftp: address"),
                 ("/to-nowhere", "redirected to an address that does not parse")]
        with server:
            for path, said in cases:
                with self.subTest(path):
                    plain = self.run_in(server.url(path), browser=False)
                    self.assertIn(said, plain.stderr)
                    browser = self.run_in(server.url(path), browser=True)
                    self.assertEqual((browser.returncode, browser.stderr), (plain.returncode, plain.stderr))


if __name__ == "__main__":
    unittest.main()
