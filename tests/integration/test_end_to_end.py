"""The real webcrate binary against a real local server: what it writes,
and what it does when it cannot."""

import os
import tempfile
import unittest
from pathlib import Path

from harness import FIXTURES, Server, body_route, free_port, parse_archive, run_webcrate

SITE = FIXTURES / "site"


def no_temporaries(folder):
    return [p.name for p in Path(folder).iterdir() if p.name.startswith(".webcrate-")]


class CaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(SITE).__enter__()
        cls.out = tempfile.TemporaryDirectory()
        cls.result = run_webcrate("My Page", cls.server.url("/index.html"), cls.out.name)
        cls.archive = Path(cls.out.name) / "My Page.mht"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.out.cleanup()

    def test_succeeds_silently(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.result.stdout, "")
        self.assertEqual(self.result.stderr, "")

    def test_top_level_headers(self):
        message, _ = parse_archive(self.archive)
        self.assertEqual(message["Snapshot-Content-Location"], self.server.url("/index.html"))
        self.assertEqual(message["Subject"], "Fixture Site")
        self.assertEqual(message["MIME-Version"], "1.0")
        self.assertIsNotNone(message["Date"])
        self.assertIsNotNone(message["From"])
        self.assertEqual(message.get_content_type(), "multipart/related")
        self.assertEqual(message.get_param("type"), "text/html")

    def test_every_part_is_the_fetched_bytes(self):
        _, parts = parse_archive(self.archive)
        locations = [headers["content-location"] for headers, _ in parts]
        expected = ["/index.html", "/style.css", "/script.js", "/img/logo.png", "/img/blob.bin",
                    "/more/imported.css", "/img/bg.png"]
        self.assertEqual(locations[0], self.server.url("/index.html"), "the page comes first")
        self.assertCountEqual(locations, [self.server.url(p) for p in expected])
        for headers, body in parts:
            path = headers["content-location"][len(self.server.url("")):]
            self.assertEqual(body, (SITE / path.lstrip("/")).read_bytes(), path)

    def test_part_headers(self):
        _, parts = parse_archive(self.archive)
        by_location = {h["content-location"]: h for h, _ in parts}
        page = by_location[self.server.url("/index.html")]
        # The part names the encoding the page was read in, by its canonical name.
        self.assertEqual(page["content-type"], "text/html; charset=UTF-8")
        self.assertEqual(page["content-transfer-encoding"], "quoted-printable")
        self.assertEqual(by_location[self.server.url("/img/logo.png")]["content-transfer-encoding"], "base64")
        blob = by_location[self.server.url("/img/blob.bin")]
        self.assertTrue(blob["content-type"].startswith("text/plain"))
        self.assertEqual(blob["content-transfer-encoding"], "quoted-printable")

    def test_file_is_seven_bit_with_crlf_lines(self):
        raw = self.archive.read_bytes()
        self.assertTrue(all(b < 128 for b in raw))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        self.assertNotIn(b"\r", raw.replace(b"\r\n", b""))
        self.assertTrue(raw.rstrip(b"\r\n").endswith(b"--"), "closing boundary")

    def test_each_resource_fetched_once_with_referer(self):
        paths = [p for p, _ in self.server.requests]
        self.assertEqual(len(paths), len(set(paths)), paths)
        headers = dict(self.server.requests)
        self.assertEqual(headers["/more/imported.css"].get("Referer"), self.server.url("/style.css"))
        self.assertIn("webcrate/", headers["/index.html"].get("User-Agent"))


class FileUrlTest(unittest.TestCase):
    def test_archives_a_local_page(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_webcrate("Local", (SITE / "index.html").as_uri(), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "Local.mht")
            self.assertEqual(len(parts), 7)
            for headers, body in parts:
                path = Path(headers["content-location"][len("file://"):])
                self.assertEqual(body, path.read_bytes())

    def test_web_page_never_pulls_local_files(self):
        page = f'<img src="{(SITE / "img" / "logo.png").as_uri()}"><img src="img/bg.png">'.encode()
        with Server(SITE, {"/leak.html": body_route(page, "text/html")}) as server, tempfile.TemporaryDirectory() as out:
            result = run_webcrate("T", server.url("/leak.html"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "T.mht")
            self.assertEqual([h["content-location"] for h, _ in parts],
                             [server.url("/leak.html"), server.url("/img/bg.png")])


class RootKindsTest(unittest.TestCase):
    def test_root_that_is_not_html_is_the_only_part(self):
        with Server(SITE) as server, tempfile.TemporaryDirectory() as out:
            result = run_webcrate("Image", server.url("/img/logo.png"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "Image.mht")
            self.assertEqual(len(parts), 1)
            headers, body = parts[0]
            self.assertEqual(headers["content-type"], "image/png")
            self.assertEqual(body, (SITE / "img" / "logo.png").read_bytes())

    def test_cookies_set_by_the_page_come_back_on_its_resources(self):
        route = body_route(b'<img src="img/logo.png">', "text/html", Set_Cookie="session=abc123; Path=/")
        with Server(SITE, {"/cookie.html": route}) as server, tempfile.TemporaryDirectory() as out:
            result = run_webcrate("C", server.url("/cookie.html"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            headers = dict(server.requests)
            self.assertNotIn("Cookie", headers["/cookie.html"])
            self.assertEqual(headers["/img/logo.png"].get("Cookie"), "session=abc123")


class ReferencesTest(unittest.TestCase):
    def test_resource_first_met_as_an_image_is_still_read_as_a_stylesheet(self):
        page = b'<img src="style.css"><p>x</p><link rel="stylesheet" href="style.css">'
        with Server(SITE, {"/twice.html": body_route(page, "text/html")}) as server, \
                tempfile.TemporaryDirectory() as out:
            result = run_webcrate("T", server.url("/twice.html"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "T.mht")
            self.assertEqual([h["content-location"] for h, _ in parts],
                             [server.url(p) for p in ["/twice.html", "/style.css", "/more/imported.css",
                                                      "/img/bg.png"]])
            paths = [p for p, _ in server.requests]
            self.assertEqual(paths.count("/style.css"), 1)


    def test_each_fragment_is_a_part_and_parts_are_bounded(self):
        page = "".join(f'<img src="img/logo.png#f{i}">' for i in range(3000)).encode()
        with Server(SITE, {"/frags.html": body_route(page, "text/html")}) as server, \
                tempfile.TemporaryDirectory() as out:
            result = run_webcrate("T", server.url("/frags.html"), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            _, parts = parse_archive(Path(out) / "T.mht")
            locations = [h["content-location"] for h, _ in parts]
            # The page, then one part per distinct reference up to the resource limit.
            self.assertEqual(locations[:3], [server.url("/frags.html"), server.url("/img/logo.png#f0"),
                                             server.url("/img/logo.png#f1")])
            self.assertEqual(len(locations), 2001)
            logo = (SITE / "img" / "logo.png").read_bytes()
            self.assertTrue(all(body == logo for _, body in parts[1:]))
            self.assertEqual([p for p, _ in server.requests].count("/img/logo.png"), 1)


class CommandLineTest(unittest.TestCase):
    def test_no_parameters_shows_usage(self):
        # The program's own text, word for word; each of its carriage returns
        # is shown as a line break on a terminal.
        result = run_webcrate()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout,
                         "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>\n\n"
                         "Saves the specified URL as a .MHT web archive. You can use Internet Explorer "
                         "to open the output file. File will be stored in the <DestinationFolder> folder "
                         "under the name <Title>.MHT\n\n"
                         'Example: Webcrate "Example Domain" "http://example.org/" "c:\\"\n'
                         "Note: Remember to include the http:// prefix in your URL.\n")
        self.assertEqual(result.stderr, "")

    def test_the_file_name_is_joined_as_given(self):
        # Folder, "/", title and ".mht", nothing trimmed or filtered.
        page = (SITE / "index.html").as_uri()
        with tempfile.TemporaryDirectory() as out:
            cases = [
                (out + "/", " spaced ", " spaced .mht"),  # a trailing separator is kept: "//"
                (out, "a.MHT", "a.MHT.mht"),               # the extension is always added, lower case
                (out, "naïve été", "naïve été.mht"),
            ]
            for folder, title, name in cases:
                with self.subTest(title=title):
                    result = run_webcrate(title, page, folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue((Path(out) / name).read_bytes().startswith(b"From: "))
            self.assertEqual(sorted(os.listdir(out)), sorted(name for _, _, name in cases))

    def test_failures(self):
        with tempfile.TemporaryDirectory() as out, Server(SITE) as server:
            cases = [
                # arguments, failure number, words the message must hold
                (["only-title"], 9, ["DestinationFolder", "no parameters"]),
                (["T", "", out], 20, ["empty"]),
                (["T", "example.org/page", out], 20, ["http://"]),
                (["T", "ftp://127.0.0.1/x", out], 21, ["ftp://127.0.0.1/x"]),
                (["T", f"http://127.0.0.1:{free_port()}/", out], 22, ["127.0.0.1"]),
                (["T", server.url("/missing.html"), out], 23, ["404", "/missing.html"]),
                (["T", server.url("/index.html"), os.path.join(out, "no-such-folder")], 30,
                 ["does not exist"]),
                (["T", server.url("/index.html"), str(SITE / "index.html")], 30, ["not a folder"]),
                (["x" * 300, server.url("/index.html"), out], 30, ["shorter title"]),
                (["T", "http://user:hunter2@127.0.0.1:1/", out], 22, ["127.0.0.1"]),
            ]
            for arguments, number, words in cases:
                with self.subTest(arguments=arguments[:2]):
                    result = run_webcrate(*arguments)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, "")
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith(f"webcrate: failure {number}, "), lines[0])
                    for word in words:
                        self.assertIn(word, lines[0])
                    self.assertNotIn("hunter2", lines[0])
            self.assertEqual(os.listdir(out), [], "a failure writes nothing")

    def test_two_parameters_write_to_the_root_folder(self):
        # The folder is the always-empty last parameter, so the path starts at
        # the root; a title with a folder in it keeps the test inside /tmp.
        with tempfile.TemporaryDirectory() as folder, Server(SITE) as server:
            title = folder.lstrip("/") + "/Two"
            result = run_webcrate(title, server.url("/index.html"))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue((Path(folder) / "Two.mht").read_bytes().startswith(b"From: "))

    def test_failure_keeps_an_earlier_archive(self):
        with tempfile.TemporaryDirectory() as out, Server(SITE) as server:
            earlier = Path(out) / "Kept.mht"
            earlier.write_bytes(b"earlier archive")
            for url in [server.url("/missing.html"), f"http://127.0.0.1:{free_port()}/"]:
                result = run_webcrate("Kept", url, out)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(earlier.read_bytes(), b"earlier archive")
                self.assertEqual(no_temporaries(out), [])

    def test_success_replaces_an_earlier_archive_with_usual_permissions(self):
        with tempfile.TemporaryDirectory() as out, Server(SITE) as server:
            target = Path(out) / "Page.mht"
            target.write_bytes(b"old")
            old_umask = os.umask(0o027)
            try:
                result = run_webcrate("Page", server.url("/index.html"), out + "/")
            finally:
                os.umask(old_umask)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(target.read_bytes().startswith(b"From: "))
            self.assertEqual(target.stat().st_mode & 0o777, 0o640)
            self.assertEqual(no_temporaries(out), [])


if __name__ == "__main__":
    unittest.main()
