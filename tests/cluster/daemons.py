"""Daemons run in the foreground as children of the test, and a sweep for
the processes they left behind."""

import os
import signal
import subprocess
import time
from pathlib import Path


class Daemon:
    """One daemon started in the foreground; what it writes to stdout and
    stderr goes to `output` (a file path)."""

    def __init__(self, name, argv, env, output):
        self.name = name
        self.output = Path(output)
        with open(self.output, "wb") as sink:
            self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=sink,
                                            stderr=subprocess.STDOUT, start_new_session=True)

    def exit_status(self):
        """None while it runs, else its exit status."""
        return self.process.poll()

    def stop(self, grace=10):
        """SIGTERM, then SIGKILL if it is still there after `grace` seconds."""
        if self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(grace)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def marked(entry):
    """Ids of the live processes (other than this one) whose environment
    holds `entry` ("NAME=value"). Job steps and tasks inherit the environment
    of the daemons and commands that made them, so this finds them even after
    they were reparented away."""
    wanted = entry.encode()
    return [pid for pid in _process_ids()
            if pid != os.getpid() and wanted in _environment(pid) and not _ended(pid)]


def kill_marked(entry, grace=10):
    """SIGKILLs every process `marked(entry)` finds, again until none is
    left (one may fork while we look), waiting up to `grace` seconds for
    each round to end; returns their ids."""
    killed = []
    for _ in range(5):
        pids = marked(entry)
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while any(not _ended(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.02)
        killed += pids
    return killed


def _process_ids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def _environment(pid):
    try:
        return Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:  # gone, or not ours to read
        return []


def _ended(pid):
    """Gone, or a zombie waiting for whoever adopted it to reap it."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return True
    return any(line.startswith("State:") and "Z" in line.split()[1] for line in status.splitlines())
