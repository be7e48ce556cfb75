#!/usr/bin/env python3
"""Batch benchmark: many pages on many hosts archived by webcrate-batch
beside GNU parallel running one webcrate per page. Prints figures and
judges nothing; not run by CTest.

Sites come from gen_sites.py (20 sites of 50 pages sharing their
stylesheets, scripts and fonts), each served by delay_server.py's server
on a loopback address of its own (127.0.0.2 on: distinct hosts; --hosts
ports puts all on 127.0.0.1, one host with many ports). It measures:
  plain mode     `parallel -j 16 webcrate {title} {url} DEST` against
                 `webcrate-batch LIST DEST` at its defaults, over --pages pages:
                 wall time, requests, connections per host, peak memory;
  browser mode   the same with WEBCRATE_BROWSER set, `parallel -j 8`, over
                 --browser-pages pages: wall time and peak memory;
  memory         webcrate-batch over --memory-pages distinct pages (the list
                 repeated with ?n=K): its peak RSS after the first 100 pages
                 and at the end.
Memory is sampled from /proc every 100 ms (50 ms in plain mode): the sum
of the RSS and of the PSS (in browser mode every half second) of every
process of the run but GNU parallel and shells, and webcrate-batch's own
VmHWM (its peak RSS, which the kernel keeps: the last sample holds it).

Needs GNU parallel (Debian package `parallel`, for the benchmark only) and,
for browser mode, Chromium.

usage: batch_bench.py [--webcrate build/webcrate] [--batch build/webcrate-batch]
                      [--pages 1000] [--browser-pages 100] [--memory-pages 10000]
                      [--delay-ms 100] [--skip-parallel] [--skip-browser] [--skip-memory]
                      [--work DIR] [--keep]
Short run: batch_bench.py --pages 100 --browser-pages 16 --memory-pages 400
"""
import argparse
import dataclasses
import itertools
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gen_sites
from batch_sampler import Sampler, count_archives
from batch_servers import SiteServers

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# A browser's processes take tens of milliseconds to read PSS from: RSS is
# read every 100 ms, PSS every half second.
BROWSER_PSS_EVERY = 5


@dataclasses.dataclass
class Run:
    """What one run of a program over a list measured."""
    name: str
    pages: int  # asked for
    saved: int  # archives found afterwards
    status: object  # exit status, None when stopped at --timeout
    wall: float
    requests: int
    bad: int  # answers other than 200
    conns_peak: int
    conns_total: int
    processes: int  # most at once
    zombies: int  # most at once
    rss: int  # KiB, this and the next two
    pss: int
    own_hwm: int
    checkpoints: list
    samples: int
    sample_ms: float
    notes: list


def clean_env(browser=None):
    # A proxy or a browser from the caller's environment would change what is measured.
    drop = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
    env = {k: v for k, v in os.environ.items() if k.lower() not in drop and k != "WEBCRATE_BROWSER"}
    if browser:
        env["WEBCRATE_BROWSER"] = browser
    return env


def select(entries, n):
    """n entries spread over every site: the first pages of each, in list order."""
    by_host = {}
    for e in entries:
        by_host.setdefault(e[2], []).append(e)
    per_site = math.ceil(n / len(by_host))
    picked = [e for group in by_host.values() for e in group[:per_site]]
    return picked[:n]


def interleaved(entries):
    """The same entries taken one host at a time, round robin."""
    by_host = {}
    for e in entries:
        by_host.setdefault(e[2], []).append(e)
    rounds = itertools.zip_longest(*by_host.values())
    return [e for r in rounds for e in r if e is not None]


def ordered(entries, order):
    return interleaved(entries) if order == "interleaved" else entries


def repeated(entries, n):
    """n distinct pages: the entries over and over, each with its own query."""
    out = []
    for k in range(n):
        title, url, host = entries[k % len(entries)]
        out.append((f"{title} n{k}", f"{url}?n={k}", host))
    return out


def write_list(path, entries):
    with open(path, "w") as f:
        f.writelines(f"{title}\t{url}\n" for title, url, _ in entries)
    return path


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_measured(cmd, env, out_prefix, sampler, timeout):
    """Runs cmd in a session of its own while sampler watches it; returns
    (exit status or None when stopped at the timeout, seconds)."""
    with open(out_prefix + ".out", "w") as out, open(out_prefix + ".err", "w") as err:
        started = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    sampler.start(proc.pid)
    try:
        status = proc.wait(timeout)
    except subprocess.TimeoutExpired:
        status = None
    finally:
        stop_group(proc)
        sampler.stop()
    return status, time.perf_counter() - started


def stop_group(proc):
    """Ends what is left of the run: all of it when it overran or the
    benchmark was stopped, a straggler of its group otherwise."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def first_lines(path, n=3):
    with open(path, errors="replace") as f:
        return [ln.rstrip() for ln in f.readlines()[:n]]


def measure(label, name, cmd, entries, dest, env, servers, args, interval, marks=(), pss_every=1):
    """One program over one list: archives in dest, figures in a Run."""
    fresh(dest)
    servers.mark()
    sampler = Sampler(interval, servers.endpoints(), dest if marks else None, marks, pss_every)
    prefix = os.path.join(args.work, label + "-" + re.sub(r"[^A-Za-z0-9]+", "-", name))
    status, wall = run_measured(cmd, env, prefix, sampler, args.timeout)
    traffic = servers.traffic()
    saved = count_archives(dest)
    notes = []
    if status is None:
        notes.append(f"stopped after {args.timeout:g} s (--timeout)")
    elif status != 0 or saved != len(entries):
        notes += first_lines(prefix + ".err")
    return Run(name=name, pages=len(entries), saved=saved, status=status, wall=wall,
               requests=traffic.requests, bad=traffic.bad, conns_peak=sampler.most_connections,
               conns_total=traffic.most_connections, processes=sampler.most_processes,
               zombies=sampler.most_zombies, rss=sampler.peak_rss_kib, pss=sampler.peak_pss_kib,
               own_hwm=sampler.root_hwm_kib, checkpoints=sampler.checkpoints, samples=sampler.samples,
               sample_ms=1000 * sampler.sampling_seconds / max(1, sampler.samples), notes=notes)


def parallel_cmd(webcrate, jobs, listing, dest, joblog):
    # --joblog: each page's exit status and time, for a look with --keep.
    return ["parallel", "--will-cite", "-j", str(jobs), "--colsep", "\t", "--joblog", joblog,
            webcrate, "{1}", "{2}", dest, "::::", listing]


def mib(kib):
    return f"{kib / 1024:7.0f} MiB"


def print_runs(title, runs, network):
    print(f"\n== {title} ==")
    head = f"{'':28} {'wall':>8} {'saved':>11}"
    if network:
        head += f" {'requests':>9} {'req/page':>8} {'conns at once':>13} {'conns total':>11}"
    head += f" {'procs':>5} {'zombie':>6} {'RSS sum':>11} {'PSS sum':>11} {'own HWM':>11}"
    print(head)
    for r in runs:
        row = f"{r.name:28} {r.wall:7.1f}s {r.saved:>5}/{r.pages:<5}"
        if network:
            row += (f" {r.requests:>9} {r.requests / max(1, r.pages):8.1f} {r.conns_peak:>13}"
                    f" {r.conns_total:>11}")
        own = mib(r.own_hwm) if r.name.startswith("webcrate-batch") else f"{'-':>11}"
        row += f" {r.processes:>5} {r.zombies:>6} {mib(r.rss)} {mib(r.pss)} {own}"
        print(row)
        print(f"{'':28} ({r.samples} samples, {r.sample_ms:.0f} ms each)")
        status = "stopped" if r.status is None else f"exit {r.status}"
        if r.bad or r.notes or r.status:
            print(f"{'':28} {status}; {r.bad} answers other than 200")
            for note in r.notes:
                print(f"{'':28} | {note}")


def print_ratios(base, other, network):
    if not (base and other and other.wall):
        return
    line = f"{base.name} over {other.name}: wall {base.wall / other.wall:.2f}x"
    if network and other.requests:
        line += f"; requests {base.requests} / {other.requests} = {base.requests / other.requests:.2f}"
    if other.rss:
        line += f"; peak RSS sum {base.rss / other.rss:.2f}x, PSS sum {base.pss / max(1, other.pss):.2f}x"
    print(line)


def explain(network):
    if network:
        print("conns at once: the most ESTABLISHED connections one site's server held at one sample "
              "(/proc/net/tcp), opened ones that never carried a request included;\n"
              "conns total: the most distinct client ports one site logged a request from in the run.")
    print("procs: the most processes of the run at one sample, GNU parallel and shells left out; zombie: "
          "the most of them ended and not yet waited for;\n"
          "RSS sum / PSS sum: the peak over samples of their sum (PSS counts memory they share once);\n"
          "own HWM: webcrate-batch's own peak RSS (VmHWM, its last sample).")


def bench_plain(args, servers, entries, have_batch):
    picked = ordered(select(entries, args.pages), args.order)
    listing = write_list(os.path.join(args.work, "plain.txt"), picked)
    dest = os.path.join(args.work, "out")
    env = clean_env()
    runs = []
    if not args.skip_parallel:
        cmd = parallel_cmd(args.webcrate, 16, listing, dest, os.path.join(args.work, "plain.joblog"))
        runs.append(measure("plain", "parallel -j 16 webcrate", cmd, picked, dest, env, servers, args, 0.05))
    if have_batch:
        runs.append(measure("plain", "webcrate-batch", [args.batch, listing, dest], picked, dest, env,
                            servers, args, 0.05))
    print_runs(f"Plain mode: {len(picked)} pages on {servers.count} hosts, {args.delay_ms:g} ms before "
               f"each answer, list {args.order}", runs, True)
    explain(True)
    if len(runs) == 2:
        print_ratios(runs[0], runs[1], True)


def bench_browser(args, servers, entries, have_batch):
    if not os.access(args.chromium, os.X_OK):
        print(f"\n== Browser mode: skipped, {args.chromium} is not an executable (--chromium) ==")
        return
    picked = ordered(select(entries, args.browser_pages), args.order)
    listing = write_list(os.path.join(args.work, "browser.txt"), picked)
    dest = os.path.join(args.work, "out")
    env = clean_env(args.chromium)
    runs = []
    if not args.skip_parallel:
        cmd = parallel_cmd(args.webcrate, 8, listing, dest, os.path.join(args.work, "browser.joblog"))
        runs.append(measure("browser", "parallel -j 8 webcrate", cmd, picked, dest, env, servers, args, 0.1,
                            pss_every=BROWSER_PSS_EVERY))
    if have_batch:
        runs.append(measure("browser", "webcrate-batch", [args.batch, listing, dest], picked, dest, env,
                            servers, args, 0.1, pss_every=BROWSER_PSS_EVERY))
        # As many pages at once as parallel runs: its default takes fewer.
        runs.append(measure("browser", "webcrate-batch --jobs 8", [args.batch, "--jobs", "8", listing, dest],
                            picked, dest, env, servers, args, 0.1, pss_every=BROWSER_PSS_EVERY))
    print_runs(f"Browser mode: {len(picked)} pages, list {args.order}, WEBCRATE_BROWSER={args.chromium}",
               runs, False)
    explain(False)
    if len(runs) == 3:
        print_ratios(runs[0], runs[1], False)
        print_ratios(runs[0], runs[2], False)


def bench_memory(args, servers, entries):
    base = ordered(select(entries, args.pages), args.order)
    pages = repeated(base, args.memory_pages)
    listing = write_list(os.path.join(args.work, "memory.txt"), pages)
    dest = os.path.join(args.work, "out")
    n = len(pages)
    marks = sorted({m for m in (100, n // 10, n // 4, n // 2, 3 * n // 4) if 0 < m < n})
    run = measure("memory", "webcrate-batch", [args.batch, listing, dest], pages, dest, clean_env(),
                  servers, args, 0.1, marks)
    print(f"\n== Memory: webcrate-batch over {len(pages)} distinct pages (the {len(base)} of plain mode, "
          f"each again with ?n=K) ==")
    print(f"{'pages done':>10} {'seconds':>8} {'VmHWM':>11} {'VmRSS':>11}")
    for c in run.checkpoints:
        print(f"{c.done:>10} {c.seconds:8.1f} {mib(c.hwm_kib):>11} {mib(c.rss_kib):>11}")
    print(f"{'end':>10} {run.wall:8.1f} {mib(run.own_hwm):>11} {'':>11}   "
          f"({run.saved} saved, {run.requests} requests, exit {run.status})")
    for note in run.notes:
        print(f"{'':10} | {note}")
    first = next((c for c in run.checkpoints if c.done >= min(100, len(pages))), None)
    if first and first.hwm_kib:
        print(f"peak at the end / peak after the first {first.done} pages: {run.own_hwm / first.hwm_kib:.2f}")


def load_entries(listing, servers):
    """(title, url, host) of every line of gen_sites' list, hosts put in."""
    out = []
    with open(listing) as f:
        for line in f:
            title, url = line.rstrip("\n").split("\t")
            host = url.split("/")[2]
            out.append((title, url.replace(host, servers.address_of(host)), host))
    return out


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--webcrate", default=os.path.join(REPO, "build", "webcrate"))
    ap.add_argument("--batch", default=os.path.join(REPO, "build", "webcrate-batch"))
    ap.add_argument("--chromium", default="/usr/bin/chromium")
    ap.add_argument("--pages", type=int, default=1000)
    ap.add_argument("--browser-pages", type=int, default=100)
    ap.add_argument("--memory-pages", type=int, default=10000)
    ap.add_argument("--sites", type=int, default=20)
    ap.add_argument("--hosts", choices=("addresses", "ports"), default="addresses",
                    help="each site on a loopback address of its own, 127.0.0.2 and on (default), or all "
                         "on 127.0.0.1, told apart by port: one host to whatever limits pages per host")
    ap.add_argument("--order", choices=("grouped", "interleaved"), default="grouped",
                    help="list order: each site's pages together, as in a bookmarks folder (default), "
                         "or one site after another, page by page")
    ap.add_argument("--delay-ms", type=float, default=100)
    ap.add_argument("--timeout", type=float, default=3600, help="seconds one run may take")
    ap.add_argument("--skip-parallel", action="store_true", help="webcrate-batch only")
    ap.add_argument("--skip-browser", action="store_true")
    ap.add_argument("--skip-memory", action="store_true")
    ap.add_argument("--work", help="work folder (default: a new one in /tmp, removed at the end)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    a = ap.parse_args()
    if min(a.pages, a.browser_pages, a.memory_pages, a.sites) < 1:
        ap.error("--pages, --browser-pages, --memory-pages and --sites must be at least 1")
    a.webcrate, a.batch = os.path.abspath(a.webcrate), os.path.abspath(a.batch)
    return a


def check_tools(args):
    if not args.skip_parallel:
        if not shutil.which("parallel"):
            sys.exit("batch_bench: GNU parallel not found: apt-get install parallel (or --skip-parallel)")
        if not os.access(args.webcrate, os.X_OK):
            sys.exit(f"batch_bench: {args.webcrate} is not an executable: build it "
                     "(scripts/build.sh build) or give --webcrate PATH")
    have_batch = os.access(args.batch, os.X_OK)
    if not have_batch:
        print(f"batch_bench: {args.batch} is not an executable: its rows are left out "
              "(build it, or give --batch PATH)")
    return have_batch


def main():
    args = parse_args()
    have_batch = check_tools(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    made_work = args.work is None
    args.work = args.work or tempfile.mkdtemp(prefix="webcrate-batch-bench.")
    os.makedirs(args.work, exist_ok=True)
    servers = None
    try:
        site_pages = math.ceil(max(args.pages, args.browser_pages) / args.sites)
        listing, total = gen_sites.build(os.path.join(args.work, "sites"), args.sites, site_pages)
        print(f"{args.sites} sites x {site_pages} pages ({total / (1 << 20):.0f} MiB), "
              f"{args.delay_ms:g} ms before each answer; work folder {args.work}")
        servers = SiteServers(os.path.join(args.work, "sites"), args.sites, args.delay_ms,
                              os.path.join(args.work, "logs"), args.hosts == "addresses")
        entries = load_entries(listing, servers)
        bench_plain(args, servers, entries, have_batch)
        if not args.skip_browser:
            bench_browser(args, servers, entries, have_batch)
        if not args.skip_memory and have_batch:
            bench_memory(args, servers, entries)
    finally:
        if servers:
            servers.stop()
        if made_work and not args.keep:
            shutil.rmtree(args.work, ignore_errors=True)
        elif args.keep:
            print(f"work folder kept: {args.work}")


if __name__ == "__main__":
    main()
