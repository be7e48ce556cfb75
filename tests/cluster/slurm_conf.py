"""The slurm.conf of a one-node test cluster whose every file lives in one
folder, and the node's hardware line as slurmd itself reads it."""

import subprocess
from pathlib import Path

# The fields of `slurmd -C` that describe CPUs; memory is left out so a node
# never drains because a little less is free than when it was measured.
HARDWARE_FIELDS = ("CPUs", "Boards", "SocketsPerBoard", "CoresPerSocket", "ThreadsPerCore")


def node_hardware(slurmd):
    """'CPUs=.. Boards=..' for this machine, from `slurmd -C`."""
    result = subprocess.run([slurmd, "-C"], capture_output=True, text=True, timeout=60)
    fields = dict(word.split("=", 1) for word in result.stdout.split() if "=" in word)
    if result.returncode != 0 or "CPUs" not in fields:
        raise RuntimeError(f"`{slurmd} -C` did not report this machine's CPUs "
                           f"(exit {result.returncode}): {result.stdout}{result.stderr}")
    return " ".join(f"{name}={fields[name]}" for name in HARDWARE_FIELDS if name in fields)


def slurm_conf(folder, node, hardware, controller_port, node_port):
    """The text of slurm.conf for `node` (this machine's short host name),
    its state, spool, pid and log files all under `folder`."""
    f = Path(folder)
    lines = [
        "ClusterName=webcrate-test",
        f"SlurmctldHost={node}(127.0.0.1)",
        f"SlurmctldPort={controller_port}",
        f"SlurmdPort={node_port}",
        "SlurmUser=root",
        "SlurmdUser=root",
        "AuthType=auth/munge",
        f"AuthInfo=socket={f / 'munge.socket'}",
        "CredType=cred/munge",
        # No cgroups: the test machine may be a container without them.
        "ProctrackType=proctrack/linuxproc",
        "TaskPlugin=task/none",
        "JobAcctGatherType=jobacct_gather/none",
        "AccountingStorageType=accounting_storage/none",
        "JobCompType=jobcomp/none",
        "SwitchType=switch/none",
        "MpiDefault=none",
        "MailProg=/bin/true",
        f"PlugStackConfig={f / 'plugstack.conf'}",
        # Jobs start as soon as they are submitted, one CPU each, side by side.
        "SchedulerType=sched/builtin",
        "SelectType=select/cons_tres",
        "SelectTypeParameters=CR_CPU",
        "ReturnToService=2",
        # A cancelled job is killed at once rather than after 30 s of grace.
        "KillWait=1",
        f"StateSaveLocation={f / 'state'}",
        f"SlurmdSpoolDir={f / 'spool'}",
        f"SlurmctldPidFile={f / 'slurmctld.pid'}",
        f"SlurmdPidFile={f / 'slurmd.pid'}",
        f"SlurmctldLogFile={f / 'slurmctld.log'}",
        f"SlurmdLogFile={f / 'slurmd.log'}",
        f"NodeName={node} NodeAddr=127.0.0.1 {hardware} State=UNKNOWN",
        f"PartitionName=test Nodes={node} Default=YES MaxTime=INFINITE State=UP",
    ]
    return "\n".join(lines) + "\n"
