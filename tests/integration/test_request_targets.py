"""The request line asks for exactly the address the archive stores: an
empty query, `;` parameters, percent-escapes and legacy-encoded queries
reach the server byte for byte, on the first request, on a redirect's next
hop and on the retry of a pooled connection the server had closed."""

import tempfile
import unittest
from pathlib import Path

from harness import Server, parse_archive, run_webcrate

GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x00\x00\x00\x00\x00" \
      b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"

# In windows-1252, as the page declares: the query of e.png is %E9.
PAGE = ('<!DOCTYPE html><meta charset="iso-8859-1"><title>t</title>'
        '<img src="/x/?"><img src="/call/pubi/50270/S/1430854052/?">'
        '<img src="/z.svg?#uh"><img src="/a;b=1?"><img src="/p%2Fq?">'
        '<img src="/e.png?q=\u00e9"><img src="/r?">').encode("iso-8859-1")

# One image alone, asked for on the connection that brought the page.
POOLED_PAGE = b'<!DOCTYPE html><meta charset="utf-8"><img src="/k/y/?">'


def answer(handler, body, content_type):
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)
    handler.served = True


def routes():
    def page(h):
        answer(h, PAGE, "text/html; charset=iso-8859-1")

    def pooled_page(h):
        answer(h, POOLED_PAGE, "text/html; charset=utf-8")

    def image(h):
        answer(h, GIF, "image/gif")

    def redirect(h):
        h.send_response(302)
        h.send_header("Location", "/img/f?")
        h.send_header("Content-Length", "0")
        h.end_headers()

    def closes_pooled(h):
        # A keep-alive connection the server has given up on: the next
        # request on it gets no answer, so the client must retry afresh.
        if getattr(h, "served", False):
            h.close_connection = True
            return
        image(h)

    table = {p: image for p in ("/x/", "/call/pubi/50270/S/1430854052/", "/z.svg", "/a;b=1",
                                 "/p%2Fq", "/e.png", "/img/f")}
    table.update({"/page": page, "/pooled": pooled_page, "/r": redirect, "/k/y/": closes_pooled})
    return table


class RequestTargetTest(unittest.TestCase):
    def capture(self, path):
        with Server(routes=routes()) as server, tempfile.TemporaryDirectory() as out:
            result = run_webcrate("t", server.url(path), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "t.mht")
            origin = server.url("")
            locations = [h["content-location"] for h, _ in parts]
            return [p for p, _ in server.requests], [loc[len(origin):] for loc in locations]

    def assert_each_part_asked_as_stored(self, targets, locations):
        for location in locations:
            self.assertIn(location.split("#", 1)[0], targets, f"part {location}; asked {targets}")

    def test_first_requests_and_redirect_hops(self):
        targets, locations = self.capture("/page")
        self.assertCountEqual(targets, ["/page", "/x/?", "/call/pubi/50270/S/1430854052/?", "/z.svg?",
                                        "/a;b=1?", "/p%2Fq?", "/e.png?q=%E9", "/r?", "/img/f?"])
        self.assertIn("/z.svg?#uh", locations)
        self.assert_each_part_asked_as_stored(targets, locations)

    def test_retry_on_a_closed_pooled_connection(self):
        targets, locations = self.capture("/pooled")
        self.assertEqual(targets, ["/pooled", "/k/y/?", "/k/y/?"])
        self.assert_each_part_asked_as_stored(targets, locations)


if __name__ == "__main__":
    unittest.main()
