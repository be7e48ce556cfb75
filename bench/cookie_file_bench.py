#!/usr/bin/env python3
"""Cost of a large cookie file: makes a 50 MB Netscape cookies.txt (cookies
of some 200 bytes for the page's own host, as a site with many preference
cookies would set) and prints the time and peak memory (/usr/bin/time -v)
of a plain-mode capture of a small page on a local server with it, beside
the file's size. Prints the figures and judges nothing.

usage: cookie_file_bench.py --webcrate EXE [--megabytes 50] [--runs 3]
"""
import argparse
import http.server
import os
import re
import statistics
import subprocess
import tempfile
import threading


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!DOCTYPE html><title>page</title><p>hi</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def make_cookie_file(path, size):
    with open(path, "w") as f:
        f.write("# Netscape HTTP Cookie File\n")
        n = 0
        while f.tell() < size:
            f.write(f"127.0.0.1\tFALSE\t/\tFALSE\t0\tpref_{n}\t{'v' * 200}{n}\n")
            n += 1
    return n


def measure(exe, url, cookie_file, work):
    env = dict(os.environ, WEBCRATE_COOKIES=cookie_file)
    env.pop("WEBCRATE_BROWSER", None)
    o = subprocess.run(["/usr/bin/time", "-v", exe, "Page", url, work], capture_output=True, text=True, env=env)
    if o.returncode != 0:
        raise SystemExit(f"cookie bench: webcrate failed: {o.stderr.strip()}")
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", o.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", o.stderr).group(1))
    return seconds, peak_kb / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--webcrate", required=True)
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with tempfile.TemporaryDirectory() as work:
            cookie_file = os.path.join(work, "cookies.txt")
            count = make_cookie_file(cookie_file, args.megabytes << 20)
            url = f"http://127.0.0.1:{server.server_address[1]}/"
            runs = [measure(args.webcrate, url, cookie_file, work) for _ in range(args.runs)]
            print(f"cookie file: {os.path.getsize(cookie_file) / 2**20:.1f} MB, {count} cookies")
            print(f"plain-mode capture: median {statistics.median(r[0] for r in runs):.2f} s, "
                  f"peak RSS {max(r[1] for r in runs):.0f} MB (runs: {args.runs})")
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
