"""A one-node Slurm cluster on this machine, entirely inside a temporary
folder: its own munged (own key and socket), slurmctld and slurmd on free
ports of 127.0.0.1. Leaving the `with` block cancels what still runs, stops
the daemons, kills any job step left, and removes the folder.

    with SlurmCluster() as cluster:
        result = cluster.run("sbatch", "--wait", "job.sh")

Needs root and Debian's slurm-wlm and munge; raises unittest.SkipTest
without them."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from daemons import Daemon, kill_marked
from slurm_conf import node_hardware, slurm_conf

PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "sinfo", "squeue", "scontrol", "scancel")
# slurmd loads a cgroup plugin even when no other plugin uses cgroups.
# cgroup/v2 (picked by itself on a cgroup2 machine) then wants a systemd
# scope of slurmd's own; cgroup/v1 touches nothing until a plugin asks it
# for a cgroup, and none here does.
CGROUP_CONF = "CgroupPlugin=cgroup/v1\nCgroupAutomount=no\n"
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])


class ClusterError(RuntimeError):
    pass


def unusable_reason():
    """Why a test cluster cannot start here, or None."""
    if os.geteuid() != 0:
        return "a Slurm test cluster runs its daemons as root; run the tests as root"
    missing = [name for name in PROGRAMS if not shutil.which(name, path=SEARCH_PATH)]
    if missing:
        return f"{', '.join(missing)} not installed (apt-get install slurm-wlm munge)"
    return None


def free_ports(count):
    """`count` distinct ports of 127.0.0.1 that nothing listens on."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


class SlurmCluster:
    """The cluster; `conf` is its slurm.conf, `env` the environment its
    client commands run with, `node` its one node's name."""

    def __init__(self, ready_timeout=60):
        self.ready_timeout = ready_timeout
        self.node = socket.gethostname().split(".")[0]
        self.folder = None
        self.daemons = []
        self.up = False

    def __enter__(self):
        reason = unusable_reason()
        if reason:
            raise unittest.SkipTest(reason)
        self.folder = Path(tempfile.mkdtemp(prefix="slurm-cluster-"))
        # munged wants every client able to reach its socket's folder.
        self.folder.chmod(0o755)
        self.conf = self.folder / "slurm.conf"
        self.env = dict(_outside_slurm(os.environ), SLURM_CONF=str(self.conf))
        try:
            self._write_files()
            self._start_daemons()
            self._wait_until_idle()
            self.up = True
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def run(self, *args, timeout=300):
        """Runs a client command (sbatch, squeue, ...) against this cluster."""
        argv = [_program(args[0]), *args[1:]]
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def array_tasks(self, job_id):
        """{task id: {field: value}} of an array job's tasks, from
        `scontrol show job` (finished jobs stay listed for 5 minutes)."""
        result = self.run("scontrol", "show", "job", "--oneliner", str(job_id), timeout=60)
        if result.returncode != 0:
            raise ClusterError(f"scontrol show job {job_id} failed: {result.stderr.strip()}")
        tasks = {}
        for line in result.stdout.splitlines():
            fields = dict(word.split("=", 1) for word in line.split() if "=" in word)
            if "ArrayTaskId" in fields:
                tasks[int(fields["ArrayTaskId"])] = fields
        return tasks

    def logs(self):
        """The end of each daemon's log, for a failure message."""
        pieces = []
        for name in ("munged", "slurmctld", "slurmd"):
            log = self.folder / f"{name}.log"
            text = log.read_text(errors="replace") if log.is_file() else ""
            if not text.strip():  # died before opening its log: what it said instead
                out = self.folder / f"{name}.out"
                text = out.read_text(errors="replace") if out.is_file() else ""
            tail = "\n".join(text.splitlines()[-25:])
            pieces.append(f"--- {name} ---\n{tail or '(nothing written)'}")
        return "\n".join(pieces)

    def stop(self):
        """Stops everything and removes the folder; safe to call twice."""
        if self.folder is None:
            return
        # Only a controller that came up answers; one still starting would
        # keep scancel retrying for many seconds.
        if self.up and self._daemons_alive():
            self.run("scancel", "--user=root", timeout=30)
        for daemon in reversed(self.daemons):
            daemon.stop()
        kill_marked(f"SLURM_CONF={self.conf}")
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None
        self.daemons = []
        self.up = False

    def _write_files(self):
        key = self.folder / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o600)
        for folder in ("state", "spool"):
            (self.folder / folder).mkdir()
        # Our own empty plugin stack, not the machine's /etc/slurm one.
        (self.folder / "plugstack.conf").write_text("")
        (self.folder / "cgroup.conf").write_text(CGROUP_CONF)
        controller_port, node_port = free_ports(2)
        hardware = node_hardware(_program("slurmd"))
        self.conf.write_text(slurm_conf(self.folder, self.node, hardware, controller_port, node_port))

    def _start_daemons(self):
        f = self.folder
        # In the foreground munged logs to stderr, which lands in munged.out.
        self._start("munged", "--foreground", "--force", f"--key-file={f / 'munge.key'}",
                    f"--socket={f / 'munge.socket'}", f"--pid-file={f / 'munged.pid'}",
                    f"--seed-file={f / 'munged.seed'}")
        self._wait_for(lambda: (f / "munge.socket").exists(), "munged to make its socket")
        self._start("slurmctld", "-D", "-f", str(self.conf))
        self._start("slurmd", "-D", "-f", str(self.conf), "-N", self.node)

    def _start(self, name, *args):
        output = self.folder / f"{name}.out"
        self.daemons.append(Daemon(name, [_program(name), *args], self.env, output))

    def _wait_until_idle(self):
        self._wait_for(lambda: self._node_state() == "idle", f"node {self.node} to be idle in sinfo")

    def _node_state(self):
        result = self.run("sinfo", "--noheader", "--Node", f"--nodes={self.node}", "--format=%T",
                          timeout=30)
        return result.stdout.strip() if result.returncode == 0 else None

    def _wait_for(self, ready, what):
        deadline = time.monotonic() + self.ready_timeout
        while not ready():
            gone = [f"{d.name} exited with status {d.exit_status()}" for d in self.daemons
                    if d.exit_status() is not None]
            if gone or time.monotonic() > deadline:
                why = "; ".join(gone) or f"still waiting after {self.ready_timeout} s"
                raise ClusterError(f"Slurm test cluster in {self.folder}: waited for {what}, "
                                   f"but {why}. Daemons' logs:\n{self.logs()}")
            time.sleep(0.1)

    def _daemons_alive(self):
        return self.daemons and all(d.exit_status() is None for d in self.daemons)


def _outside_slurm(environ):
    """`environ` without the variables of a Slurm job or command, so tests
    run inside a real cluster's job do not hand its settings to ours."""
    prefixes = ("SLURM_", "SBATCH_", "SALLOC_", "SRUN_", "SQUEUE_", "SINFO_")
    return {name: value for name, value in environ.items() if not name.startswith(prefixes)}


def _program(name):
    return shutil.which(name, path=SEARCH_PATH) or name
