"""Shared pieces of the integration tests: a real HTTP server on 127.0.0.1
serving a fixture folder (with optional extra routes), and a way to run the
real webcrate binary and read back the archive it wrote."""

import email
import email.policy
import http.server
import os
import socket
import subprocess
import threading
from pathlib import Path
from quiet_handler import QuietHandler

WEBCRATE = os.environ.get("WEBCRATE", "webcrate")
FIXTURES = Path(os.environ.get("WEBCRATE_FIXTURES", Path(__file__).resolve().parent.parent / "fixtures"))

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css",
    ".js": "text/javascript",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
    ".ttf": "font/ttf",
    ".jpg": "image/jpeg",
    ".gif": "image/gif",
    # A careless server's label for a binary file.
    ".bin": "text/plain",
}


class Server:
    """Serves `root` over HTTP/1.1 with keep-alive. `routes` maps a path to a
    function(handler) that writes the whole response itself."""

    def __init__(self, root=None, routes=None, host="127.0.0.1"):
        self.root = Path(root) if root else None
        self.routes = routes or {}
        self.requests = []  # (path, headers) of every request, in order
        outer = self

        class Handler(QuietHandler):
            def do_GET(self):
                self.remember(outer.requests)
                path = self.path.split("?", 1)[0]
                route = outer.routes.get(path)
                try:
                    if route:
                        route(self)
                    else:
                        self.serve_file(path)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def serve_file(self, path):
                from urllib.parse import unquote
                target = (outer.root / unquote(path).lstrip("/")) if outer.root else None
                if target and target.is_dir():
                    target = target / "index.html"
                if not target or not target.is_file() or outer.root.resolve() not in target.resolve().parents:
                    self.send_error(404)
                    return
                body = target.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", CONTENT_TYPES.get(target.suffix, "application/octet-stream"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        family = socket.AF_INET6 if ":" in host else socket.AF_INET

        class ThreadingServer(http.server.ThreadingHTTPServer):
            address_family = family
            daemon_threads = True

        self.httpd = ThreadingServer((host, 0), Handler)
        self.port = self.httpd.server_address[1]
        self.host = host
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def url(self, path="/"):
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"http://{host}:{self.port}{path}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def body_route(body, content_type, **headers):
    """A route answering 200 with `body`; header names use _ for -."""
    def route(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", content_type)
        for name, value in headers.items():
            handler.send_header(name.replace("_", "-"), value)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return route


def redirect_route(to, status=302):
    def route(handler):
        handler.send_response(status)
        handler.send_header("Location", to)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
    return route


def run_webcrate(*args, timeout=300, env=None):
    """Runs the real binary; returns the CompletedProcess (text mode)."""
    return subprocess.run([WEBCRATE, *args], capture_output=True, text=True, timeout=timeout, env=env)


def parse_archive(path):
    """Parses an archive with Python's own MIME parser: (message, parts),
    parts as a list of (headers dict, decoded body bytes)."""
    raw = Path(path).read_bytes()
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    parts = []
    for part in message.get_payload():
        headers = {k.lower(): v for k, v in part.items()}
        parts.append((headers, part.get_payload(decode=True)))
    return message, parts


def free_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
