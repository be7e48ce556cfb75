#!/usr/bin/env python3
"""Speed benchmark for webcrate: capture time over HTTP/1.1 against the
floor six connections per host set, and over HTTPS with HTTP/2 against
the longest chain of requests times the delay, each beside wget -p; then
the cost of encoding a 200 MiB page against base64 writing the same bytes
durably, and the peak memory against the archive size; and a page that
scripts build, captured through WEBCRATE_BROWSER, against Chromium's own
snapshot of it (browser_bench.py). Prints the figures
beside their bounds and judges nothing; run through bench/run.sh, which
cleans up.

usage: bench.py --webcrate EXE --work DIR [--runs N] [--delays 0,20,100]
               [--skip-network] [--skip-encoding] [--skip-browser]
"""
import argparse
import email
import json
import math
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CONNS_PER_HOST = 6  # what webcrate opens per host over HTTP/1.1

procs = []


def note_pid(work, proc):
    procs.append(proc)
    with open(os.path.join(work, "pids"), "a") as f:
        f.write(f"{proc.pid}\n")


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def clean_env(**extra):
    # A proxy from the caller's environment would put a stranger in the path.
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
           and k not in ("CURL_CA_BUNDLE", "SSL_CERT_FILE")}
    env.update(extra)
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, what):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"bench: {what} exited at start (status {proc.returncode})")
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"bench: {what} does not listen on port {port}")


def start_backend(work, site, delay, log):
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_server.py"),
                             site, str(delay), "--log", log],
                            stdout=subprocess.PIPE, text=True)
    note_pid(work, proc)
    port = int(proc.stdout.readline())
    wait_port(port, proc, "delay server")
    return proc, port


NGINX_CONF = """\
daemon off;
worker_processes 4;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
events {{ worker_connections 4096; }}
http {{
  log_format bench '$connection $server_protocol $status $request_uri "$http_user_agent"';
  access_log {d}/access.log bench;
  client_body_temp_path {d}/tmp/body;
  proxy_temp_path {d}/tmp/proxy;
  fastcgi_temp_path {d}/tmp/fastcgi;
  uwsgi_temp_path {d}/tmp/uwsgi;
  scgi_temp_path {d}/tmp/scgi;
  upstream backend {{ server 127.0.0.1:{backend}; keepalive 64; }}
  server {{
    listen 127.0.0.1:{port} ssl http2;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;
    location / {{
      proxy_pass http://backend;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host $host;
      # Whole bodies fit in memory: no temp files, and the workers need no
      # writable folder.
      proxy_buffers 64 16k;
      proxy_max_temp_file_size 0;
    }}
  }}
}}
"""


def start_nginx(work, backend_port, cert, key):
    d = os.path.join(work, "nginx")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "tmp"))
    port = free_port()
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(d=d, backend=backend_port, port=port, cert=cert, key=key))
    proc = subprocess.Popen(["nginx", "-p", d + "/", "-c", conf, "-e", os.path.join(d, "error.log")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    note_pid(work, proc)
    wait_port(port, proc, "nginx")
    return proc, port, os.path.join(d, "access.log")


def make_cert(work):
    d = os.path.join(work, "tls")
    os.makedirs(d)
    cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class LogTail:
    """The lines a server logged since the last call."""

    def __init__(self, path):
        self.path = path
        self.pos = os.path.getsize(path) if os.path.exists(path) else 0

    def take(self):
        # Servers log after the response is sent: give the last line a moment.
        time.sleep(0.05)
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            f.seek(self.pos)
            data = f.read()
            self.pos = f.tell()
        return data.splitlines()


def summarize_log(lines, nginx):
    """(requests, connections, non-200 count, paths, protocols)."""
    conns, paths, protos, bad = set(), [], set(), 0
    for ln in lines:
        parts = ln.split()
        if nginx:
            conns.add(parts[0])
            protos.add(parts[1])
            status, path = parts[2], parts[3]
        else:
            conns.add(parts[0])
            status, path = parts[1], parts[2]
        bad += status != "200"
        paths.append(urllib.parse.urlsplit(path).path)
    return len(lines), len(conns), bad, paths, protos


def run_webcrate(exe, url, outdir, env):
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    t = time.perf_counter()
    r = subprocess.run([exe, "Bench", url, outdir], env=env, capture_output=True, text=True)
    secs = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"bench: webcrate failed on {url} (status {r.returncode}): {r.stderr.strip()}")
    return secs, os.path.join(outdir, "Bench.mht")


def run_wget(url, outdir, extra, accept=(0, 8)):
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    t = time.perf_counter()
    # robots=off spares wget a robots.txt round trip the page does not need.
    r = subprocess.run(["wget", "-p", "-H", "-nd", "-q", "-e", "robots=off", "-P", outdir] + extra + [url],
                       env=clean_env(), capture_output=True, text=True)
    secs = time.perf_counter() - t
    if r.returncode not in accept:  # 8: some 404; still a timing
        sys.exit(f"bench: wget failed on {url} (status {r.returncode}): {r.stderr.strip()}")
    return secs


def archived_paths(mht):
    with open(mht, "rb") as f:
        msg = email.message_from_binary_file(f)
    out = []
    for part in msg.walk():
        loc = part.get("Content-Location")
        if loc:
            p = urllib.parse.urlsplit(loc.strip()).path.lstrip("/")
            out.append(p or "index.html")
    return out


def manifest_paths(manifest):
    return [r["path"] for r in manifest["resources"]]


def fmt_s(x):
    return f"{x:7.3f} s"


def conn_bound(manifest, delay):
    """Least time to fetch the site over CONNS_PER_HOST sequential
    connections: everything at depth >= d starts after d-1 round trips and
    then shares the connections."""
    depths = [r["depth"] for r in manifest["resources"]]
    best = 0
    for d in range(1, max(depths) + 1):
        n = sum(1 for x in depths if x >= d)
        best = max(best, (d - 1) + math.ceil(n / CONNS_PER_HOST))
    return best * delay


def bench_network(args, manifest, site, cert, key):
    depth = manifest["max_depth"]
    want = manifest_paths(manifest)
    results = {"h1": [], "h2": []}
    notes = {"h1": [], "h2": []}
    for delay in args.delays:
        blog = os.path.join(args.work, f"backend-{delay}.log")
        bproc, bport = start_backend(args.work, site, delay, blog)
        nproc, nport, nlog = start_nginx(args.work, bport, cert, key)
        for proto in ("h1", "h2"):
            if proto == "h1":
                url, env, wextra, tail = f"http://127.0.0.1:{bport}/", clean_env(), [], LogTail(blog)
            else:
                url = f"https://127.0.0.1:{nport}/"
                env = clean_env(CURL_CA_BUNDLE=cert)
                wextra = [f"--ca-certificate={cert}"]
                tail = LogTail(nlog)
            out = os.path.join(args.work, "out")
            run_webcrate(args.webcrate, url, out, env)  # warm-up: caches, first connects
            tail.take()
            times, logs = [], []
            for _ in range(args.runs):
                secs, mht = run_webcrate(args.webcrate, url, out, env)
                times.append(secs)
                logs.append(summarize_log(tail.take(), proto == "h2"))
            got = archived_paths(mht)
            missing = [p for p in want if p not in got]
            extra = sorted(set(got) - set(want))
            wruns = 1 if delay >= 100 else 3
            wtimes = []
            for _ in range(wruns):
                wtimes.append(run_wget(url, os.path.join(args.work, "wget"), wextra))
                wlog = summarize_log(tail.take(), proto == "h2")
            wpaths = set(p.lstrip("/") or "index.html" for p in wlog[3])
            wmissing = [p for p in want if p not in wpaths]
            reqs = sorted(set((l[0], l[1], l[2]) for l in logs))
            protos = sorted(set().union(*(l[4] for l in logs))) if proto == "h2" else ["HTTP/1.1"]
            results[proto].append({
                "delay": delay, "times": times, "wc": statistics.median(times),
                "wget": statistics.median(wtimes), "wget_runs": wruns,
                "missing": missing, "extra": extra, "archived": len(got),
                "wget_missing": wmissing, "wget_fetched": len(wpaths),
                "reqs": reqs, "protos": protos, "wget_protos": sorted(wlog[4]) if proto == "h2" else ["HTTP/1.1"],
            })
        stop(nproc)
        stop(bproc)

    for proto, title in (("h1", "HTTP/1.1, Python delay server on 127.0.0.1, keep-alive"),
                         ("h2", "HTTPS + HTTP/2 (ALPN), nginx TLS proxy in front of the same delay server")):
        rows = results[proto]
        t0 = next((r["wc"] for r in rows if r["delay"] == 0), 0.0)
        bound_name = "6-conn floor" if proto == "h1" else "depth limit"
        print(f"\n== {title} ==")
        hdr = (f"{'delay':>6} | {'webcrate':>9} | {bound_name:>12} | {'wc/bound':>8} | "
               f"{'wget -p':>9} | {'wget/wc':>7}")
        print(hdr)
        print("-" * len(hdr))
        for r in rows:
            d = r["delay"] / 1000.0
            rounds = conn_bound(manifest, 1) if proto == "h1" else depth
            r["rounds"] = rounds
            r["bound"] = rounds * d + t0
            r["ratio"] = r["wc"] / r["bound"] if r["bound"] else float("nan")
            r["speedup"] = r["wget"] / r["wc"]
            # At 0 ms the bound is webcrate's own time, so there is nothing to compare.
            bound = f"{fmt_s(r['bound']):>12} | {r['ratio']:8.2f}" if r["delay"] else f"{'(base)':>12} | {'':>8}"
            print(f"{r['delay']:>3} ms | {fmt_s(r['wc'])} | {bound} | {fmt_s(r['wget'])} | {r['speedup']:6.1f}x")
        print(f"webcrate: median of {args.runs} runs after one warm-up; (base) = webcrate's time at 0 ms "
              f"({t0 * 1000:.1f} ms), the transfer time every bound adds.")
        if proto == "h1":
            print(f"6-conn floor: the fewest delays in sequence over {CONNS_PER_HOST} HTTP/1.1 connections to one "
                  f"host, as browsers open them ({conn_bound(manifest, 1)}: for each depth d, d-1 round trips, then "
                  "every resource at depth >= d shared over the connections, one round trip each) x delay + (base).")
        else:
            print(f"depth limit: {depth} x delay + (base); depth {depth} = requests on the longest chain, root page "
                  "included (index.html -> css/main.css -> css/base.css -> img/reset-bg.png). Each request on that "
                  "chain waits for the one before it, so no client can finish sooner.")
        print("wget -p -H -nd -q -e robots=off: median of 3 runs at 0 and 20 ms, 1 run at 100 ms; "
              "wget fetches one resource at a time over one connection.")
        for r in rows:
            times = ", ".join(f"{t * 1000:.0f}" for t in r["times"])
            reqs = "; ".join(f"{n} requests on {c} connection(s), {b} not 200" for n, c, b in r["reqs"])
            print(f"  {r['delay']:>3} ms: webcrate runs [{times}] ms; {reqs}; protocol {', '.join(r['protos'])}")
            miss = ", ".join(r["missing"]) or "none"
            print(f"          archive: {r['archived']} parts, {len(want) - len(r['missing'])}/{len(want)} "
                  f"manifest resources; missing: {miss}" + (f"; not in manifest: {', '.join(r['extra'])}" if r["extra"] else ""))
            wmiss = ", ".join(r["wget_missing"]) or "none"
            print(f"          wget fetched {r['wget_fetched']} paths ({', '.join(r['wget_protos'])}), "
                  f"{len(want) - len(r['wget_missing'])}/{len(want)} manifest resources; missing: {wmiss}")
    return results


def bench_encoding(args):
    d = os.path.join(args.work, "enc")
    os.makedirs(d)
    n, size = 20, 10 << 20
    names = [f"img{i:02d}.png" for i in range(n)]
    with open(os.path.join(d, "all.bin"), "wb") as cat:
        for name in names:
            data = os.urandom(size)
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
            cat.write(data)
    page = os.path.join(d, "page.html")
    with open(page, "w") as f:
        f.write("<!DOCTYPE html><html><head><title>Big</title></head><body>\n")
        f.write("".join(f"<img src=\"{x}\">\n" for x in names))
        f.write("</body></html>\n")
    url = "file://" + urllib.parse.quote(page)
    out = os.path.join(args.work, "enc-out")
    wtimes, rss = [], []
    tfile = os.path.join(args.work, "time.txt")
    for _ in range(args.enc_runs):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        t = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-v", "-o", tfile, args.webcrate, "Big", url, out],
                           env=clean_env(), capture_output=True, text=True)
        wtimes.append(time.perf_counter() - t)
        if r.returncode != 0:
            sys.exit(f"bench: webcrate failed on {url} (status {r.returncode}): {r.stderr.strip()}")
        with open(tfile) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        rss.append(int(m.group(1)) * 1024)
    archive = os.path.getsize(os.path.join(out, "Big.mht"))
    got = archived_paths(os.path.join(out, "Big.mht"))
    missing = [x for x in names if not any(g.endswith("/" + x) for g in got)]
    btimes = []
    for _ in range(args.enc_runs):
        t = time.perf_counter()
        subprocess.run(["base64", os.path.join(d, "all.bin")], stdout=subprocess.DEVNULL, check=True)
        btimes.append(time.perf_counter() - t)
    # base64 never writes its output; webcrate writes it and fsyncs it. The
    # same bytes written and synced into the same folder show what that costs.
    stimes = []
    for _ in range(args.enc_runs):
        dest = os.path.join(out, "all.b64")
        t = time.perf_counter()
        with open(dest, "wb") as f:
            subprocess.run(["base64", os.path.join(d, "all.bin")], stdout=f, check=True)
        subprocess.run(["sync", "-d", dest], check=True)
        stimes.append(time.perf_counter() - t)
        os.remove(dest)
    wc, b64, peak = statistics.median(wtimes), statistics.median(btimes), max(rss)
    b64s = statistics.median(stimes)
    print(f"\n== Encoding: file:// page with {n} x {size >> 20} MiB random-byte .png images "
          f"({n * size / (1 << 20):.0f} MiB) ==")
    print(f"webcrate wall   {fmt_s(wc)}   (median of {args.enc_runs}: "
          f"{', '.join(f'{t:.3f}' for t in wtimes)})")
    print(f"base64 wall     {fmt_s(b64)}   (median of {args.enc_runs}, `base64 all.bin > /dev/null`, same bytes)")
    print(f"base64 + fsync  {fmt_s(b64s)}   (median of {args.enc_runs}, `base64 all.bin > all.b64` beside the "
          "archive, then `sync -d all.b64`: the same bytes written durably, as webcrate writes its archive)")
    print(f"webcrate / (base64 + fsync)   {wc / b64s:.2f}")
    print(f"peak RSS        {peak / (1 << 20):8.1f} MiB  (max of {args.enc_runs}, /usr/bin/time -v)")
    print(f"archive size    {archive / (1 << 20):8.1f} MiB")
    print(f"peak RSS / archive  {peak / archive:.2f}")
    print(f"archive holds {n - len(missing)}/{n} images" + (f"; missing: {', '.join(missing)}" if missing else ""))
    return {"wc": wc, "b64": b64, "b64_sync": b64s, "peak": peak, "archive": archive,
            "missing": missing}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--webcrate", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--enc-runs", type=int, default=5)
    ap.add_argument("--delays", default="0,20,100")
    ap.add_argument("--skip-encoding", action="store_true")
    ap.add_argument("--skip-network", action="store_true")
    ap.add_argument("--skip-browser", action="store_true")
    args = ap.parse_args()
    args.delays = [int(x) for x in args.delays.split(",")]
    if 0 not in args.delays:
        args.delays.insert(0, 0)  # the limit needs the 0 ms transfer time
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    site = os.path.join(args.work, "site")
    try:
        sys.path.insert(0, HERE)
        import gen_site
        manifest = gen_site.build(site)
        cert, key = make_cert(args.work)
        curl = subprocess.run(["pkg-config", "--modversion", "libcurl"], capture_output=True, text=True).stdout.strip()
        wget_v = subprocess.run(["wget", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
        nginx_v = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip()
        print(f"webcrate: {args.webcrate} (libcurl {curl or '?'}); {wget_v}; {nginx_v}; {os.cpu_count()} cores")
        print(f"site: {len(manifest['resources'])} resources, {manifest['total_bytes'] / 1024:.0f} KiB, "
              f"depth {manifest['max_depth']} "
              + "(" + ", ".join(f"{sum(1 for r in manifest['resources'] if r['depth'] == d)} at depth {d}"
                                for d in range(1, manifest["max_depth"] + 1)) + ")")
        net = {"h1": [], "h2": []} if args.skip_network else bench_network(args, manifest, site, cert, key)
        enc = None if args.skip_encoding else bench_encoding(args)
        import browser_bench
        browser = None if args.skip_browser else browser_bench.bench_browser(
            args, args.work, run_webcrate, lambda work, site, delay, log: start_backend(work, site, delay, log),
            clean_env, fmt_s)
    finally:
        for p in procs:
            stop(p)

    summarize(net, enc, browser)
    # An archive that lacks a resource is a fault, not a slow run.
    missing = [f"{proto} {r['delay']} ms: {', '.join(r['missing'])}"
               for proto, rows in net.items() for r in rows if r["missing"]]
    if enc and enc["missing"]:
        missing.append("encoding: " + ", ".join(enc["missing"]))
    if missing:
        sys.exit("bench: an archive lacks resources the site holds: " + "; ".join(missing))


def summarize(net, enc, browser=None):
    """One table: each figure beside the bound it is measured against."""
    rows = []
    for proto, name, bound in (("h1", "HTTP/1.1", "6-connection floor: {n} delays + base"),
                               ("h2", "HTTPS + HTTP/2", "depth limit: {n} delays + base")):
        for r in net[proto]:
            if r["delay"]:
                rows.append((f"{name}, {r['delay']} ms delay", fmt_s(r["wc"]), fmt_s(r["bound"]),
                             f"{r['ratio']:.2f}", bound.format(n=r["rounds"]),
                             f"wget -p {r['wget']:.3f} s ({r['speedup']:.1f}x webcrate)"))
    if enc:
        mib = 1 << 20
        rows.append(("encoding, 200 MiB of images", fmt_s(enc["wc"]), fmt_s(enc["b64_sync"]),
                     f"{enc['wc'] / enc['b64_sync']:.2f}", "base64 into a file + fsync",
                     f"base64 alone {enc['b64']:.3f} s"))
        rows.append(("peak memory, same run", f"{enc['peak'] / mib:.0f} MiB", f"{enc['archive'] / mib:.0f} MiB",
                     f"{enc['peak'] / enc['archive']:.2f}", "the archive's size (held once)", ""))
    if browser:
        rows.append(("page built by scripts, in a browser", fmt_s(browser["wc"]), fmt_s(browser["snap"]),
                     f"{browser['wc'] / browser['snap']:.2f}", "Chromium's captureSnapshot, same settle rules",
                     f"browser start-up {100 * browser['up'] / browser['wc']:.0f}% of webcrate's time"))
    if not rows:
        return
    head = ("figure", "webcrate", "bound", "ratio", "the bound", "for comparison")
    widths = [max(len(str(row[i])) for row in rows + [head]) for i in range(len(head))]
    line = lambda row: " | ".join(str(c).ljust(w) if i in (0, 4, 5) else str(c).rjust(w)
                                  for i, (c, w) in enumerate(zip(row, widths))).rstrip()
    print("\n== Summary: each figure beside the bound it is measured against ==")
    print(line(head))
    print("-" * len(line(head)))
    for row in rows:
        print(line(row))
    print("ratio = webcrate / bound; lower is better. A time bound is the least the job can take: the delays "
          "that cannot be avoided (with 6 connections per host over HTTP/1.1, as browsers open them; along the "
          "longest chain of requests over HTTP/2) plus base, webcrate's own time at 0 ms delay; or base64 "
          "writing the same bytes durably. Near 1.00 means webcrate runs at the bound; "
          "a little under 1.00 is expected, as part of base overlaps the waiting. Memory is set against the "
          "archive, which webcrate holds once while writing it.")

if __name__ == "__main__":
    main()
