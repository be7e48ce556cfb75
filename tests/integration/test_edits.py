"""The few exact edits an archived copy needs, each checked as a splice of
exactly those bytes: everything else in the body stays as fetched."""

import gzip
import tempfile
import unittest
from pathlib import Path

from harness import FIXTURES, Server, body_route, parse_archive, redirect_route, run_webcrate

EDITS = FIXTURES / "edits"


def declared(page):
    """A UTF-8 `page` without a <meta charset> as the archive holds it: an
    opened archive reads its page by what the page declares, so it gains one."""
    return page.replace(b"<head>", b'<head><meta charset="UTF-8">', 1)


class EditsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        routes = {
            "/edits/redirect.css": redirect_route("/edits/moved/style.css"),
            "/edits/go/frame": redirect_route("/edits/frame.html"),
            "/edits/gzip.css": body_route(gzip.compress(b"p { color: blue }\n"), "text/css",
                                          Content_Encoding="gzip"),
        }
        cls.server = Server(FIXTURES, routes).__enter__()
        cls.out = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.out.cleanup()

    def capture(self, page_path, page_body=None):
        """Archives a page (a fixture file, or `page_body` served at
        `page_path`) and returns {location: body}."""
        if page_body is not None:
            self.server.routes[page_path] = body_route(page_body, "text/html")
        result = run_webcrate("T", self.server.url(page_path), self.out.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, parts = parse_archive(Path(self.out.name) / "T.mht")
        return {headers["content-location"]: body for headers, body in parts}

    def test_integrity_attributes_removed_from_links_and_scripts_only(self):
        original = (EDITS / "integrity.html").read_bytes()
        parts = self.capture("/edits/integrity.html")
        expected = declared(original.replace(b' integrity="sha384-AAAA"', b"").replace(b" INTEGRITY='sha256-BBBB'", b""))
        self.assertEqual(parts[self.server.url("/edits/integrity.html")], expected)
        self.assertIn(self.server.url("/edits/a.css"), parts)

    def test_content_security_policy_meta_removed(self):
        original = (EDITS / "csp.html").read_bytes()
        parts = self.capture("/edits/csp.html")
        meta = b"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">"
        self.assertEqual(parts[self.server.url("/edits/csp.html")], original.replace(meta, b""))

    def test_relative_base_made_absolute(self):
        original = (EDITS / "base.html").read_bytes()
        parts = self.capture("/edits/base.html")
        absolute = f'<base href="{self.server.url("/edits/sub/")}">'.encode()
        self.assertEqual(parts[self.server.url("/edits/base.html")],
                         declared(original.replace(b'<base href="sub/">', absolute)))
        self.assertIn(self.server.url("/edits/sub/b.css"), parts)

    def test_redirected_stylesheet_references_made_absolute(self):
        parts = self.capture("/edits/page-redirect-css.html",
                             b'<link rel="stylesheet" href="redirect.css"><p>x</p>')
        moved = self.server.url("/edits/moved/")
        expected = (f'@import "{moved}deeper.css";\nbody {{ background: url("{moved}bg.png") }}\n'
                    f'h1 {{ background: url("{self.server.url("/abs.png")}") }}\n').encode()
        # Stored under the address it was referenced by.
        self.assertEqual(parts[self.server.url("/edits/redirect.css")], expected)

    def test_redirected_frame_gets_a_base(self):
        parts = self.capture("/edits/page-redirect-frame.html", b'<iframe src="go/frame"></iframe>')
        original = (EDITS / "frame.html").read_bytes()
        base = f'<base href="{self.server.url("/edits/frame.html")}">'.encode()
        self.assertEqual(parts[self.server.url("/edits/go/frame")],
                         original.replace(b"<head>", b"<head>" + base, 1))

    def test_external_svg_use_inlined_without_id_clashes(self):
        parts = self.capture("/edits/sprite.html")
        page = parts[self.server.url("/edits/sprite.html")]
        original = (EDITS / "sprite.html").read_bytes()
        # The page already has an id starting with the usual prefix, so a longer one is chosen.
        p = b"xwebcrate-sprite-1-"
        self.assertIn(b'<use href="#' + p + b'a"/>', page)
        self.assertIn(b'<use xlink:href="#' + p + b'b">', page)
        # The sprite's content goes into definitions of the first <svg>, which take no space.
        start = page.index(b'<svg width="10" height="10">') + len(b'<svg width="10" height="10">')
        self.assertEqual(page[start:start + 6], b"<defs>")
        inlined = page[start:page.index(b'<use href="#' + p + b'a"/></svg>')]
        self.assertTrue(inlined.endswith(b"</defs>"))
        for needle in [b'id="' + p + b'g"', b'id="' + p + b'a"', b'fill="url(#' + p + b'g)"',
                       b'<use href="#' + p + b'a"/>']:
            self.assertIn(needle, inlined)
        # Apart from the two references and the added sprite, the page is unchanged.
        restored = page.replace(inlined, b"").replace(b"#" + p + b"a", b"icons.svg#a").replace(b"#" + p + b"b", b"icons.svg#b")
        self.assertEqual(restored, declared(original))
        self.assertIn(self.server.url("/edits/icons.svg#a"), parts)
        self.assertIn(self.server.url("/edits/icons.svg#b"), parts)

    def test_encoded_bodies_stored_decoded(self):
        parts = self.capture("/edits/page-gzip.html", b'<link rel="stylesheet" href="gzip.css">')
        self.assertEqual(parts[self.server.url("/edits/gzip.css")], b"p { color: blue }\n")


if __name__ == "__main__":
    unittest.main()
