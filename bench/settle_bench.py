"""The settle rows of the browser benchmark: twelve ordinary pages that
scripts build, each captured by webcrate beside the bare browser loading
and dumping the same page (`chromium --headless --dump-dom`) and beside
Chromium's own snapshot (Page.captureSnapshot) after the same settle rules
as webcrate's; and pages that never go quiet (polling, a script that never
arrives, a busy loop, an endless animation), each timed from its load
event to the archive. Used by browser_bench.py."""
import json
import os
import re
import statistics
import subprocess
import tempfile
import time

import browser_user

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER_SRC = os.path.join(os.path.dirname(HERE), "src", "capture", "browser", "page")

# webcrate's own settle rules (src/capture/browser/page/SettleRules.h), so that
# the snapshot waits exactly as long as webcrate would.
QUIET = 0.1
BUSY = 2.0
LONG_LIVED = 2.5
LOAD_LIMIT = 10.0
SETTLE_LIMIT = 10.0
AFTER_SCROLL = 0.3
FEED_PAUSE = 0.4
SCROLL_LIMIT = 4.0
MAX_SCROLL_STEPS = 100
NUDGE_PIXELS = 100
FRAME_WAIT_MS = 50
EVENT = "webcrate-page-activity"


def webcrate_script(name):
    with open(os.path.join(BROWSER_SRC, name)) as f:
        return f.read().replace("@ACTIVITY_EVENT@", EVENT)


PAGE = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>{title}</title>'
        '<style>body {{ font: 16px sans-serif; margin: 20px; }} .card {{ border: 1px solid #888; margin: 4px; '
        'padding: 4px; }}</style></head><body><h1>{title}</h1><div id="app"></div><script>{script}</script>'
        '</body></html>')

# What ordinary pages' scripts do, one each: lists and tables from JSON,
# templates, components, a static chart, SVG, tabs, form state, a long
# page, lazy images, inserted rules, markdown-like text.
ORDINARY = {
    "list-from-json": "fetch('items.json').then(r => r.json()).then(items => { for (const i of items) "
                      "app.insertAdjacentHTML('beforeend', `<div class=card><b>${i.name}</b> ${i.text}</div>`); });",
    "table": "const t = document.createElement('table'); for (let r = 0; r < 60; ++r) { const row = t.insertRow(); "
             "for (let c = 0; c < 8; ++c) row.insertCell().textContent = r * c; } app.append(t);",
    "template": "app.innerHTML = '<template id=t><div class=card><h3></h3><p></p></div></template>'; "
                "for (let i = 0; i < 80; ++i) { const c = document.getElementById('t').content.cloneNode(true); "
                "c.querySelector('h3').textContent = 'Card ' + i; c.querySelector('p').textContent = 'Text '.repeat(i % 9 + 1); "
                "app.append(c); }",
    "component": "customElements.define('x-box', class extends HTMLElement { constructor() { super(); "
                 "this.attachShadow({mode: 'open'}).innerHTML = '<style>b{color:teal}</style><b><slot></slot></b>'; } }); "
                 "for (let i = 0; i < 50; ++i) app.insertAdjacentHTML('beforeend', `<x-box>box ${i}</x-box> `);",
    "canvas-chart": "const c = Object.assign(document.createElement('canvas'), {width: 600, height: 300}); app.append(c); "
                    "const g = c.getContext('2d'); [5, 9, 3, 7, 6, 8].forEach((v, i) => { g.fillStyle = `hsl(${i * 50},60%,50%)`; "
                    "g.fillRect(20 + i * 90, 300 - v * 30, 60, v * 30); });",
    "svg": "const ns = 'http://www.w3.org/2000/svg'; const s = document.createElementNS(ns, 'svg'); "
           "s.setAttribute('width', 600); s.setAttribute('height', 300); for (let i = 0; i < 40; ++i) { "
           "const r = document.createElementNS(ns, 'circle'); r.setAttribute('cx', 15 * i); r.setAttribute('cy', 150); "
           "r.setAttribute('r', 10); r.setAttribute('fill', `hsl(${i * 9},70%,50%)`); s.append(r); } app.append(s);",
    "tabs": "app.innerHTML = ['One', 'Two', 'Three'].map((t, i) => `<button>${t}</button>`).join('') + "
            "'<section>first tab</section>'; app.querySelectorAll('button')[1].click(); "
            "app.querySelector('section').textContent = 'second tab, chosen by script';",
    "form-state": "app.innerHTML = '<input id=a><input type=checkbox id=b><select id=c><option>x<option>y</select>'; "
                  "a.value = 'typed'; b.checked = true; c.selectedIndex = 1;",
    "long-page": "for (let i = 0; i < 300; ++i) app.insertAdjacentHTML('beforeend', `<p>Paragraph ${i}: ` + "
                 "'words '.repeat(20) + '</p>');",
    "lazy-images": "for (let i = 0; i < 30; ++i) app.insertAdjacentHTML('beforeend', "
                   "`<div class=card style='height:300px'><img loading=lazy width=32 height=32 src='img/${i % 10}.svg'></div>`);",
    "inserted-rules": "const sheet = document.head.appendChild(document.createElement('style')).sheet; "
                      "for (let i = 0; i < 100; ++i) sheet.insertRule(`.c${i} { color: hsl(${i * 3},60%,40%) }`); "
                      "for (let i = 0; i < 100; ++i) app.insertAdjacentHTML('beforeend', `<span class=c${i}>${i} </span>`);",
    "markdown": "fetch('text.json').then(r => r.json()).then(t => { app.innerHTML = t.lines.map(l => l.startsWith('# ') ? "
                "`<h2>${l.slice(2)}</h2>` : `<p>${l.replace(/\\*(.+?)\\*/g, '<em>$1</em>')}</p>`).join(''); });",
}

# Pages that never go quiet, and what their scripts do forever.
NEVER_QUIET = {
    "polling": "setInterval(() => fetch('status.json', {cache: 'no-store'}).then(r => r.json())"
               ".then(s => { app.textContent = s.state + ' ' + performance.now(); }), 30);",
    "hanging-script": "document.head.append(Object.assign(document.createElement('script'), {src: '/never/app.js'})); "
                      "app.textContent = 'waiting for a script';",
    "busy-loop": "addEventListener('load', () => setTimeout(() => { app.textContent = 'busy'; for (;;) {} }, 10));",
    "endless-animation": "const c = Object.assign(document.createElement('canvas'), {width: 300, height: 100}); "
                         "app.append(c); const g = c.getContext('2d'); const f = (t) => { g.clearRect(0, 0, 300, 100); "
                         "g.fillRect((t / 5) % 300, 10, 20, 20); requestAnimationFrame(f); }; requestAnimationFrame(f);",
}


def build_pages(root):
    os.makedirs(os.path.join(root, "img"), exist_ok=True)
    for i in range(10):
        with open(os.path.join(root, "img", f"{i}.svg"), "w") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" '
                    f'fill="#{i * 25:02x}8040"/></svg>')
    with open(os.path.join(root, "items.json"), "w") as f:
        json.dump([{"name": f"Item {i}", "text": "Some text. " * (i % 5 + 1)} for i in range(100)], f)
    with open(os.path.join(root, "text.json"), "w") as f:
        json.dump({"lines": [f"# Part {i}" if i % 6 == 0 else f"A line with *emphasis* number {i}."
                             for i in range(120)]}, f)
    with open(os.path.join(root, "status.json"), "w") as f:
        json.dump({"state": "normal"}, f)
    big = ("const list = document.createElement('ul'); for (let i = 0; i < 100000; ++i) "
           "list.appendChild(document.createElement('li')).textContent = 'item ' + i; app.append(list);")
    for name, script in {**ORDINARY, **NEVER_QUIET, "big-dom": big}.items():
        with open(os.path.join(root, f"{name}.html"), "w") as f:
            f.write(PAGE.format(title=name, script=script))


def dump_dom(chromium, url):
    """Seconds for the bare browser to start, load the page and print its DOM."""
    profile = tempfile.mkdtemp(prefix="wc-bench-dump-")
    args = [chromium, "--headless", f"--user-data-dir={profile}", "--no-first-run", "--disable-extensions",
            "--disable-sync", "--disable-component-update", "--disable-background-networking",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1", "--dump-dom", url]
    extra, launch = browser_user.launch_as(profile)
    args[1:1] = extra
    started = time.perf_counter()
    try:
        subprocess.run(args, capture_output=True, timeout=120,
                       env={**os.environ, "HOME": profile, "TMPDIR": profile}, **launch)
    finally:
        subprocess.run(["rm", "-rf", profile])
    return time.perf_counter() - started


class Settler:
    """Waits in a browser driven by browser_bench.Browser as webcrate waits:
    the page's requests from the Network domain, its DOM and canvases from
    webcrate's own observer scripts."""

    def __init__(self, b, session, frame):
        self.b, self.s, self.frame = b, session, frame
        self.requests = {}  # id -> (started, awaited)
        self.paths = {}
        self.last_awaited = time.monotonic()
        self.context = 0
        self.loaded = self.parsed = False

    def absorb(self):
        for m in self.b.events[:]:
            method, p = m.get("method", ""), m.get("params", {})
            if method == "Network.requestWillBeSent" and p["requestId"] not in self.requests:
                path = p["request"]["url"].split("?")[0]
                self.paths[path] = self.paths.get(path, 0) + 1
                awaited = p.get("type") != "EventSource" and self.paths[path] <= 2
                self.requests[p["requestId"]] = (time.monotonic(), awaited)
                if awaited:
                    self.last_awaited = time.monotonic()
            elif method in ("Network.loadingFinished", "Network.loadingFailed"):
                started = self.requests.pop(p["requestId"], None)
                if started and started[1]:
                    self.last_awaited = time.monotonic()
            elif method == "Page.loadEventFired":
                self.loaded = True
            elif method == "Page.domContentEventFired":
                self.parsed = True
            elif method == "Runtime.executionContextCreated":
                c = p["context"]
                if c.get("name") == "webcrate" and c.get("auxData", {}).get("frameId") == self.frame:
                    self.context = c["id"]
            if "method" in m:
                self.b.events.remove(m)

    def requests_quiet(self):
        now = time.monotonic()
        awaited = [t for t, a in self.requests.values() if a and now - t < LONG_LIVED]
        return not awaited and now - self.last_awaited >= QUIET

    def pump_until(self, done, until):
        while time.monotonic() < until:
            self.absorb()
            if done():
                return True
            self.b.pump(0.02)
        return False

    def state(self):
        try:
            r = self.b.call("Runtime.evaluate", {"expression": "webcrateSettleState()", "contextId": self.context,
                                                  "returnByValue": True}, session=self.s, timeout=1)
        except RuntimeError:
            return None
        return r.get("result", {}).get("value")

    def quiet(self, busy_until, outer, not_before=0):
        while time.monotonic() < outer:
            if time.monotonic() < not_before:
                self.absorb()
                self.b.pump(0.025)
                continue
            self.absorb()
            st = self.state()
            if st is None:
                return False  # held by a script
            changing = st["quietFor"] < QUIET * 1000 or st["fontsLoading"]
            known = max(st["endingIn"], st["refreshIn"])
            if not changing and known <= 0 and st["refreshIn"] < 0 and self.requests_quiet():
                return True
            worth = (st["refreshIn"] >= 0 or known > 0) and time.monotonic() + known / 1000 + QUIET <= outer
            if time.monotonic() >= busy_until and not worth and self.requests_quiet():
                return True
            self.b.pump(0.025)
        return True

    def settle(self):
        outer = time.monotonic() + LOAD_LIMIT + SETTLE_LIMIT
        self.pump_until(lambda: self.loaded or (self.parsed and self.requests_quiet()),
                        time.monotonic() + LOAD_LIMIT)
        busy_until = time.monotonic() + BUSY
        if not self.quiet(busy_until, outer):
            return
        # Down to the end as Settle.cpp's ScrollToTheEnd goes, one turn of
        # scroll-turn.js at a time, then back to the top and quiet there.
        turn, top = webcrate_script("scroll-turn.js"), webcrate_script("scroll-top.js")
        until, left, last, nudge, scrolled = time.monotonic() + SCROLL_LIMIT, MAX_SCROLL_STEPS, -1, True, False
        while left > 0 and time.monotonic() < until:
            began = time.monotonic()
            arguments = json.dumps({"last": last, "steps": left, "nudge": nudge, "nudgeBy": NUDGE_PIXELS,
                                    "frameWait": FRAME_WAIT_MS})
            try:
                r = self.b.call("Runtime.evaluate", {"expression": f"({turn})({arguments})", "contextId": self.context,
                                                     "awaitPromise": True, "returnByValue": True},
                                session=self.s, timeout=4)["result"].get("value")
            except RuntimeError:
                return
            if not r or (r["steps"] <= 0 and not r["nudged"]):
                break
            scrolled, left, last = True, left - r["steps"], r["height"]
            if r.get("listens"):
                self.quiet(time.monotonic() + FEED_PAUSE, outer, not_before=time.monotonic() + FEED_PAUSE)
            else:
                self.quiet(time.monotonic() + AFTER_SCROLL, outer)
            nudge = not r["nudged"] or self.last_awaited >= began
        if scrolled:
            self.b.call("Runtime.evaluate", {"expression": top, "contextId": self.context, "awaitPromise": True},
                        session=self.s, timeout=1)
            self.quiet(time.monotonic() + BUSY, outer)


def settled_snapshot(browser_cls, chromium, url, out):
    """Chromium's own MHTML of `url` once it is settled by webcrate's rules.
    Returns the seconds taken, browser start-up included."""
    started = time.perf_counter()
    b = browser_cls(chromium)
    try:
        target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        s = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        frame = b.call("Page.getFrameTree", session=s)["frameTree"]["frame"]["id"]
        for method, params in (("Page.enable", {}), ("Network.enable", {}), ("Runtime.enable", {}),
                               ("Page.addScriptToEvaluateOnNewDocument", {"source": webcrate_script("page-activity.js")}),
                               ("Page.addScriptToEvaluateOnNewDocument",
                                {"source": webcrate_script("settle-observer.js"), "worldName": "webcrate"})):
            b.call(method, params, session=s)
        b.send("Page.navigate", {"url": url}, session=s)
        Settler(b, s, frame).settle()
        data = b.call("Page.captureSnapshot", {"format": "mhtml"}, session=s, timeout=20)["data"]
        with open(out, "w") as f:
            f.write(data)
    finally:
        b.close()
    return time.perf_counter() - started


def load_event_at(browser_cls, chromium, url):
    """Seconds from starting the browser to the page's load event (its
    DOMContentLoaded when no load event comes within 10 s)."""
    started = time.perf_counter()
    b = browser_cls(chromium)
    try:
        target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        s = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        b.call("Page.enable", session=s)
        b.send("Page.navigate", {"url": url}, session=s)
        parsed_at = None
        end = time.monotonic() + 10
        while time.monotonic() < end:
            for m in b.events[:]:
                if m.get("method") == "Page.loadEventFired":
                    return time.perf_counter() - started
                if m.get("method") == "Page.domContentEventFired" and parsed_at is None:
                    parsed_at = time.perf_counter() - started
            b.events.clear()
            b.pump(0.01)
        return parsed_at
    finally:
        b.close()


def bench_settle(args, work, run_webcrate, start_backend, clean_env, browser_cls, chromium):
    site = os.path.join(work, "settle-site")
    build_pages(site)
    _, port = start_backend(work, site, 0, os.path.join(work, "settle-access.log"))
    base = f"http://127.0.0.1:{port}/"
    env = clean_env(WEBCRATE_BROWSER=chromium)
    out = os.path.join(work, "settle-out")
    snap_file = os.path.join(work, "settle-snapshot.mht")
    runs = max(1, min(args.runs, 3))
    run_webcrate(args.webcrate, base + "table.html", out, env)  # warm-up
    print(f"\n== Browser: twelve ordinary pages that scripts build (median of {runs} each) ==")
    print(f"{'page':18} {'webcrate':>9} {'--dump-dom':>11} {'snapshot':>9} {'wc/bare':>8} {'snap/wc':>8}")
    totals = {"wc": 0.0, "bare": 0.0, "snap": 0.0}
    for name in ORDINARY:
        url = base + name + ".html"
        wc = statistics.median(run_webcrate(args.webcrate, url, out, env)[0] for _ in range(runs))
        bare = statistics.median(dump_dom(chromium, url) for _ in range(runs))
        snap = statistics.median(settled_snapshot(browser_cls, chromium, url, snap_file) for _ in range(runs))
        totals["wc"] += wc
        totals["bare"] += bare
        totals["snap"] += snap
        print(f"{name:18} {wc:8.3f}s {bare:10.3f}s {snap:8.3f}s {wc / bare:8.2f} {snap / wc:8.2f}")
    print(f"{'all twelve':18} {totals['wc']:8.3f}s {totals['bare']:10.3f}s {totals['snap']:8.3f}s "
          f"{totals['wc'] / totals['bare']:8.2f} {totals['snap'] / totals['wc']:8.2f}"
          "   (targets: wc/bare <= 1.3, snap/wc >= 2)")
    print("\n== Browser: pages that never go quiet (webcrate's run, and the part of it after the load event) ==")
    never = {}
    for name in NEVER_QUIET:
        url = base + name + ".html"
        wc = statistics.median(run_webcrate(args.webcrate, url, out, env)[0] for _ in range(runs))
        load = load_event_at(browser_cls, chromium, url) or 0.0
        never[name] = (wc, wc - load)
        print(f"{name:18} {wc:8.3f}s   {wc - load:6.3f}s after its load event (target <= 3 s)")
    url = base + "big-dom.html"
    wc = statistics.median(run_webcrate(args.webcrate, url, out, env)[0] for _ in range(runs))
    bare = statistics.median(dump_dom(chromium, url) for _ in range(runs))
    print(f"\n== Browser: a page of 200 000 nodes built by its script ==\n"
          f"{'big-dom':18} {wc:8.3f}s   --dump-dom {bare:6.3f}s   ({wc / bare:.2f}x)")
    return {"totals": totals, "never": never, "big": (wc, bare)}
