#!/usr/bin/env python3
"""Chromium's own MHTML snapshot of a page, timed from the browser's launch
to the archive on disk: headless chromium driven over the DevTools protocol
on --remote-debugging-pipe (fd 3 carries commands in, fd 4 answers out,
each message JSON ended by a NUL byte), so nothing beyond the standard
library is needed.

usage: cdp_snapshot.py URL OUT.mht [--chromium PATH] [--profile DIR]
Prints the seconds taken on stdout.
"""
import argparse
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# The flags the browser suite launches with, so both see the same browser.
LAUNCH_ARGS = [
    "--force-color-profile=srgb", "--font-render-hinting=none", "--disable-font-subpixel-positioning",
    "--hide-scrollbars", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--no-first-run", "--disable-quic", "--disable-lcd-text",
]
# Nothing but this machine: a page that names another host gets no answer
# instead of a wait on the resolver.
HOST_RULES = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"


class Browser:
    """One headless chromium and its pipe; commands wait for their answer."""

    def __init__(self, exe, profile, timeout):
        self.timeout = timeout
        cmd_r, self.cmd_w = os.pipe()
        self.out_r, out_w = os.pipe()
        # Out of the way of 3 and 4 before the child moves them there; closed
        # on exec, so chromium keeps only its 3 and 4.
        hi_r = fcntl.fcntl(cmd_r, fcntl.F_DUPFD_CLOEXEC, 10)
        hi_w = fcntl.fcntl(out_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(cmd_r)
        os.close(out_w)

        def to_3_and_4():
            os.dup2(hi_r, 3)  # dup2 leaves both open across exec
            os.dup2(hi_w, 4)

        args = [exe, "--headless", "--remote-debugging-pipe", f"--user-data-dir={profile}", HOST_RULES,
                *LAUNCH_ARGS]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # chromium refuses to start as root with its sandbox
        self.proc = subprocess.Popen(args + ["about:blank"], preexec_fn=to_3_and_4,
                                     # close_fds would close 3 and 4 after the move; every other
                                     # descriptor of ours is closed on exec anyway.
                                     close_fds=False,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(hi_r)
        os.close(hi_w)
        self.buf = b""
        self.next_id = 0
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("chromium did not answer in time")
            ready, _, _ = select.select([self.out_r], [], [], left)
            if ready:
                chunk = os.read(self.out_r, 1 << 20)
                if not chunk:
                    raise RuntimeError(f"chromium closed its pipe (status {self.proc.poll()})")
                self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        data = json.dumps(msg).encode() + b"\0"
        while data:
            data = data[os.write(self.cmd_w, data):]
        deadline = time.monotonic() + self.timeout
        while True:
            m = self._read_message(deadline)
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error'].get('message')}")
                return m["result"]
            self.events.append(m)

    def wait_event(self, method, session):
        deadline = time.monotonic() + self.timeout
        while True:
            for i, m in enumerate(self.events):
                if m.get("method") == method and m.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._read_message(deadline))

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError, TimeoutError):
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.cmd_w)
        os.close(self.out_r)


def snapshot(exe, url, out, profile=None, timeout=60, on_start=None):
    """Seconds from launch to Chromium's MHTML of url written and synced to
    out. on_start, if given, is called with the browser's Popen at once."""
    own = profile is None
    profile = profile or tempfile.mkdtemp(prefix="webcrate-cdp-")
    t = time.perf_counter()
    browser = Browser(exe, profile, timeout)
    try:
        if on_start:
            on_start(browser.proc)
        # The page target chromium opened for about:blank.
        target = next(x for x in browser.call("Target.getTargets")["targetInfos"] if x["type"] == "page")
        session = browser.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        nav = browser.call("Page.navigate", {"url": url}, session=session)
        if nav.get("errorText"):
            raise RuntimeError(f"chromium could not open {url}: {nav['errorText']}")
        browser.wait_event("Page.loadEventFired", session)
        data = browser.call("Page.captureSnapshot", {"format": "mhtml"}, session=session)["data"]
        with open(out, "wb") as f:
            # The snapshot holds binary parts as base64 and text as quoted-printable: all ASCII.
            f.write(data.encode("utf-8", "surrogateescape"))
            f.flush()
            os.fsync(f.fileno())
        secs = time.perf_counter() - t
    finally:
        browser.close()
        if own:
            shutil.rmtree(profile, ignore_errors=True)
    return secs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("url")
    ap.add_argument("out")
    ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    ap.add_argument("--profile", help="user data folder (default: a fresh one, removed after)")
    a = ap.parse_args()
    try:
        print(f"{snapshot(a.chromium, a.url, a.out, a.profile):.3f}")
    except (RuntimeError, TimeoutError, OSError) as e:
        sys.exit(f"cdp_snapshot: {e}")


if __name__ == "__main__":
    main()
