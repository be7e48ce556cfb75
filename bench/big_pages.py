#!/usr/bin/env python3
"""Big pages: webcrate on three large pages of Debian's documentation (node's
api/all.html, rust's avx512f.rs.html source listing, python's contents.html),
each served with its folder over HTTP from 127.0.0.1 at a fixed delay per
response, beside the build it replaces (built from a commit in the same
run), the HTML scanner alone on the same bytes, base64 + write + fsync of the
archive, Chromium's own snapshot net of its start-up, and wget -p. Prints the
figures beside the targets they are read against and judges nothing: it
exits non-zero only when an archive lacks the page itself.

The pages come from the packages nodejs-doc, rust-doc and python3.11-doc,
which bench/setup-big-pages.sh downloads and unpacks into a cache folder
(run here when a page is missing); node's page is taken from the system
when the nodejs package ships it.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import bench  # noqa: E402  (the network benchmark's server and log helpers)
import cdp_snapshot  # noqa: E402

# key, title, Debian package, folder served, the page's path inside it. The
# folder is looked for in the system first (the nodejs package of
# nodesource ships node's documentation too), then in the cache that
# bench/setup-big-pages.sh unpacks the packages into.
PAGES = [
    ("node", "node api/all.html", "nodejs-doc", "usr/share/doc/nodejs", "api/all.html"),
    ("rust", "rust avx512f.rs.html", "rust-doc", "usr/share/doc/rust-doc/html",
     "src/core/up/up/stdarch/crates/core_arch/src/x86/avx512f.rs.html"),
    ("python", "python contents.html", "python3.11-doc", "usr/share/doc/python3.11/html", "contents.html"),
]
TRIVIAL = "<!DOCTYPE html><html><head><title>t</title></head><body><p>t</p></body></html>\n"
NODE_DEPTH = 3  # page -> stylesheet -> its images: requests in a row on node's longest chain
MIB = 1 << 20


def say(*a):
    print(*a, flush=True)


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"big_pages: `{' '.join(cmd)}` failed (status {r.returncode}):\n{(r.stdout + r.stderr).strip()[-3000:]}")
    return r.stdout


def configure_and_build(src, build, targets):
    """A Release build of targets in build; keeps an existing folder's generator."""
    cmd = ["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DWEBCRATE_TESTS=OFF"]
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")) and shutil.which("ninja"):
        cmd += ["-G", "Ninja"]
    run(cmd)
    for t in targets:
        run(["cmake", "--build", build, "--target", t, "--parallel", str(os.cpu_count())])


def has_target(build, target):
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        return False
    r = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True, text=True)
    return re.search(rf"(^|[\s.]){re.escape(target)}(:|\s|$)", r.stdout, re.M) is not None


def build_baseline(commit, build):
    """webcrate built (Release) from commit's tree, exported with git archive
    beside the build folder under test, so that no worktree is added to the
    repository. Kept by commit for the next run; returns the binary."""
    base = os.path.join(build, "baseline-" + commit[:12])
    exe = os.path.join(base, "webcrate")
    if os.access(exe, os.X_OK):
        return exe
    src = os.path.join(base, "src")
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(src)
    archive = subprocess.Popen(["git", "-C", REPO, "archive", "--format=tar", commit], stdout=subprocess.PIPE)
    run(["tar", "-x", "-C", src], stdin=archive.stdout)
    archive.stdout.close()
    if archive.wait() != 0:
        sys.exit(f"big_pages: `git archive {commit}` failed (status {archive.returncode})")
    configure_and_build(src, os.path.join(base, "build"), ["webcrate"])
    shutil.copy2(os.path.join(base, "build", "webcrate"), exe + ".part")
    os.replace(exe + ".part", exe)  # a build cut short leaves no binary behind
    shutil.rmtree(src, ignore_errors=True)
    return exe


def start_server(work, root, delay, log):
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_server.py"), root, str(delay),
                             "--log", log, "--follow-links"], stdout=subprocess.PIPE, text=True)
    bench.note_pid(work, proc)
    port = int(proc.stdout.readline())
    bench.wait_port(port, proc, "delay server")
    return proc, port


def run_webcrate(exe, url, outdir, tfile):
    """(seconds, peak RSS in bytes, archive path)."""
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    t = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", tfile, exe, "Bench", url, outdir],
                       env=bench.clean_env(), capture_output=True, text=True)
    secs = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"big_pages: {exe} failed on {url} (status {r.returncode}): {r.stderr.strip()}")
    with open(tfile) as f:
        rss = int(f.read().split()[-1]) * 1024
    return secs, rss, os.path.join(outdir, "Bench.mht")


def b64_sync(archive, dest):
    """base64 of the archive's bytes written beside it and synced: what
    writing an archive of that size durably costs."""
    t = time.perf_counter()
    with open(dest, "wb") as f:
        subprocess.run(["base64", archive], stdout=f, check=True)
    subprocess.run(["sync", "-d", dest], check=True)
    secs = time.perf_counter() - t
    os.remove(dest)
    return secs


def scan_rate(scan_bench, page_file, runs):
    """The median MB/s that scan_bench prints ("MB/s <number>")."""
    r = subprocess.run([scan_bench, page_file, str(runs)], capture_output=True, text=True)
    m = re.search(r"^MB/s\s+([0-9.eE+-]+)\s*$", r.stdout, re.M)
    if r.returncode != 0 or not m:
        sys.exit(f"big_pages: {scan_bench} {page_file} printed no `MB/s <number>` line "
                 f"(status {r.returncode}): {(r.stdout + r.stderr).strip()[-500:]}")
    return float(m.group(1))


def chromium_snapshot(exe, url, out, work):
    profile = tempfile.mkdtemp(prefix="cdp-", dir=work)
    try:
        return cdp_snapshot.snapshot(exe, url, out, profile,
                                     on_start=lambda p: bench.note_pid(work, p))
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def has_page(mht, url):
    want = url.split("#")[0]
    with open(mht, "rb") as f:
        head = f.read(1 << 16).decode("latin-1")
    # The page is the archive's first part; its address may be folded over lines.
    m = re.search(r"^Content-Location:[ \t]*((?:[^\r\n]|\r?\n[ \t])*)", head, re.M | re.I)
    return bool(m) and re.sub(r"\r?\n[ \t]+", "", m.group(1)).strip() == want


def med(xs):
    return statistics.median(xs) if xs else None


def fmt_s(x):
    return "n/a" if x is None else f"{x:.3f} s"


def fmt_x(x):
    return "n/a" if x is None else f"{x:.2f}x"


def measure_page(args, page, delay, tools):
    key, title, _, root, path = page
    log = os.path.join(args.bwork, f"{key}-{delay}.log")
    proc, port = start_server(args.work, root, delay, log)
    url = f"http://127.0.0.1:{port}/{path}"
    out = os.path.join(args.bwork, "out")
    tfile = os.path.join(args.bwork, "time.txt")
    r = {"key": key, "title": title, "delay": delay, "url": url}
    try:
        tail = bench.LogTail(log)
        for exe in (args.webcrate, tools["baseline"]):  # warm-up: page cache, first connects
            run_webcrate(exe, url, out, tfile)
        tail.take()
        wc, base, wc_rss, base_rss, reqs = [], [], [], [], []
        for _ in range(args.runs):
            # Interleaved, so that both see the same machine.
            s, rss, mht = run_webcrate(args.webcrate, url, out, tfile)
            wc.append(s)
            wc_rss.append(rss)
            reqs.append(len(tail.take()))
            size = os.path.getsize(mht)
            r["wc_ok"] = has_page(mht, url)
            r["wc_parts"] = len(bench.archived_paths(mht))
            s, rss, bmht = run_webcrate(tools["baseline"], url, os.path.join(args.bwork, "out-base"), tfile)
            tail.take()  # the baseline's requests: counted for webcrate only
            base.append(s)
            base_rss.append(rss)
            r["base_ok"] = has_page(bmht, url)
            r["base_parts"] = len(bench.archived_paths(bmht))
            r["base_archive"] = os.path.getsize(bmht)
        tail.take()
        r.update(wc=wc, base=base, wc_rss=max(wc_rss), base_rss=max(base_rss), archive=size,
                 reqs=sorted(set(reqs)))
        r["b64"] = [b64_sync(mht, os.path.join(out, "archive.b64")) for _ in range(args.runs)]

        if tools["chromium"]:
            try:
                cout = os.path.join(args.bwork, "chromium.mht")
                chromium_snapshot(tools["chromium"], url, cout, args.bwork)  # warm-up
                r["chromium"] = [chromium_snapshot(tools["chromium"], url, cout, args.bwork)
                                 for _ in range(args.runs)]
                r["chromium_archive"] = os.path.getsize(cout)
                r["chromium_parts"] = len(bench.archived_paths(cout))
            except (RuntimeError, TimeoutError, OSError) as e:
                r["chromium_error"] = str(e)
        tail.take()

        wdir = os.path.join(args.bwork, "wget")
        r["wget"], r["wc_by_wget"] = [], []
        for _ in range(args.runs):
            # 4 as well: node's page names a font host off this machine, which does not resolve.
            r["wget"].append(bench.run_wget(url, wdir, [], accept=(0, 4, 8)))
            r["wget_reqs"] = len(tail.take())
            # webcrate again, interleaved with wget: the runs above alternate
            # with the baseline's, whose 12 MB archives leave the disk busy.
            r["wc_by_wget"].append(run_webcrate(args.webcrate, url, out, tfile)[0])
            tail.take()
    finally:
        bench.stop(proc)
    return r


def trivial_site(args):
    site = os.path.join(args.bwork, "trivial")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(TRIVIAL)
    return site


def measure_empty_rss(args):
    """webcrate's peak RSS on a trivial page: what the process holds before
    any page counts (its shared libraries' pages, mostly), the median of
    the runs."""
    proc, port = start_server(args.work, trivial_site(args), 0, os.path.join(args.bwork, "empty.log"))
    try:
        url = f"http://127.0.0.1:{port}/index.html"
        tfile = os.path.join(args.bwork, "empty.time")
        return med([run_webcrate(args.webcrate, url, os.path.join(args.bwork, "out-empty"), tfile)[1]
                    for _ in range(args.runs)])
    finally:
        bench.stop(proc)


def measure_startup(args, tools):
    """Chromium's launch-to-snapshot time on a trivial page at 0 ms."""
    proc, port = start_server(args.work, trivial_site(args), 0, os.path.join(args.bwork, "trivial.log"))
    try:
        url = f"http://127.0.0.1:{port}/index.html"
        out = os.path.join(args.bwork, "trivial.mht")
        chromium_snapshot(tools["chromium"], url, out, args.bwork)  # warm-up
        return [chromium_snapshot(tools["chromium"], url, out, args.bwork) for _ in range(args.runs)]
    finally:
        bench.stop(proc)


def ms_list(xs):
    return "[" + ", ".join(f"{x * 1000:.0f}" for x in xs) + "] ms"


def report(args, pages, results, startup, empty_rss, tools):
    say("\n== Big pages over HTTP from 127.0.0.1, medians of %d runs ==" % args.runs)
    head = ("page", "delay", "HTML", "webcrate", "baseline", "base/wc", "scanner", "b64+fsync",
            "Chromium net", "wget -p", "peak RSS", "archive", "RSS/archive")
    rows = []
    su = med(startup) if startup else None
    for r in results:
        page = r["page_bytes"]
        rate = tools["scan"].get(r["key"])
        net = (med(r["chromium"]) - su) if r.get("chromium") and su is not None else None
        r["chromium_net"] = net
        r["wc_med"], r["base_med"], r["wget_med"] = med(r["wc"]), med(r["base"]), med(r["wget"])
        rows.append((r["title"], f"{r['delay']} ms", f"{page / 1e6:.1f} MB", fmt_s(r["wc_med"]),
                     fmt_s(r["base_med"]), fmt_x(r["base_med"] / r["wc_med"]),
                     "n/a" if rate is None else fmt_s(page / 1e6 / rate),
                     fmt_s(med(r["b64"])), fmt_s(net), fmt_s(r["wget_med"]),
                     f"{r['wc_rss'] / MIB:.0f} MiB", f"{r['archive'] / MIB:.1f} MiB",
                     f"{r['wc_rss'] / r['archive']:.2f}"))
    table(head, rows, left=(0,))
    say("webcrate: the binary under test; baseline: webcrate built from " + tools["baseline_desc"] + ".")
    say("scanner: the page's bytes over the rate scan_bench reports (" +
        (", ".join(f"{k} {v:.0f} MB/s" for k, v in tools["scan"].items()) if tools["scan"] else tools["scan_note"]) +
        "), the floor of finding the references: html::ScanReferences on the page's bytes, one core, "
        "whichever scanner the build links.")
    say("b64+fsync: `base64 Bench.mht > archive.b64` beside the archive, then `sync -d archive.b64`.")
    if startup:
        say(f"Chromium net: launch to snapshot on disk (Page.captureSnapshot, headless, scripts on) less the same on a "
            f"trivial page at 0 ms: {fmt_s(su)} {ms_list(startup)}.")
    else:
        say("Chromium net: n/a (" + tools["chromium_note"] + ")")
    say("wget -p -H -nd -q -e robots=off. peak RSS: webcrate's, /usr/bin/time %M, max of the runs; archive: its size.")
    for r in results:
        say(f"  {r['title']} at {r['delay']} ms: {r['url']}")
        say(f"    webcrate {ms_list(r['wc'])}, {r['wc_parts']} parts, requests per run {r['reqs']}; "
            f"baseline {ms_list(r['base'])}, {r['base_parts']} parts, {r['base_archive'] / MIB:.1f} MiB, "
            f"peak RSS {r['base_rss'] / MIB:.0f} MiB ({r['base_rss'] / r['base_archive']:.2f}x its archive)")
        ch = (f"Chromium {ms_list(r['chromium'])}, {r['chromium_parts']} parts, {r['chromium_archive'] / MIB:.1f} MiB"
              if r.get("chromium") else "Chromium n/a" + (f" ({r['chromium_error']})" if r.get("chromium_error") else ""))
        say(f"    b64+fsync {ms_list(r['b64'])}; {ch}; wget -p {ms_list(r['wget'])}, {r['wget_reqs']} requests; "
            f"webcrate between wget's runs {ms_list(r['wc_by_wget'])}")
        if not r["wc_ok"] or not r["base_ok"]:
            say("    ARCHIVE LACKS THE PAGE: " + ", ".join(n for n, ok in (("webcrate", r["wc_ok"]),
                                                                           ("baseline", r["base_ok"])) if not ok))


def summarize(results, empty_rss, tools):
    """One table: each figure beside its target."""
    by = {(r["key"], r["delay"]): r for r in results}
    rows = []
    node0 = by.get(("node", 0))
    if node0:
        rows.append(("node all.html, 0 ms: speed-up over the baseline", fmt_x(node0["base_med"] / node0["wc_med"]),
                     ">= 4x", f"webcrate {fmt_s(node0['wc_med'])}, baseline {fmt_s(node0['base_med'])}"))
        net = node0.get("chromium_net")
        rows.append(("node all.html, 0 ms: speed-up over Chromium net",
                     fmt_x(net / node0["wc_med"]) if net else "n/a", ">= 5x", f"Chromium net {fmt_s(net)}"))
    for d in sorted({r["delay"] for r in results}):
        rr = by.get(("rust", d))
        if rr:
            beside = med(rr["wc_by_wget"])
            rows.append((f"rust avx512f.rs.html, {d} ms: webcrate / wget -p", fmt_x(beside / rr["wget_med"]),
                         "<= 1.5x", f"webcrate {fmt_s(beside)} in runs alternating with wget's, "
                         f"wget -p {fmt_s(rr['wget_med'])}"))
    node100 = by.get(("node", 100))
    if node100:
        chain = f", 0 ms time + {NODE_DEPTH} delays {fmt_s(node0['wc_med'] + NODE_DEPTH * 0.1)}" if node0 else ""
        rows.append(("node all.html, 100 ms: webcrate", fmt_s(node100["wc_med"]), "<= 0.400 s",
                     f"baseline {fmt_s(node100['base_med'])}{chain}"))
    for key, title, *_ in PAGES:
        rs = [r for r in results if r["key"] == key]
        if rs:
            peak = max(rs, key=lambda r: r["wc_rss"] / r["archive"])
            rows.append((f"{title}: peak RSS / archive", fmt_x(peak["wc_rss"] / peak["archive"]), "<= 2.5x",
                         f"{peak['wc_rss'] / MIB:.0f} MiB / {peak['archive'] / MIB:.1f} MiB (worst delay, "
                         f"{peak['delay']} ms); baseline {peak['base_rss'] / MIB:.0f} MiB"))
            rows.append((f"{title}: peak RSS above an empty run / archive",
                         fmt_x((peak["wc_rss"] - empty_rss) / peak["archive"]), "",
                         f"an empty run (a trivial page) peaks at {empty_rss / MIB:.1f} MiB"))
    for key, title, *_ in PAGES:
        if any(r["key"] == key for r in results):
            rate = tools["scan"].get(key)
            rows.append((f"{title}: scanner alone", "n/a" if rate is None else f"{rate:.0f} MB/s", ">= 200 MB/s",
                         "" if rate is not None else tools["scan_note"]))
    say("\n== Big pages: each figure beside its target ==")
    table(("figure", "measured", "target", "beside it"), rows, left=(0, 3))
    say("Figures only: nothing here is judged. Speed-ups are the other's median time over webcrate's; "
        "webcrate / wget -p is webcrate's median over wget's.")


def table(head, rows, left):
    widths = [max(len(str(row[i])) for row in list(rows) + [head]) for i in range(len(head))]

    def line(row):
        return " | ".join(str(c).ljust(w) if i in left else str(c).rjust(w)
                          for i, (c, w) in enumerate(zip(row, widths))).rstrip()
    say(line(head))
    say("-" * len(line(head)))
    for row in rows:
        say(line(row))


def docs_cache(arg):
    """The folder bench/setup-big-pages.sh unpacks the packages into."""
    return os.path.realpath(arg or os.environ.get("WEBCRATE_BIG_PAGES") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "webcrate-big-pages"))


def locate_pages(pages, cache):
    """pages with their folder made absolute: the system's if it holds the
    page, else the cache's; None for a page in neither."""
    found = []
    for key, title, package, folder, path in pages:
        where = [os.path.join(base, folder) for base in ("/", os.path.join(cache, "root"))]
        root = next((w for w in where if os.path.isfile(os.path.join(w, path))), None)
        found.append((key, title, package, root, path))
    return found


def ensure_pages(pages, cache, setup):
    located = locate_pages(pages, cache)
    missing = [p[2] for p in located if p[3] is None]
    if missing and setup:
        say("big_pages: fetching " + " ".join(missing) + " (bench/setup-big-pages.sh)")
        r = subprocess.run(["bash", os.path.join(HERE, "setup-big-pages.sh")] + missing,
                           env=dict(os.environ, WEBCRATE_BIG_PAGES=cache))
        if r.returncode != 0:
            sys.exit(f"big_pages: bench/setup-big-pages.sh {' '.join(missing)} failed (status {r.returncode})")
        located = locate_pages(pages, cache)
    lacking = [p for p in located if p[3] is None]
    if lacking:
        sys.exit("big_pages: missing " + ", ".join(f"{p[4]} (package {p[2]})" for p in lacking)
                 + f" in the system and in {cache}/root; run WEBCRATE_BIG_PAGES={cache} bench/setup-big-pages.sh "
                 + " ".join(p[2] for p in lacking))
    return located


def resolve_tools(args, pages):
    tools = {"scan": {}}
    # The binary under test and, from the same build folder, the scanner's own benchmark.
    if args.webcrate:
        args.webcrate = os.path.realpath(args.webcrate)
        build = args.build or os.path.dirname(args.webcrate)
    else:
        build = args.build or os.path.join(REPO, "build-bench")
        say(f"big_pages: building webcrate (Release) in {build}")
        configure_and_build(REPO, build, ["webcrate"])
        args.webcrate = os.path.join(build, "webcrate")
    if not os.access(args.webcrate, os.X_OK):
        sys.exit(f"big_pages: {args.webcrate} is not an executable")
    scan = args.scan_bench
    if scan is None and has_target(build, "scan_bench"):
        run(["cmake", "--build", build, "--target", "scan_bench", "--parallel", str(os.cpu_count())])
        scan = os.path.join(build, "scan_bench")
    if scan:
        for p in pages:
            tools["scan"][p[0]] = scan_rate(scan, os.path.join(p[3], p[4]), args.runs)
    else:
        tools["scan_note"] = "n/a (no scan_bench target)"
    tools["scan_note"] = tools.get("scan_note", "")

    commit = args.baseline or os.environ.get("BASELINE_COMMIT")
    if not commit:
        r = subprocess.run(["git", "-C", REPO, "merge-base", "HEAD", "main"], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("big_pages: no merge base of HEAD and main; name the baseline with --baseline COMMIT "
                     "or BASELINE_COMMIT")
        commit = r.stdout.strip()
    full = run(["git", "-C", REPO, "rev-parse", "--verify", commit + "^{commit}"]).strip()
    subject = run(["git", "-C", REPO, "log", "-1", "--format=%s", full]).strip()
    head = run(["git", "-C", REPO, "rev-parse", "HEAD"]).strip()
    say(f"big_pages: the baseline {full[:10]}, built (once) in {build}/baseline-{full[:12]}")
    tools["baseline"] = build_baseline(full, build)
    tools["baseline_desc"] = (f"{full[:10]} \"{subject}\"" + (" (the current commit: the same code as webcrate "
                              "unless the tree has changes; name the build to compare with --baseline COMMIT)"
                              if full == head else ""))

    tools["chromium"] = args.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    tools["chromium_note"] = "" if tools["chromium"] else "chromium not found; --chromium PATH"
    if args.no_chromium:
        tools["chromium"], tools["chromium_note"] = None, "--no-chromium"
    return tools


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 epilog="Example: bench/big_pages.py --pages node --delays 0")
    ap.add_argument("--webcrate", help="the binary under test (default: build build-bench/webcrate, Release)")
    ap.add_argument("--build", help="build folder to find or build scan_bench in (default: the binary's folder)")
    ap.add_argument("--work", help="work folder; servers started are noted in its file pids (default: a "
                    "temporary folder, removed after)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per figure, after one warm-up (default 5)")
    ap.add_argument("--delays", default="0,100", help="per-response delays in ms (default 0,100)")
    ap.add_argument("--pages", default="node,rust,python", help="which pages (default node,rust,python)")
    ap.add_argument("--baseline", help="commit to build the baseline from (default: $BASELINE_COMMIT, "
                    "else `git merge-base HEAD main`)")
    ap.add_argument("--scan-bench", help="scanner benchmark binary (default: the build folder's scan_bench "
                    "target, if it has one)")
    ap.add_argument("--chromium", help="chromium binary (default: chromium on PATH)")
    ap.add_argument("--no-chromium", action="store_true", help="leave Chromium's snapshot out")
    ap.add_argument("--docs", help="where bench/setup-big-pages.sh unpacks the documentation packages "
                    "(default: $WEBCRATE_BIG_PAGES, else ~/.cache/webcrate-big-pages)")
    ap.add_argument("--no-setup", action="store_true", help="do not fetch missing documentation packages")
    args = ap.parse_args()
    args.delays = [int(x) for x in args.delays.split(",")]
    keys = args.pages.split(",")
    pages = [p for p in PAGES if p[0] in keys]
    if len(pages) != len(keys):
        sys.exit(f"big_pages: --pages takes a list of {', '.join(p[0] for p in PAGES)}")
    for tool in ("git", "cmake", "wget", "base64", "sync", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"big_pages: {tool} not found (Debian packages: git, cmake, wget, coreutils, time)")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    own_work = args.work is None
    args.work = os.path.realpath(args.work or tempfile.mkdtemp(prefix="webcrate-big-"))
    args.bwork = os.path.join(args.work, "big-pages")
    os.makedirs(args.bwork, exist_ok=True)
    try:
        pages = ensure_pages(pages, docs_cache(args.docs), not args.no_setup)
        tools = resolve_tools(args, pages)
        chrome_v = "no chromium"
        if tools["chromium"]:
            chrome_v = subprocess.run([tools["chromium"], "--version"], capture_output=True,
                                      text=True).stdout.strip()
        # Other work on the machine moves every figure: the load says how much there was.
        say(f"\nbig pages: webcrate {args.webcrate}; baseline {tools['baseline_desc']}; {chrome_v}; "
            f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start")
        for p in pages:
            say(f"  {p[1]}: {os.path.join(p[3], p[4])}")
        startup = measure_startup(args, tools) if tools["chromium"] else None
        empty_rss = measure_empty_rss(args)
        results = []
        for page in pages:
            for delay in args.delays:
                say(f"big_pages: {page[1]} at {delay} ms ...")
                r = measure_page(args, page, delay, tools)
                r["page_bytes"] = os.path.getsize(os.path.join(page[3], page[4]))
                results.append(r)
    finally:
        for p in bench.procs:
            bench.stop(p)
        if own_work:
            shutil.rmtree(args.work, ignore_errors=True)

    report(args, pages, results, startup, empty_rss, tools)
    summarize(results, empty_rss, tools)
    lacking = [f"{r['title']} at {r['delay']} ms ({n})" for r in results
               for n, ok in (("webcrate", r["wc_ok"]), ("baseline", r["base_ok"])) if not ok]
    if lacking:
        sys.exit("big_pages: an archive lacks the page itself: " + "; ".join(lacking))


if __name__ == "__main__":
    main()
