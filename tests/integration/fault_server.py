"""A misbehaving web server for the hardening tests: every route answers with
one kind of fault a real server or network can produce (a reset, a lying
Content-Length, broken chunking, a stall, an endless body, redirect
loops and redirects to schemes we never follow, error statuses, a gzip bomb,
pages built to exhaust limits, garbage bytes, malformed and huge attribute
values, credentials) so the tests can check that webcrate fails cleanly or
leaves the bad resource out.

Routes are addressed by their first path segment; the rest of the path is
the route's argument (`/status/404`, `/imp/3.css`, `/fdeep/2`)."""

import functools
import html
import http.server
import socket
import ssl
import struct
import threading
import zlib
from urllib.parse import parse_qs, urlsplit
from quiet_handler import QuietHandler

# Enough decoded bytes to exceed the 256 MB per-resource limit.
BOMB_DECODED_MB = 300
# Long enough to outlast the 30 s stall timeout, short enough to end a run.
STALL_SECONDS = 45
PASSWORD = "s3cr3tPW"
USER = "alice"


@functools.lru_cache(maxsize=None)
def tiny_png():
    """A valid 1x1 PNG, so an image is really an image."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"\x00\x00\x00\x00\x00")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


@functools.lru_cache(maxsize=None)
def gzip_bomb():
    """A gzip stream of BOMB_DECODED_MB megabytes of zeros, compressed a
    megabyte at a time so the inflated size never sits in memory here."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: gzip framing
    zeros = bytes(1 << 20)
    out = [compressor.compress(zeros) for _ in range(BOMB_DECODED_MB)]
    out.append(compressor.flush())
    return b"".join(out)


def garbage_html():
    """HTML with NUL bytes and every kind of invalid UTF-8: stray
    continuation bytes, overlong forms, encoded surrogates, truncated
    sequences, bytes that never occur in UTF-8."""
    return (b'<!DOCTYPE html><html><head><meta charset="utf-8">'
            b"<title>t\x00\xff\xfe\xc0\xaf\xed\xa0\x80</title>"
            b'<link rel="stylesheet" href="/garbage.css"></head>'
            b"<body>\x00\x80\xbf<img src=\"/ok.png\" alt=\"\xf8\x88\x80\x80\x80\x00\">"
            b"<p \x00=\"\xc3\">\xe2\x82</p><p>\xf4\x90\x80\x80</p></body></html>")


def garbage_css():
    return (b'\xef\xbb\xbf@charset "utf-8";\n.a{content:"\x00\xff\xfe"}\n'
            b".b\x00{background:url(/ok.png?from=css)}\n"
            b".c{x:\xc3\x28 \xed\xa0\x80 \xe2\x82}\n/* \x00\xff */\n")


def malformed_html(origin):
    """References that must not parse, or parse into nothing fetchable,
    beside one good image."""
    long_url = origin + "/" + "a" * 100_000
    refs = ["http://[", "http://a b/", ":::", "http://999.999.999.999/", "http://%zz/",
            "http://[::1", "//", "http:", "\x00", "http://127.0.0.1:99999/", long_url,
            "file:///etc/passwd"]
    body = ['<!DOCTYPE html><html><head><title>malformed</title>']
    body.append('<link rel="stylesheet" href="file:///etc/passwd">')
    body.append('</head><body><img src="/ok.png">')
    for ref in refs:
        body.append(f'<img src="{html.escape(ref)}">')
    body.append('<iframe src="file:///etc/passwd"></iframe>')
    body.append("</body></html>")
    return "".join(body).encode()


@functools.lru_cache(maxsize=None)
def huge_attributes_html():
    """Attribute values of 7 MB each: a title, an alt, a URL, and a style
    whose one url() comes after the padding; 28 MB in all, within the part
    of a document that is scanned for references."""
    seven = 7 << 20
    return b"".join([
        b"<!DOCTYPE html><html><head><title>huge</title></head><body>",
        b'<div title="', b"A" * seven, b'"></div>',
        b'<img src="/ok.png" alt="', b"B" * seven, b'">',
        b'<img src="/ok.png?', b"c" * seven, b'">',
        b"<p style=\"--pad:'", b"d" * seven, b"'; background:url('/ok.png?style')\"></p>",
        b"</body></html>",
    ])


class FaultServer:
    """An HTTP/1.1 server on 127.0.0.1 (or `host`), port 0, one thread per
    connection. With `tls` = (certfile, keyfile) it speaks HTTPS."""

    def __init__(self, host="127.0.0.1", tls=None):
        self.host = host
        self.requests = []  # (path, headers as a dict) of every request, in order
        self.stopping = threading.Event()
        self.scheme = "https" if tls else "http"
        outer = self

        class Handler(QuietHandler):
            def do_GET(self):
                self.remember(outer.requests)
                path = urlsplit(self.path).path
                segments = path.strip("/").split("/", 1)
                name = segments[0].replace("-", "_").replace(".", "_") or "index"
                arg = segments[1] if len(segments) > 1 else ""
                route = getattr(outer, "route_" + name, None)
                try:
                    if route is None:
                        outer.send(self, 404, b"not here", "text/plain")
                    else:
                        route(self, arg)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, TimeoutError):
                    self.close_connection = True

        family = socket.AF_INET6 if ":" in host else socket.AF_INET

        class ThreadingServer(http.server.ThreadingHTTPServer):
            address_family = family
            daemon_threads = True
            request_queue_size = 128

            def handle_error(self, request, client_address):
                pass  # a client hanging up mid-fault is the point, not news

        self.httpd = ThreadingServer((host, 0), Handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            # Handshake in the connection's thread, so a refusing client
            # never blocks the accepting loop.
            self.httpd.socket = context.wrap_socket(
                self.httpd.socket, server_side=True, do_handshake_on_connect=False)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    # -- addresses ---------------------------------------------------------

    def origin(self, host=None, userinfo=""):
        host = host or self.host
        if ":" in host:
            host = f"[{host}]"
        return f"{self.scheme}://{userinfo}{host}:{self.port}"

    def url(self, path="/"):
        return self.origin() + path

    def paths_requested(self):
        return [path for path, _ in self.requests]

    # -- lifetime ----------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    # -- helpers -----------------------------------------------------------

    @staticmethod
    def send(handler, status, body, content_type="text/html; charset=utf-8", headers=()):
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            handler.send_header(name, value)
        handler.end_headers()
        handler.wfile.write(body)

    @staticmethod
    def raw(handler, data):
        """Writes bytes straight to the socket, bypassing any framing."""
        handler.close_connection = True
        handler.wfile.write(data)
        handler.wfile.flush()

    def redirect(self, handler, location, status=302):
        self.send(handler, status, b"", headers=[("Location", location)])

    # -- ordinary resources ------------------------------------------------

    def route_ok_png(self, h, arg):
        self.send(h, 200, tiny_png(), "image/png")

    def route_img(self, h, arg):
        self.send(h, 200, tiny_png(), "image/png")

    def route_ok_css(self, h, arg):
        self.send(h, 200, b"body { color: navy }\n", "text/css")

    def route_page(self, h, arg):
        """A small page: one good image and one reference `sub` used `as`
        an img, css, frame or script."""
        query = parse_qs(urlsplit(h.path).query)
        sub = html.escape(query.get("sub", ["/ok.css"])[0])
        use = query.get("as", ["img"])[0]
        element = {
            "img": f'<img src="{sub}">',
            "css": f'<link rel="stylesheet" href="{sub}">',
            "frame": f'<iframe src="{sub}"></iframe>',
            "script": f'<script src="{sub}"></script>',
        }[use]
        body = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>small page</title>'
                f'</head><body><img src="/ok.png">{element}</body></html>')
        self.send(h, 200, body.encode())

    def route_status(self, h, arg):
        code = int(arg or 404)
        self.send(h, code, f"<html><body>status {code}</body></html>".encode())

    # -- broken transfers --------------------------------------------------

    def route_reset(self, h, arg):
        """Promises 100000 bytes, sends 5000, then resets the connection."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                 + b"<p>" + b"r" * 4997)
        # Linger 0: close sends RST instead of FIN.
        h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        h.connection.close()

    def route_short(self, h, arg):
        """Content-Length larger than the body, then a clean close."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10000\r\n\r\n"
                 + b"<p>" + b"s" * 997)
        h.connection.shutdown(socket.SHUT_RDWR)

    def route_badchunk(self, h, arg):
        """A chunk size that is not hex, after one good chunk."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"5\r\n<p>ok\r\nZZ-not-hex\r\nhello\r\n0\r\n\r\n")
        h.connection.shutdown(socket.SHUT_RDWR)

    def route_badchunk_len(self, h, arg):
        """A chunk that says 0x10 bytes and carries 3 before the terminator."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                 b"10\r\nabc\r\n0\r\n\r\n")
        h.connection.shutdown(socket.SHUT_RDWR)

    def route_stall(self, h, arg):
        """Headers and a few bytes, then silence longer than the stall timeout."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<p>stall")
        self.stopping.wait(STALL_SECONDS)

    def route_endless(self, h, arg):
        """A chunked body that never ends, sent as fast as it is read."""
        self.raw(h, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n")
        block = b"<p>" + b"e" * ((1 << 20) - 3)
        chunk = b"%x\r\n" % len(block) + block + b"\r\n"
        while not self.stopping.is_set():
            h.wfile.write(chunk)

    def route_bomb(self, h, arg):
        """A few hundred KB that inflate to more than the per-resource limit."""
        self.send(h, 200, gzip_bomb(), "text/html", headers=[("Content-Encoding", "gzip")])

    # -- redirects ---------------------------------------------------------

    def route_loop(self, h, arg):
        """/loop/a -> /loop/b -> /loop/a -> ..."""
        self.redirect(h, "/loop/b" if arg != "b" else "/loop/a")

    def route_to_file(self, h, arg):
        self.redirect(h, "file:///etc/passwd")

    def route_to_ftp(self, h, arg):
        self.redirect(h, f"ftp://127.0.0.1:{self.port}/")

    def route_to_gopher(self, h, arg):
        self.redirect(h, f"gopher://127.0.0.1:{self.port}/1")

    def route_to_data(self, h, arg):
        self.redirect(h, "data:text/html,<p>from a redirect</p>")

    # -- limits --------------------------------------------------------------

    def route_many(self, h, arg):
        """A page with 100000 distinct image references."""
        count = int(arg or 100_000)
        body = ["<!DOCTYPE html><html><head><title>many</title></head><body>"]
        body.extend(f'<img src="/img/{i}.png">' for i in range(count))
        body.append("</body></html>")
        self.send(h, 200, "\n".join(body).encode())

    def route_imp(self, h, arg):
        """/imp/N.css imports /imp/N+1.css, 50 deep."""
        n = int(arg.split(".")[0])
        css = f".level{n} {{ color: red }}\n"
        if n + 1 < 50:
            css = f'@import "/imp/{n + 1}.css";\n' + css
        self.send(h, 200, css.encode(), "text/css")

    def route_cycle_a_css(self, h, arg):
        self.send(h, 200, b'@import url(/cycle-b.css);\n.a { color: red }\n', "text/css")

    def route_cycle_b_css(self, h, arg):
        self.send(h, 200, b'@import "/cycle-a.css";\n.b { background: url(/ok.png) }\n', "text/css")

    def route_frame_a(self, h, arg):
        self.send(h, 200, b'<!DOCTYPE html><title>a</title><iframe src="/frame-b"></iframe>')

    def route_frame_b(self, h, arg):
        self.send(h, 200, b'<!DOCTYPE html><title>b</title><iframe src="/frame-a"></iframe>'
                  b'<img src="/ok.png">')

    def route_fdeep(self, h, arg):
        """/fdeep/N frames /fdeep/N+1, without end."""
        n = int(arg or 0)
        self.send(h, 200, f'<!DOCTYPE html><title>{n}</title><iframe src="/fdeep/{n + 1}"></iframe>'.encode())

    # -- hostile content ----------------------------------------------------

    def route_garbage(self, h, arg):
        self.send(h, 200, garbage_html(), "text/html; charset=utf-8")

    def route_garbage_css(self, h, arg):
        self.send(h, 200, garbage_css(), "text/css")

    def route_malformed(self, h, arg):
        self.send(h, 200, malformed_html(self.origin()))

    def route_huge(self, h, arg):
        self.send(h, 200, huge_attributes_html())

    # -- credentials ----------------------------------------------------------

    def route_cred_start(self, h, arg):
        """Reached with user:password on 127.0.0.1; sends the client to the
        same port under the name localhost, which is another host to it."""
        self.redirect(h, self.origin("localhost") + "/cred-landing")

    def route_cred_landing(self, h, arg):
        body = ('<!DOCTYPE html><html><head><title>landing</title></head><body>'
                '<img src="/ok.png">'
                f'<img src="{self.origin("127.0.0.1")}/img/back.png">'
                '</body></html>')
        self.send(h, 200, body.encode())

