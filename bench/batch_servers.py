"""The sites of batch_bench.py, each served by its own delay_server.py,
on a loopback address of its own (127.0.0.2, 127.0.0.3, ...: distinct
hosts) or on a port of its own of 127.0.0.1 (one host, many ports), and
what they logged between two moments."""
import collections
import os
import subprocess
import sys
import time

import gen_sites

HERE = os.path.dirname(os.path.abspath(__file__))

Traffic = collections.namedtuple("Traffic", "requests bad most_connections")


class SiteServers:
    def __init__(self, root, count, delay_ms, logdir, own_addresses=True):
        os.makedirs(logdir, exist_ok=True)
        self._procs, self._endpoint, self._logs = [], {}, {}
        try:
            # All started before any is waited for: twenty start-ups overlap.
            for site in range(count):
                log = os.path.join(logdir, f"site-{site:02d}.log")
                self._logs[site] = [log, 0]
                address = f"127.0.0.{site + 2}" if own_addresses else "127.0.0.1"
                self._procs.append(subprocess.Popen(
                    [sys.executable, os.path.join(HERE, "loopback_server.py"),
                     os.path.join(root, f"site-{site:02d}"), str(delay_ms), address, "--log", log],
                    stdout=subprocess.PIPE, text=True))
            for site, proc in enumerate(self._procs):
                line = proc.stdout.readline()
                if not line.strip().isdigit():
                    raise RuntimeError(f"batch_bench: the delay server of site {site} did not start "
                                       f"(exit status {proc.poll()}); run bench/loopback_server.py "
                                       "by hand to see why")
                self._endpoint[site] = (f"127.0.0.{site + 2}" if own_addresses else "127.0.0.1", int(line))
        except BaseException:
            self.stop()
            raise

    @property
    def count(self):
        return len(self._procs)

    def endpoints(self):
        """(address, port) of every site."""
        return list(self._endpoint.values())

    def address_of(self, host):
        """ADDRESS:PORT for gen_sites' placeholder of a site."""
        for site, (address, port) in self._endpoint.items():
            if host == gen_sites.host_of(site):
                return f"{address}:{port}"
        raise KeyError(f"batch_bench: no site serves {host}")

    def mark(self):
        """What traffic() counts from."""
        for entry in self._logs.values():
            entry[1] = os.path.getsize(entry[0]) if os.path.exists(entry[0]) else 0

    def traffic(self):
        """Requests since mark(), answers other than 200, and the most
        connections (distinct client ports) any one site saw."""
        time.sleep(0.2)  # servers log after answering: let the last lines land
        requests = bad = most = 0
        for log, offset in self._logs.values():
            if not os.path.exists(log):
                continue
            with open(log) as f:
                f.seek(offset)
                lines = f.read().splitlines()
            requests += len(lines)
            bad += sum(1 for ln in lines if ln.split()[1] != "200")
            most = max(most, len({ln.split()[0] for ln in lines}))
        return Traffic(requests, bad, most)

    def stop(self):
        for proc in self._procs:
            if proc.poll() is None:
                proc.terminate()
        for proc in self._procs:
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            if proc.stdout:
                proc.stdout.close()
