"""The browser row of the benchmark: a page that its scripts build, captured
by webcrate with WEBCRATE_BROWSER set, beside Chromium's own snapshot
(Page.captureSnapshot) of the same page in the same browser under the same
settle rules, browser start-up included in both; how much of webcrate's
time the browser's start-up takes; then the rows of settle_bench.py.
Used by bench.py."""
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import browser_user
import settle_bench

def build_site(root, cards=200, images=40):
    """A client-rendered page: a list built from JSON, images set by the
    script, styles inserted through the CSSOM and a component with a
    closed shadow root."""
    os.makedirs(os.path.join(root, "img"), exist_ok=True)
    for i in range(images):
        color = f"#{(i * 37) % 256:02x}{(i * 91) % 256:02x}{(i * 53) % 256:02x}"
        with open(os.path.join(root, "img", f"{i}.svg"), "w") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">'
                    f'<rect width="32" height="32" fill="{color}"/></svg>')
    items = [{"name": f"Item {i}", "icon": f"img/{i % images}.svg", "text": "Some text. " * (i % 7 + 1)}
             for i in range(cards)]
    with open(os.path.join(root, "items.json"), "w") as f:
        json.dump(items, f)
    with open(os.path.join(root, "app.js"), "w") as f:
        f.write("""
const sheet = document.head.appendChild(document.createElement('style')).sheet;
sheet.insertRule('.card { border: 1px solid #888; margin: 4px; padding: 4px; }');
customElements.define('x-badge', class extends HTMLElement {
  constructor() { super(); this.attachShadow({mode: 'closed'}).innerHTML = '<b>badge</b><slot></slot>'; }
});
fetch('items.json').then((r) => r.json()).then((items) => {
  for (const item of items) {
    const card = document.body.appendChild(document.createElement('div'));
    card.className = 'card';
    card.innerHTML = `<img src="${item.icon}" width="32" height="32"><x-badge>${item.name}</x-badge><p>${item.text}</p>`;
  }
});
""")
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Built</title>'
                '<script src="app.js" defer></script></head><body><h1>A page its scripts build</h1></body></html>')


class Browser:
    """Chromium on --remote-debugging-pipe, driven as webcrate drives it."""

    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="wc-bench-")
        # fds 3 (commands) and 4 (answers) in the child
        command_read, command_write = os.pipe()
        answer_read, answer_write = os.pipe()
        self.to_browser, self.from_browser = command_write, answer_read
        args = [chromium, "--headless", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                "--window-size=1280,800", "--hide-scrollbars", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-sync", "--disable-component-update",
                "--disable-background-networking", "--mute-audio", "--disable-site-isolation-trials",
                "--disable-features=IsolateOrigins,site-per-process",
                # It serves from 127.0.0.1 only, and asks nothing of the network.
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"]
        extra, launch = browser_user.launch_as(self.profile)
        args += extra
        args.append("about:blank")

        # The shell puts the two pipes where the browser looks for them.
        shell = ["sh", "-c", f'exec "$@" 3<&{command_read} 4>&{answer_write}', "sh", *args]
        self.proc = subprocess.Popen(shell, pass_fds=(command_read, answer_write), start_new_session=True,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env={**os.environ, "HOME": self.profile, "TMPDIR": self.profile}, **launch)
        os.close(command_read)
        os.close(answer_write)
        self.buffer = b""
        self.next_id = 1
        self.events = []

    def send(self, method, params=None, session=None):
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.next_id += 1
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return message["id"]

    def pump(self, timeout):
        ready, _, _ = select.select([self.from_browser], [], [], timeout)
        if not ready:
            return
        chunk = os.read(self.from_browser, 1 << 20)
        if not chunk:
            raise RuntimeError("the browser ended")
        self.buffer += chunk
        while b"\0" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\0", 1)
            self.events.append(json.loads(raw))

    def call(self, method, params=None, session=None, timeout=60):
        wanted = self.send(method, params, session)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for i, m in enumerate(self.events):
                if m.get("id") == wanted:
                    del self.events[i]
                    if "error" in m:
                        raise RuntimeError(f"{method}: {m['error']}")
                    return m.get("result", {})
            self.pump(0.05)
        raise RuntimeError(f"{method}: no answer")

    def close(self):
        # Ended at once with all it started, as webcrate ends its browser:
        # nothing of it is kept.
        os.close(self.to_browser)
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        os.close(self.from_browser)
        # A child may still be on its way out, writing.
        for _ in range(100):
            shutil.rmtree(self.profile, ignore_errors=True)
            if not os.path.exists(self.profile):
                break
            time.sleep(0.02)


def snapshot(chromium, url, out):
    """Chromium's own MHTML of `url` after the settle rules webcrate follows.
    Returns (seconds, None)."""
    return settle_bench.settled_snapshot(Browser, chromium, url, out), None


def start_up(chromium):
    """Seconds from starting the browser to its first answer."""
    started = time.perf_counter()
    b = Browser(chromium)
    try:
        b.call("Target.createTarget", {"url": "about:blank"})
        return time.perf_counter() - started
    finally:
        b.close()


def bench_browser(args, work, run_webcrate, start_backend, clean_env, fmt_s):
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if not chromium:
        print("\n== Browser: skipped, no chromium on PATH (set CHROMIUM) ==")
        return None
    site = os.path.join(work, "browser-site")
    build_site(site)
    _, port = start_backend(work, site, 0, os.path.join(work, "browser-access.log"))
    url = f"http://127.0.0.1:{port}/"
    env = clean_env(WEBCRATE_BROWSER=chromium)
    out = os.path.join(work, "browser-out")
    wc, snap, up = [], [], []
    run_webcrate(args.webcrate, url, out, env)  # warm-up
    snapshot(chromium, url, os.path.join(work, "snapshot.mht"))
    for _ in range(args.runs):
        secs, mht = run_webcrate(args.webcrate, url, out, env)
        wc.append(secs)
        snap.append(snapshot(chromium, url, os.path.join(work, "snapshot.mht"))[0])
        up.append(start_up(chromium))
    with open(mht, "rb") as f:
        built = f.read().count(b"x-badge>")
    r = {"wc": statistics.median(wc), "snap": statistics.median(snap), "up": statistics.median(up),
         "built": built}
    print(f"\n== Browser: a page its scripts build (200 cards from JSON, 40 images), WEBCRATE_BROWSER={chromium} ==")
    print(f"webcrate           {fmt_s(r['wc'])}   (median of {args.runs} after one warm-up: start, settle, "
          f"serialize, archive)")
    print(f"captureSnapshot    {fmt_s(r['snap'])}   (median of {args.runs}: same browser, same page, same settle "
          f"rules, start-up included)")
    print(f"browser start-up   {fmt_s(r['up'])}   (median of {args.runs}: start to first answer), "
          f"{100 * r['up'] / r['wc']:.0f}% of webcrate's time")
    print(f"webcrate / snapshot  {r['wc'] / r['snap']:.2f}; the archive holds the built cards: "
          f"{'yes' if built else 'NO'}")
    r["settle"] = settle_bench.bench_settle(args, work, run_webcrate, start_backend, clean_env, Browser, chromium)
    return r
