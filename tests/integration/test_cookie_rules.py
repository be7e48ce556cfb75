"""Which of the cookie file's cookies go with each request, in plain and in
browser mode, checked on the wire: a page on one site (127.0.0.2) that
embeds another site's (127.0.0.1) files directly and through a redirect
gets none of that site's SameSite=Lax, Strict or unspecified cookies, as
the reader's browser sends none; its own site's requests carry them all;
each request carries one well-formed Cookie line, even with a cookie of
the browser's largest size."""

import json
import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Server, run_webcrate  # noqa: E402

CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>'
LONGEST = "x" * (4096 - len("long"))  # a name and value of 4096 bytes


def cookies_for(host, long=False):
    kinds = [("lax", "Lax", False), ("strict", "Strict", False), ("none", "None", True), ("unsaid", None, False)]
    cookies = [{"name": name, "value": f"{name}-{host}", "domain": host, "path": "/", "secure": secure,
                "httpOnly": False, "session": True, **({"sameSite": same_site} if same_site else {})}
               for name, same_site, secure in kinds]
    cookies.append({"name": "deep", "value": "deep", "domain": host, "path": "/elsewhere", "session": True})
    if long:
        cookies.append({"name": "long", "value": LONGEST, "domain": host, "path": "/", "session": True})
    return cookies


def recording(requests, body, content_type, status=200, location=None):
    """Answers and notes every header line as sent, repeats included."""
    def route(handler):
        requests.append((handler.path, list(handler.headers.items())))
        handler.send_response(status)
        if location:
            handler.send_header("Location", location)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return route


class CookieRulesTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def capture(self, browser):
        first_requests, page_requests = [], []
        first = Server(host="127.0.0.1")
        page_site = Server(host="127.0.0.2")
        first.routes = {
            "/members/badge.svg": recording(first_requests, SVG, "image/svg+xml"),
            "/members/hop.svg": recording(first_requests, SVG, "image/svg+xml"),
        }
        page = (f'<!DOCTYPE html><title>p</title><img src="{first.url("/members/badge.svg")}">'
                '<img src="/hop"><img src="/own.svg">').encode()
        page_site.routes = {
            "/": recording(page_requests, page, "text/html; charset=utf-8"),
            "/own.svg": recording(page_requests, SVG, "image/svg+xml"),
            "/hop": recording(page_requests, b"", "text/plain", 302, first.url("/members/hop.svg")),
        }
        with first, page_site:
            cookie_file = self.dir / "cookies.json"
            cookie_file.write_text(json.dumps(cookies_for("127.0.0.1") + cookies_for("127.0.0.2", long=True)))
            env = dict(os.environ, WEBCRATE_COOKIES=str(cookie_file))
            env.pop("WEBCRATE_BROWSER", None)
            if browser:
                env["WEBCRATE_BROWSER"] = CHROMIUM
            out = self.dir / ("browser" if browser else "plain")
            out.mkdir()
            o = run_webcrate("p", page_site.url("/"), str(out), env=env)
            self.assertEqual(o.returncode, 0, o.stderr)
            self.assertTrue((out / "p.mht").exists())
        return first_requests, page_requests

    def check(self, browser):
        first_requests, page_requests = self.capture(browser)
        same_site = {"lax": "lax-127.0.0.2", "strict": "strict-127.0.0.2", "none": "none-127.0.0.2",
                     "unsaid": "unsaid-127.0.0.2", "long": LONGEST}
        # Only SameSite=None (and Secure: over http only to this machine)
        # crosses sites, on a direct request and on a redirect hop alike.
        cross_site = {"none": "none-127.0.0.1"}
        cases = [("the page itself, the reader's navigation", page_requests, "/", same_site),
                 ("a same-site image", page_requests, "/own.svg", same_site),
                 ("a same-site redirect hop", page_requests, "/hop", same_site),
                 ("another site's image", first_requests, "/members/badge.svg", cross_site),
                 ("another site's image through a redirect", first_requests, "/members/hop.svg", cross_site)]
        for what, requests, path, expected in cases:
            with self.subTest(what, browser=browser):
                lines = [headers for p, headers in requests if p == path]
                self.assertTrue(lines, f"{path} was never asked for")
                for headers in lines:
                    cookie_lines = [value for name, value in headers if name.lower() == "cookie"]
                    self.assertEqual(len(cookie_lines), 1, headers)
                    sent = dict(part.split("=", 1) for part in cookie_lines[0].split("; "))
                    self.assertEqual(sent, expected)
                    self.assertTrue(any(name.lower() == "accept" for name, _ in headers), "a header swallowed")

    def test_secure_cookies_reach_localhost_names_over_http(self):
        requests = []
        site = Server(routes={"/": recording(requests, b"<!DOCTYPE html><title>p</title>", "text/html")})
        cookie_file = self.dir / "cookies.txt"
        cookie_file.write_text("app.site.localhost\tFALSE\t/\tTRUE\t0\tsecure\ts1\n"
                               ".site.localhost\tTRUE\t/\tFALSE\t0\tdomain\td1\n"
                               ".localhost\tTRUE\t/\tFALSE\t0\tsuffix\tnever\n")
        modes = [False] + ([True] if os.access(CHROMIUM, os.X_OK) else [])
        with site:
            for browser in modes:
                with self.subTest(browser=browser):
                    requests.clear()
                    env = dict(os.environ, WEBCRATE_COOKIES=str(cookie_file))
                    env.pop("WEBCRATE_BROWSER", None)
                    if browser:
                        env["WEBCRATE_BROWSER"] = CHROMIUM
                    address = f"http://app.site.localhost:{site.port}/"
                    o = run_webcrate("p", address, str(self.dir), env=env)
                    self.assertEqual(o.returncode, 0, o.stderr)
                    cookies = [value for _, headers in requests for name, value in headers if name.lower() == "cookie"]
                    self.assertEqual(cookies, ["secure=s1; domain=d1"])

    def test_plain_mode(self):
        self.check(browser=False)

    @unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "needs chromium")
    def test_browser_mode(self):
        self.check(browser=True)


if __name__ == "__main__":
    unittest.main()
