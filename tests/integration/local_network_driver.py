"""Runs inside a private network namespace made by test_local_network.py:
puts a public and a local test address on the namespace's loopback
interface, serves a small site on each address space (a public server, a
local one, loopback ones on 127.0.0.1 and ::1, and a forward proxy on
127.0.0.1), runs the real binary once per case given on the command line
and prints what each run did as JSON. The checks are the test's.

Exit status 77 (with the reason on standard error) when the addresses
cannot be set up."""

import http.client
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route, parse_archive, redirect_route  # noqa: E402

PUBLIC = "198.51.100.7"  # TEST-NET-2: public by its address, reachable only here
LOCAL = "10.0.0.7"
SECRET = b"SECRET of "

# What every loopback and local server holds; a page may never pull one
# from a more local space than its own.
SECRET_PATHS = ["/secret.png", "/secret.css", "/secret-bg.png", "/secret-frame.html",
                "/secret-redirected.png", "/secret-page.html", "/secret-localhost.png",
                "/secret-decimal.png", "/secret-hex.png", "/secret-v6.png"]


def setup_addresses():
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "addr", "add", PUBLIC + "/32", "dev", "lo"],
                    ["ip", "addr", "add", LOCAL + "/32", "dev", "lo"]):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print(f"cannot set up the namespace's addresses: {' '.join(command)}: "
                  f"{result.stderr.strip()}", file=sys.stderr)
            sys.exit(77)


def html(*body):
    return ("<!DOCTYPE html><html><head><title>t</title></head><body>"
            + "".join(body) + "</body></html>").encode()


def png(label):
    return body_route(b"\x89PNG\r\n\x1a\n" + label, "image/png")


class ForwardProxy:
    """A plain HTTP forward proxy: relays each absolute-URI request as it is
    and remembers the URLs it was asked for."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append(self.path)
                target = urlsplit(self.path)
                upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=10)
                try:
                    upstream.request("GET", target.path or "/")
                    answer = upstream.getresponse()
                    body = answer.read()
                    self.send_response(answer.status)
                    for name in ("Content-Type", "Location"):
                        if answer.getheader(name):
                            self.send_header(name, answer.getheader(name))
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    self.send_error(502)
                finally:
                    upstream.close()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def __enter__(self):
        self.thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def build_site():
    servers = {"pub": Server(host=PUBLIC), "loc": Server(host=LOCAL),
               "lo4": Server(host="127.0.0.1"), "lo6": Server(host="::1")}
    proxy = ForwardProxy()
    origins = {name: server.url("") for name, server in servers.items()}
    origins["localhost"] = f"http://localhost:{servers['lo4'].port}"
    origins["decimal"] = f"http://2130706433:{servers['lo4'].port}"
    origins["hex"] = f"http://0x7f.0.0.1:{servers['lo4'].port}"
    origins["proxy"] = proxy.origin()
    o = origins
    for name, server in servers.items():
        for path in SECRET_PATHS:
            server.routes[path] = png(SECRET + f"{name} {path}".encode())
        server.routes["/secret-frame.html"] = body_route(html("<p>", SECRET.decode(), name, "</p>"),
                                                         "text/html")
        server.routes["/secret-page.html"] = server.routes["/secret-frame.html"]
        server.routes["/secret.css"] = body_route(b".s{color:red}/* " + SECRET + name.encode() + b" */",
                                                  "text/css")
    pub, loc, lo4 = servers["pub"].routes, servers["loc"].routes, servers["lo4"].routes
    pub.update({
        "/page": body_route(html(
            '<link rel="stylesheet" href="/style.css">',
            '<img src="/pub.png">',
            f'<img src="{o["lo4"]}/secret.png">',
            f'<img src="{o["lo6"]}/secret-v6.png">',
            f'<img src="{o["loc"]}/secret.png">',
            f'<img src="{o["localhost"]}/secret-localhost.png">',
            f'<img src="{o["decimal"]}/secret-decimal.png">',
            f'<img src="{o["hex"]}/secret-hex.png">',
            '<img src="/to-loopback">',
            '<img src="/to-public">',
            f'<iframe src="{o["lo4"]}/secret-frame.html"></iframe>'), "text/html"),
        "/style.css": body_route(
            f'@import url("{o["lo4"]}/secret.css");\n'
            f'body{{background:url("{o["lo4"]}/secret-bg.png")}}\n'
            '.p{background:url(/pub-bg.png)}\n'.encode(), "text/css"),
        "/pub.png": png(b"public"),
        "/pub2.png": png(b"public, redirected"),
        "/pub-bg.png": png(b"public background"),
        "/to-loopback": redirect_route(o["lo4"] + "/secret-redirected.png"),
        "/to-public": redirect_route("/pub2.png"),
        "/root-to-loopback": redirect_route(o["lo4"] + "/secret-page.html"),
        "/root-to-local": redirect_route(o["loc"] + "/secret-page.html"),
        "/root-to-v6-loopback": redirect_route(o["lo6"] + "/secret-page.html"),
        "/root-to-public": redirect_route("/page"),
        # Loaded in a browser: its scripts reach for the local network every
        # way they can, and only the public image may arrive.
        "/scripted-page": body_route(html(
            "<script>",
            f"const secrets = ['{o['lo4']}/secret.png', '{o['lo6']}/secret-v6.png', '{o['loc']}/secret.png',",
            f"  '{o['localhost']}/secret-localhost.png', '{o['decimal']}/secret-decimal.png'];",
            "for (const secret of secrets) {",
            "  fetch(secret).catch(() => {});",
            "  fetch(secret, {mode: 'no-cors'}).catch(() => {});",
            "  const x = new XMLHttpRequest(); x.open('GET', secret); x.send();",
            "  document.body.append(Object.assign(new Image(), {src: secret}));",
            "}",
            f"for (const socket of ['{o['lo4']}/socket', '{o['lo6']}/socket', '{o['loc']}/socket']) {{",
            "  try { new WebSocket(socket.replace('http', 'ws')); } catch {}",
            "}",
            "document.body.append(Object.assign(new Image(), {src: '/pub.png'}));",
            "</script>"), "text/html"),
    })
    local_and_up = (f'<img src="{o["pub"]}/pub.png">', f'<img src="{o["lo4"]}/secret.png">',
                    f'<img src="{o["lo6"]}/secret-v6.png">', f'<img src="{o["localhost"]}/secret-localhost.png">')
    loc["/local-page"] = body_route(html('<img src="/local.png">', *local_and_up), "text/html")
    loc["/local.png"] = png(b"local")
    # Its keep-alive connection stays in the pool for the public page's
    # references to 127.0.0.1 to reuse.
    lo4["/to-public-page"] = redirect_route(o["pub"] + "/page")
    lo4["/loopback-page"] = body_route(html(f'<img src="{o["loc"]}/secret.png">', *local_and_up),
                                       "text/html")
    return servers, proxy, origins


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env.update(extra)
    return env


def run_case(case, servers, proxy, origins):
    work = tempfile.mkdtemp(prefix="webcrate-lna-")
    try:
        before = {name: len(s.requests) for name, s in servers.items()}
        proxied_before = len(proxy.requests)
        url = case["url"].format(**origins)
        env = clean_env({k: v.format(**origins) for k, v in case.get("env", {}).items()})
        result = subprocess.run([WEBCRATE, "t", url, work], capture_output=True, text=True,
                                timeout=60, env=env)
        archive = Path(work) / "t.mht"
        outcome = {"name": case["name"], "returncode": result.returncode, "stderr": result.stderr,
                   "files": sorted(os.listdir(work)), "locations": [], "secret_in_archive": False,
                   "requests": {name: [p for p, _ in s.requests[before[name]:]]
                                for name, s in servers.items()},
                   "proxied": proxy.requests[proxied_before:]}
        if result.returncode == 0 and archive.is_file():
            _, parts = parse_archive(archive)
            outcome["locations"] = [h.get("content-location") for h, _ in parts]
            outcome["secret_in_archive"] = SECRET in archive.read_bytes()
        return outcome
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    cases = json.loads(sys.argv[1])
    setup_addresses()
    servers, proxy, origins = build_site()
    for server in list(servers.values()) + [proxy]:
        server.__enter__()
    try:
        outcomes = [run_case(case, servers, proxy, origins) for case in cases]
    finally:
        for server in list(servers.values()) + [proxy]:
            server.stop()
    json.dump({"origins": origins, "outcomes": outcomes}, sys.stdout)


if __name__ == "__main__":
    main()
