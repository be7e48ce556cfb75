"""Prints how long the test cluster takes to come up (node idle in sinfo),
to run one trivial job, and to stop without trace.

    python3 tests/cluster/time_start_stop.py [ROUNDS]"""

import sys
import tempfile
import time
from pathlib import Path

from slurm_cluster import SlurmCluster


def one_round():
    started = time.monotonic()
    with SlurmCluster() as cluster:
        up = time.monotonic()
        with tempfile.TemporaryDirectory() as run:
            script = Path(run) / "true.sh"
            script.write_text("#!/bin/sh\nexit 0\n")
            result = cluster.run("sbatch", "--wait", f"--output={run}/out", str(script))
            if result.returncode != 0:
                raise SystemExit(f"a trivial job failed: {result.stderr}")
        ran = time.monotonic()
    stopped = time.monotonic()
    return up - started, ran - up, stopped - ran


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print("start_s  job_s  stop_s")
    for _ in range(rounds):
        print("  ".join(f"{seconds:6.2f}" for seconds in one_round()))


if __name__ == "__main__":
    main()
