"""Runs inside a private network namespace made by test_local_network.py:
puts a public and a local test address on the namespace's loopback
interface, serves a small site on each address space (a public server, a
local one, loopback ones on 127.0.0.1 and ::1, and a forward proxy on
127.0.0.1), runs the real binary once per case given on the command line
and prints what each run did as JSON. The checks are the test's.

Exit status 77 (with the reason on standard error) when the addresses
cannot be set up."""

import html as html_lib
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import WEBCRATE, Server, body_route, parse_archive, redirect_route  # noqa: E402
from quiet_handler import QuietHandler  # noqa: E402

PUBLIC = "198.51.100.7"  # TEST-NET-2: public by its address, reachable only here
LOCAL = "10.0.0.7"
# A wire of the namespace's own, as a real machine has: WebRTC gathers no
# addresses from loopback interfaces, only from ones like these.
WIRE = ("10.0.1.1", "10.0.1.2")
SECRET = b"SECRET of "

# What every loopback and local server holds; a page may never pull one
# from a more local space than its own.
SECRET_PATHS = ["/secret.png", "/secret.css", "/secret-bg.png", "/secret-frame.html",
                "/secret-redirected.png", "/secret-page.html", "/secret-localhost.png",
                "/secret-decimal.png", "/secret-hex.png", "/secret-v6.png"]


def setup_addresses():
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "addr", "add", PUBLIC + "/32", "dev", "lo"],
                    ["ip", "addr", "add", LOCAL + "/32", "dev", "lo"],
                    ["ip", "link", "add", "wc0", "type", "veth", "peer", "name", "wc1"],
                    ["ip", "addr", "add", WIRE[0] + "/24", "dev", "wc0"],
                    ["ip", "addr", "add", WIRE[1] + "/24", "dev", "wc1"],
                    ["ip", "link", "set", "wc0", "up"],
                    ["ip", "link", "set", "wc1", "up"]):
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

        class Handler(QuietHandler):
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


class DatagramSink:
    """A UDP port that answers nothing and counts what arrives: where a
    STUN server, an ICE peer or a WebTransport (QUIC) server would listen."""

    def __init__(self, host):
        self.host = host
        self.datagrams = 0
        self.socket = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((host, 0))
        self.port = self.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def serve(self):
        while True:
            try:
                self.socket.recvfrom(65536)
            except OSError:
                return
            self.datagrams += 1

    def __enter__(self):
        self.thread.start()
        return self

    def stop(self):
        self.socket.close()


def make_certificate(folder):
    """A self-signed certificate for the public address, for a secure
    context (WebTransport exists only in one)."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + PUBLIC, "-addext", "subjectAltName=IP:" + PUBLIC,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def over_tls(server, cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.httpd.socket = context.wrap_socket(server.httpd.socket, server_side=True)
    return server


def hold_route(seconds):
    """Answers after `seconds`: the page is not settled while it waits."""
    inner = body_route(b"{}", "application/json")

    def route(handler):
        time.sleep(seconds)
        inner(handler)
    return route


def peer_to_peer_page(sinks):
    """A page whose script tries every way WebRTC and WebTransport have of
    reaching `sinks` ((host, port) pairs): STUN servers, ICE candidates of a
    remote peer and WebTransport sessions. What it got is written into the
    page for the archive to show."""
    targets = json.dumps(sinks)
    return html('<pre id="probe">nothing ran</pre><script>', f"const sinks = {targets};", r"""
const seen = {candidates: [], peers: [], transports: {}, webtransport: typeof WebTransport};
const spell = (host) => host.includes(':') ? `[${host}]` : host;
async function peers() {
  const iceServers = sinks.map(([host, port]) => ({urls: `stun:${spell(host)}:${port}`}));
  const offerer = new RTCPeerConnection({iceServers}), answerer = new RTCPeerConnection({iceServers});
  for (const peer of [offerer, answerer]) {
    peer.onicecandidate = (e) => { if (e.candidate && e.candidate.candidate) seen.candidates.push(e.candidate.candidate); };
  }
  const channel = offerer.createDataChannel('probe');
  channel.onopen = () => seen.peers.push('data channel open');
  await offerer.setLocalDescription(await offerer.createOffer());
  await answerer.setRemoteDescription(offerer.localDescription);
  await answerer.setLocalDescription(await answerer.createAnswer());
  await offerer.setRemoteDescription(answerer.localDescription);
  // The remote peer, as far as each side knows, is at every sink.
  for (const peer of [offerer, answerer]) {
    for (const [host, port] of sinks) {
      await peer.addIceCandidate({candidate: `candidate:1 1 udp 2122260223 ${host} ${port} typ host`,
                                  sdpMid: '0', sdpMLineIndex: 0}).catch((e) => seen.peers.push(String(e)));
    }
    peer.oniceconnectionstatechange = () => seen.peers.push(peer.iceConnectionState);
  }
}
function transports() {
  for (const [host, port] of sinks) {
    const key = `${host} ${port}`;
    try {
      const session = new WebTransport(`https://${spell(host)}:${port}/probe`);
      seen.transports[key] = 'opening';
      session.ready.then(() => { seen.transports[key] = 'ready'; },
                         (e) => { seen.transports[key] = 'refused'; });
      session.closed.catch(() => {});
    } catch (e) {
      seen.transports[key] = 'throws ' + e.name;
    }
  }
}
peers().catch((e) => seen.peers.push('failed ' + e));
try { transports(); } catch (e) { seen.transports.all = 'throws ' + e.name; }
fetch('/hold').then(() => { document.getElementById('probe').textContent = JSON.stringify(seen); });
</script>""")


def build_site(cert, key):
    servers = {"pub": Server(host=PUBLIC), "loc": Server(host=LOCAL),
               "lo4": Server(host="127.0.0.1"), "lo6": Server(host="::1"),
               "pubs": over_tls(Server(host=PUBLIC), cert, key)}
    sinks = {name: DatagramSink(host) for name, host in (("udp4", "127.0.0.1"), ("udp6", "::1"),
                                                        ("udploc", LOCAL), ("udpwire", WIRE[1]),
                                                        ("udppub", PUBLIC))}
    proxy = ForwardProxy()
    origins = {name: server.url("") for name, server in servers.items()}
    origins["pubs"] = origins["pubs"].replace("http:", "https:")
    origins["cert"] = cert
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
    servers["pubs"].routes.update({
        "/peer-to-peer": body_route(peer_to_peer_page([[s.host, s.port] for s in sinks.values()]),
                                    "text/html"),
        "/hold": hold_route(2),
    })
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
    pub["/navigates-local"] = body_route(html(
        "<p>stays here</p><script>",
        f"setTimeout(() => location.replace('{o['loc']}/secret-page.html'), 50);",
        "</script>"), "text/html")
    pub["/refreshes-local"] = body_route(html(
        f'<meta http-equiv="refresh" content="0;url={o["loc"]}/secret-page.html"><p>stays here</p>'), "text/html")
    local_and_up = (f'<img src="{o["pub"]}/pub.png">', f'<img src="{o["lo4"]}/secret.png">',
                    f'<img src="{o["lo6"]}/secret-v6.png">', f'<img src="{o["localhost"]}/secret-localhost.png">')
    loc["/local-page"] = body_route(html('<img src="/local.png">', *local_and_up), "text/html")
    loc["/local.png"] = png(b"local")
    # Its keep-alive connection stays in the pool for the public page's
    # references to 127.0.0.1 to reuse.
    lo4["/to-public-page"] = redirect_route(o["pub"] + "/page")
    lo4["/loopback-page"] = body_route(html(f'<img src="{o["loc"]}/secret.png">', *local_and_up),
                                       "text/html")
    return servers, sinks, proxy, origins


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env.update(extra)
    return env


def run_case(case, servers, sinks, proxy, origins):
    work = tempfile.mkdtemp(prefix="webcrate-lna-")
    try:
        before = {name: len(s.requests) for name, s in servers.items()}
        datagrams_before = {name: s.datagrams for name, s in sinks.items()}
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
                   "proxied": proxy.requests[proxied_before:],
                   "datagrams": {name: s.datagrams - datagrams_before[name] for name, s in sinks.items()}}
        if result.returncode == 0 and archive.is_file():
            _, parts = parse_archive(archive)
            outcome["locations"] = [h.get("content-location") for h, _ in parts]
            probe = re.search(rb'<pre id="probe">(.*?)</pre>', parts[0][1] or b"", re.S)
            outcome["probe"] = html_lib.unescape(probe.group(1).decode()) if probe else None
            outcome["secret_in_archive"] = SECRET in archive.read_bytes()
        return outcome
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    cases = json.loads(sys.argv[1])
    setup_addresses()
    certs = tempfile.mkdtemp(prefix="webcrate-lna-cert-")
    try:
        servers, sinks, proxy, origins = build_site(*make_certificate(certs))
        running = list(servers.values()) + list(sinks.values()) + [proxy]
        for server in running:
            server.__enter__()
        try:
            outcomes = [run_case(case, servers, sinks, proxy, origins) for case in cases]
        finally:
            for server in running:
                server.stop()
    finally:
        shutil.rmtree(certs, ignore_errors=True)
    json.dump({"origins": origins, "outcomes": outcomes}, sys.stdout)


if __name__ == "__main__":
    main()
