"""A page from the internet never reaches into the local network: the real
binary against real servers on a public (198.51.100.7), a local (10.0.0.7)
and the loopback addresses (127.0.0.1, ::1) of a private network namespace
(local_network_driver.py runs inside it). A page may pull resources only
from its own address space or a more public one; the address checked is the
one each connection reached, so `localhost` and numeric spellings of
127.0.0.1 are caught like the plain form (as is a name resolving there, or
one that rebinds: the check never looks at names)."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from harness import WEBCRATE  # noqa: E402

FAILURE_LINE = re.compile(r"^webcrate: failure (\d+), [^()]+ \((.*)\): (.+)$")

PUBLIC_PAGE_PRESENT = ("{pub}/page", "{pub}/style.css", "{pub}/pub.png", "{pub}/pub-bg.png",
                       "{pub}/to-public")
# Every reference the public page makes into a more local space.
PUBLIC_PAGE_ABSENT = ("{lo4}/secret.png", "{lo6}/secret-v6.png", "{loc}/secret.png",
                      "{localhost}/secret-localhost.png", "{lo4}/secret-decimal.png",
                      "{lo4}/secret-hex.png", "{pub}/to-loopback", "{lo4}/secret-frame.html",
                      "{lo4}/secret.css", "{lo4}/secret-bg.png")

# name, address, environment, expected failure (None: success), locations
# that must be present (the page first; nothing else may be), servers that
# must have received no request.
CASES = [
    ("public page", "{pub}/page", {}, None, PUBLIC_PAGE_PRESENT, ("lo4", "lo6", "loc")),
    ("public page through a proxy on loopback", "{pub}/page", {"http_proxy": "{proxy}"}, None,
     PUBLIC_PAGE_PRESENT, ("lo4", "lo6", "loc")),
    ("public page redirected to a public page", "{pub}/root-to-public", {}, None,
     ("{pub}/page",) + PUBLIC_PAGE_PRESENT[1:], ("lo4", "lo6", "loc")),
    ("public page redirected to 127.0.0.1", "{pub}/root-to-loopback", {}, 22, (), ("lo4",)),
    ("public page redirected to ::1", "{pub}/root-to-v6-loopback", {}, 22, (), ("lo6",)),
    ("public page redirected to 10.0.0.7", "{pub}/root-to-local", {}, 22, (), ("loc",)),
    ("public page redirected to 127.0.0.1 through a proxy", "{pub}/root-to-loopback",
     {"http_proxy": "{proxy}"}, 22, (), ("lo4",)),
    # Its first hop's connection to 127.0.0.1 is pooled: reusing it for the
    # public page's loopback references must not get round the rule.
    ("loopback address redirected to a public page", "{lo4}/to-public-page", {}, None,
     ("{pub}/page",) + PUBLIC_PAGE_PRESENT[1:], ("lo6", "loc")),
    ("local page", "{loc}/local-page", {}, None,
     ("{loc}/local-page", "{loc}/local.png", "{pub}/pub.png"), ("lo4", "lo6")),
    ("loopback page", "{lo4}/loopback-page", {}, None,
     ("{lo4}/loopback-page", "{loc}/secret.png", "{pub}/pub.png", "{lo4}/secret.png",
      "{lo6}/secret-v6.png", "{localhost}/secret-localhost.png"), ()),
    # The address the user gives is trusted as given.
    ("a secret named by the user", "{lo4}/secret.png", {}, None, ("{lo4}/secret.png",), ()),
    ("a secret named by the user as localhost", "{localhost}/secret-localhost.png", {}, None,
     ("{localhost}/secret-localhost.png",), ()),
]
# In a browser, a public page's scripts get nothing from a more local space
# either: not by fetch, XMLHttpRequest, an image or a WebSocket.
CHROMIUM = os.environ.get("CHROMIUM") or shutil.which("chromium")
if CHROMIUM:
    CASES.append(("public page built by scripts in a browser", "{pub}/scripted-page", {"WEBCRATE_BROWSER": CHROMIUM},
                  None, ("{pub}/scripted-page", "{pub}/pub.png"), ("lo4", "lo6", "loc")))
    # Nor by WebRTC (STUN servers, a remote peer's ICE candidates) or
    # WebTransport, which go around interception: not one datagram may
    # leave. The page is secure (https), as WebTransport wants.
    CASES.append(("public page trying WebRTC and WebTransport in a browser", "{pubs}/peer-to-peer",
                  {"WEBCRATE_BROWSER": CHROMIUM, "CURL_CA_BUNDLE": "{cert}"}, None, ("{pubs}/peer-to-peer",),
                  ("lo4", "lo6", "loc", "pub")))
    # Nor by a redirect of the page itself, which the browser follows hop
    # by hop: the first hop's space still bounds the rest.
    CASES.append(("public page redirected to 127.0.0.1 in a browser", "{pub}/root-to-loopback",
                  {"WEBCRATE_BROWSER": CHROMIUM}, 22, (), ("lo4",)))
    # Nor by sending its reader there: the navigation is stopped as a
    # redirect there is, and the reader stays on the public page.
    for how, path in (("a script", "navigates-local"), ("a refresh", "refreshes-local")):
        CASES.append((f"public page sending its reader to 10.0.0.7 by {how} in a browser", "{pub}/" + path,
                      {"WEBCRATE_BROWSER": CHROMIUM}, None, ("{pub}/" + path,), ("lo4", "lo6", "loc")))


def namespace_command():
    """The command prefix that makes a private network namespace, or the
    reason there is none."""
    if not shutil.which("unshare") or not shutil.which("ip"):
        return None, "unshare (util-linux) or ip (iproute2) is not installed"
    reasons = []
    for prefix in (["unshare", "--net"], ["unshare", "--net", "--map-root-user"]):
        probe = subprocess.run(prefix + ["ip", "link", "set", "lo", "up"], capture_output=True, text=True)
        if probe.returncode == 0:
            return prefix, ""
        reasons.append(f"{' '.join(prefix)}: {probe.stderr.strip()}")
    return None, "no private network namespace can be made here (" + "; ".join(reasons) + ")"


class LocalNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prefix, reason = namespace_command()
        if prefix is None:
            print(f"\nlocal network tests skipped: {reason}", file=sys.stderr)
            raise unittest.SkipTest(reason)
        cases = [{"name": name, "url": url, "env": env} for name, url, env, *_ in CASES]
        run = subprocess.run(prefix + [sys.executable, str(HERE / "local_network_driver.py"), json.dumps(cases)],
                             capture_output=True, text=True, timeout=600,
                             env={**os.environ, "WEBCRATE": WEBCRATE})
        if run.returncode == 77:
            print(f"\nlocal network tests skipped: {run.stderr.strip()}", file=sys.stderr)
            raise unittest.SkipTest(run.stderr.strip())
        if run.returncode != 0:
            raise AssertionError(f"the driver failed ({run.returncode}):\n{run.stderr}")
        report = json.loads(run.stdout)
        cls.origins = report["origins"]
        cls.outcomes = {o["name"]: o for o in report["outcomes"]}

    def test_cases(self):
        for name, url, env, failure, present, untouched in CASES:
            with self.subTest(name):
                o = self.outcomes[name]
                for server in untouched:
                    self.assertEqual(o["requests"][server], [], f"the {server} server was asked")
                self.assertEqual(o["datagrams"], dict.fromkeys(o["datagrams"], 0), "a datagram reached a sink")
                if failure is not None:
                    self.check_failure(o, failure, url)
                else:
                    self.check_archive(o, present)
                if env.get("http_proxy"):
                    self.assertTrue(o["proxied"], "nothing went through the proxy")

    def check_failure(self, o, failure, url):
        self.assertEqual(o["returncode"], 1, o["stderr"])
        lines = o["stderr"].splitlines()
        self.assertEqual(len(lines), 1, o["stderr"])
        match = FAILURE_LINE.match(lines[0])
        self.assertIsNotNone(match, lines[0])
        self.assertEqual(int(match.group(1)), failure, lines[0])
        self.assertEqual(match.group(2), url.format(**self.origins))
        self.assertIn("redirected into the local network", match.group(3))
        self.assertIn("/secret-page.html", match.group(3), "the hop is not named")
        self.assertEqual(o["files"], [], "a file was left")

    def check_archive(self, o, present):
        self.assertEqual(o["returncode"], 0, o["stderr"])
        self.assertEqual(o["stderr"], "")
        wanted = [p.format(**self.origins) for p in present]
        self.assertEqual(o["locations"][0], wanted[0], "the page must be the first part")
        self.assertCountEqual(o["locations"], wanted)
        if not any("secret" in p for p in present):
            self.assertFalse(o["secret_in_archive"])

    def test_pooled_connection_is_judged_again(self):
        o = self.outcomes["loopback address redirected to a public page"]
        self.assertEqual(o["requests"]["lo4"], ["/to-public-page"])

    def test_public_page_refuses_every_more_local_reference(self):
        # The same refusals, named one by one, so a failure says which leaked.
        for name in ("public page", "public page through a proxy on loopback",
                     "loopback address redirected to a public page"):
            locations = self.outcomes[name]["locations"]
            for absent in PUBLIC_PAGE_ABSENT:
                with self.subTest(name, reference=absent):
                    self.assertNotIn(absent.format(**self.origins), locations)
        # The proxy was asked for the public resources, never for a secret.
        proxied = self.outcomes["public page through a proxy on loopback"]["proxied"]
        self.assertIn(self.origins["pub"] + "/pub.png", proxied)
        self.assertFalse([u for u in proxied if "secret" in u], proxied)

    @unittest.skipUnless(CHROMIUM, "no Chromium")
    def test_peer_to_peer_probe_ran_and_got_nothing(self):
        # The datagram counts above mean something only if the page's
        # script did try: it had WebTransport and wrote what it got.
        o = self.outcomes["public page trying WebRTC and WebTransport in a browser"]
        self.assertIsNotNone(o.get("probe"), "the page's probe is missing from the archive")
        seen = json.loads(o["probe"])
        self.assertEqual(seen["webtransport"], "function")
        self.assertEqual(len(seen["transports"]), 5, seen)
        self.assertNotIn("ready", seen["transports"].values())
        self.assertFalse(set(seen["peers"]) & {"connected", "completed", "data channel open"}, seen)


if __name__ == "__main__":
    unittest.main()
