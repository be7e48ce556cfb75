#!/usr/bin/env python3
"""Serves a folder over HTTP/1.1 keep-alive on 127.0.0.1, sleeping a fixed
time before each response's headers, as a distant server would.

Prints the port it listens on as its first line. With --log FILE, appends
one line per request: "<client port> <status> <path>", so the benchmark can
count requests and connections per run. With --follow-links, symbolic links
inside ROOT are served wherever they point (Debian's documentation links
its scripts into /usr/share/javascript); ".." still cannot leave ROOT.
A request for a path under /never/ is held a minute and then refused, as a
script that never arrives.

usage: delay_server.py ROOT DELAY_MS [--port N] [--log FILE] [--follow-links]
"""
import argparse
import http.server
import mimetypes
import os
import sys
import threading
import time
import urllib.parse

TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
         ".js": "text/javascript; charset=utf-8", ".png": "image/png",
         ".woff2": "font/woff2", ".json": "application/json"}


def make_handler(root, delay, log, follow_links=False):
    lock = threading.Lock()
    cache = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body leave in one write; without this a small tail
        # segment can wait on a delayed ACK and add tens of milliseconds.
        disable_nagle_algorithm = True

        def body_of(self, path):
            # Bodies are read once: the disk must not be what is measured.
            with lock:
                if path in cache:
                    return cache[path]
            # normpath drops ".." without resolving links; realpath resolves them too.
            resolve = os.path.normpath if follow_links else os.path.realpath
            full = resolve(os.path.join(root, path.lstrip("/")))
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                return None
            with open(full, "rb") as f:
                data = f.read()
            with lock:
                cache[path] = data
            return data

        def respond(self, send_body):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path.endswith("/"):
                path += "index.html"
            if path.startswith("/never/"):
                time.sleep(60)
            data = self.body_of(path)
            if delay > 0:
                time.sleep(delay)
            if data is None:
                status, data, ctype = 404, b"not found\n", "text/plain"
            else:
                status = 200
                ext = os.path.splitext(path)[1]
                ctype = TYPES.get(ext) or mimetypes.guess_type(path)[0] or "application/octet-stream"
            head = (f"HTTP/1.1 {status} {'OK' if status == 200 else 'Not Found'}\r\n"
                    f"Content-Type: {ctype}\r\nContent-Length: {len(data)}\r\n"
                    "Cache-Control: max-age=3600\r\n\r\n").encode()
            self.wfile.write(head + data if send_body else head)
            if log:
                with lock:
                    log.write(f"{self.client_address[1]} {status} {self.path}\n")
                    log.flush()

        def do_GET(self):
            self.respond(True)

        def do_HEAD(self):
            self.respond(False)

        def log_message(self, *args):
            pass

    return Handler


class Server(http.server.ThreadingHTTPServer):
    # Room for a burst of parallel connects from several clients at once.
    request_queue_size = 128
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("delay_ms", type=float)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--log")
    ap.add_argument("--follow-links", action="store_true")
    a = ap.parse_args()
    log = open(a.log, "a") if a.log else None
    root = os.path.realpath(a.root)
    srv = Server(("127.0.0.1", a.port), make_handler(root, a.delay_ms / 1000.0, log, a.follow_links))
    print(srv.server_address[1], flush=True)
    try:
        srv.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
