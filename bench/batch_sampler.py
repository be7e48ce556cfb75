"""Watches one running process tree from /proc, for batch_bench.py: the
peak of the summed RSS (and PSS) of its processes, the most of them (and
of them ended but not waited for) at once, the root process's own VmHWM,
the most connections any one of some local servers held at once, and,
given a folder, the root's memory as the number of archives in it passes
given marks.

A sample is a moment: a process that lives between two samples is missed,
so short-lived processes are seen at most at the interval's resolution."""
import collections
import os
import socket
import threading
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
# Not what is measured: the driver and the shells it runs commands through.
NOT_COUNTED = {"parallel", "perl", "sh", "bash", "dash"}

Checkpoint = collections.namedtuple("Checkpoint", "done seconds hwm_kib rss_kib")


Stat = collections.namedtuple("Stat", "ppid comm rss_kib zombie")


def read_stats():
    """{pid: Stat} of every process now."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                text = f.read()
        except OSError:
            continue  # ended since the listing
        comm = text[text.index("(") + 1:text.rindex(")")]
        rest = text[text.rindex(")") + 2:].split()
        out[int(name)] = Stat(int(rest[1]), comm, int(rest[21]) * PAGE_KIB, rest[0] == "Z")
    return out


def tree(stats, root):
    """root and every process under it."""
    children = collections.defaultdict(list)
    for pid, stat in stats.items():
        children[stat.ppid].append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in stats:
            found.append(pid)
            todo += children[pid]
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass  # ended, or another user's and we may not look
    return 0


def own_memory(pid):
    """(VmHWM, VmRSS) in KiB, or (0, 0) once it has ended."""
    hwm = rss = 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    hwm = int(line.split()[1])
                elif line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
    except OSError:
        pass
    return hwm, rss


def proc_net_name(address, port):
    """How /proc/net/tcp (on a little-endian machine) writes address:port."""
    return f"{socket.inet_aton(address)[::-1].hex().upper()}:{port:04X}"


def connections_per_endpoint(names):
    """{name: ESTABLISHED connections whose local end is that endpoint},
    names as proc_net_name writes them."""
    counts = dict.fromkeys(names, 0)
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[3] == "01" and fields[1] in counts:
                counts[fields[1]] += 1
    return counts


def count_archives(folder):
    try:
        with os.scandir(folder) as it:
            return sum(1 for e in it if e.name.endswith(".mht") and not e.name.startswith("."))
    except OSError:
        return 0


class Sampler:
    def __init__(self, interval, endpoints=(), folder=None, marks=(), pss_every=1):
        """Samples every `interval` seconds, PSS at every `pss_every`th
        sample only: it walks every mapping, slow for a browser's processes.
        endpoints: (address, port) of the servers whose connections count."""
        self.interval, self.folder = interval, folder
        self.endpoints = {proc_net_name(a, p) for a, p in endpoints}
        self.pss_every = pss_every
        self.marks = list(marks)
        self.peak_rss_kib = self.peak_pss_kib = self.root_hwm_kib = 0
        self.most_connections = self.most_processes = self.most_zombies = 0
        self.samples, self.sampling_seconds = 0, 0.0
        self.checkpoints = []
        self._stopping = threading.Event()
        self._thread = None

    def start(self, root_pid):
        self._root, self._started = root_pid, time.perf_counter()
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def stop(self):
        self._stopping.set()
        if self._thread:
            self._thread.join()

    def _loop(self):
        while not self._stopping.is_set():
            began = time.perf_counter()
            self._sample(self.samples % self.pss_every == 0)
            took = time.perf_counter() - began
            self.samples += 1
            self.sampling_seconds += took
            self._stopping.wait(max(0.0, self.interval - took))

    def _sample(self, with_pss):
        stats = read_stats()
        pids = [p for p in tree(stats, self._root) if stats[p].comm not in NOT_COUNTED]
        self.peak_rss_kib = max(self.peak_rss_kib, sum(stats[p].rss_kib for p in pids))
        self.most_processes = max(self.most_processes, len(pids))
        # Ended but not waited for: a process table that fills as the run goes.
        # The root itself is one between its exit and the wait that ends the run.
        zombies = sum(1 for p in pids if stats[p].zombie and p != self._root)
        self.most_zombies = max(self.most_zombies, zombies)
        if with_pss:
            self.peak_pss_kib = max(self.peak_pss_kib, sum(pss_kib(p) for p in pids))
        hwm, rss = own_memory(self._root)
        self.root_hwm_kib = max(self.root_hwm_kib, hwm)
        if self.endpoints:
            counts = connections_per_endpoint(self.endpoints).values()
            self.most_connections = max(self.most_connections, *counts)
        if self.folder and self.marks:
            done = count_archives(self.folder)
            passed = [m for m in self.marks if done >= m]
            if passed:
                self.marks = self.marks[len(passed):]
                self.checkpoints.append(Checkpoint(done, time.perf_counter() - self._started, hwm, rss))
