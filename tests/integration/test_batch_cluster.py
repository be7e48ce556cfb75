"""webcrate-batch as a Slurm job array on a real one-node cluster started
for the test: four tasks share one list by reading the array's variables
(no --shard), and every page lands in the shared destination exactly once.
Also what the test cluster itself promises: it leaves nothing behind."""

import json
import os
import re
import shlex
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import WEBCRATE, Server, parse_archive

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "cluster"))
from daemons import marked  # noqa: E402
from slurm_cluster import ClusterError, SlurmCluster  # noqa: E402

WEBCRATE_BATCH = os.environ.get("WEBCRATE_BATCH") or str(
    Path(shutil.which(WEBCRATE) or WEBCRATE).resolve().parent / "webcrate-batch")
TASKS = 4
PAGES = 12
STYLE = b"body { color: #123456 }\n"


def write_site(root):
    """PAGES pages sharing one stylesheet; returns their paths."""
    (root / "style.css").write_bytes(STYLE)
    paths = []
    for n in range(1, PAGES + 1):
        name = f"page-{n:02}.html"
        (root / name).write_text(f'<!doctype html>\n<html><head><title>Page {n}</title>\n'
                                 f'<link rel="stylesheet" href="style.css"></head>\n'
                                 f'<body><p>Body of page {n}</p></body></html>\n')
        paths.append("/" + name)
    return paths


def write_list(path, entries):
    """`entries` as Title<TAB>URL lines, with a comment and a blank line among
    them; returns {url: its 1-based line number}."""
    lines = ["# pages of the local test site", ""]
    numbers = {}
    for i, (title, url) in enumerate(entries):
        if i == PAGES // 2:
            lines.append("")
        lines.append(f"{title}\t{url}")
        numbers[url] = len(lines)
    path.write_text("\n".join(lines) + "\n")
    return numbers


def job_script(run):
    """The array's batch script: one webcrate-batch per task, its report named
    by the task, its exit status echoed into the task's output and kept."""
    report = shlex.quote(str(run / "report-")) + '"$SLURM_ARRAY_TASK_ID".jsonl'
    return (f"#!/bin/sh\n"
            f"{shlex.quote(WEBCRATE_BATCH)} --report {report} "
            f"{shlex.quote(str(run / 'list.txt'))} {shlex.quote(str(run / 'dest'))}\n"
            f"status=$?\necho \"webcrate-batch exit status $status\"\nexit $status\n")


def read_reports(run):
    """{task: [report line as dict]} of every report the tasks wrote."""
    reports = {}
    for path in sorted(run.glob("report-*.jsonl")):
        task = int(path.stem.split("-")[1])
        reports[task] = [json.loads(line) for line in path.read_text().splitlines() if line.strip()]
    return reports


class JobArrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(WEBCRATE_BATCH, os.X_OK):
            raise unittest.SkipTest(f"{WEBCRATE_BATCH} is not built (set WEBCRATE_BATCH to another)")
        cls.temp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.temp.cleanup)
        run = Path(cls.temp.name)
        (run / "site").mkdir()
        (run / "dest").mkdir()
        paths = write_site(run / "site")
        cls.server = Server(run / "site").__enter__()
        cls.addClassCleanup(cls.server.stop)
        cls.pages = {f"page-{n:02}": cls.server.url(p) for n, p in enumerate(paths, 1)}
        cls.lines = write_list(run / "list.txt", cls.pages.items())
        (run / "job.sh").write_text(job_script(run))
        cls.cluster = SlurmCluster().__enter__()
        cls.addClassCleanup(cls.cluster.stop)
        cls.run_folder = run
        cls.sbatch = cls.cluster.run("sbatch", f"--array=0-{TASKS - 1}", "--wait",
                                     f"--output={run / 'task-%a.out'}", f"--chdir={run}",
                                     "--job-name=webcrate-batch", str(run / "job.sh"))
        found = re.search(r"Submitted batch job (\d+)", cls.sbatch.stdout)
        cls.job_id = int(found.group(1)) if found else None

    def task_outputs(self):
        return "\n".join(f"--- task {p.name} ---\n{p.read_text(errors='replace')}"
                         for p in sorted(self.run_folder.glob("task-*.out")))

    def test_every_task_ended_with_status_zero(self):
        self.assertEqual(self.sbatch.returncode, 0,
                         f"sbatch --wait: {self.sbatch.stderr}\n{self.task_outputs()}")
        self.assertIsNotNone(self.job_id, self.sbatch.stdout)
        tasks = self.cluster.array_tasks(self.job_id)
        self.assertEqual(sorted(tasks), list(range(TASKS)))
        for task, fields in tasks.items():
            self.assertEqual((fields["JobState"], fields["ExitCode"]), ("COMPLETED", "0:0"), task)
            output = (self.run_folder / f"task-{task}.out").read_text()
            self.assertIn("webcrate-batch exit status 0\n", output, output)

    def test_each_page_archived_once_as_its_own_archive(self):
        written = sorted(p.name for p in (self.run_folder / "dest").iterdir())
        self.assertEqual(written, sorted(f"{title}.mht" for title in self.pages), self.task_outputs())
        for title, url in self.pages.items():
            message, parts = parse_archive(self.run_folder / "dest" / f"{title}.mht")
            self.assertEqual(message.get_content_type(), "multipart/related", title)
            locations = {headers["content-location"]: body for headers, body in parts}
            self.assertEqual(parts[0][0]["content-location"], url, "the page comes first")
            self.assertIn(f"Body of page {int(title[-2:])}</p>".encode(), parts[0][1])
            self.assertEqual(locations.get(url.rsplit("/", 1)[0] + "/style.css"), STYLE, title)

    def test_each_page_fetched_by_one_task_only(self):
        fetched = [path for path, _ in self.server.requests if path.startswith("/page-")]
        self.assertCountEqual(fetched, [url[len(self.server.url("")):] for url in self.pages.values()])

    def test_reports_joined_hold_every_page_saved_once(self):
        reports = read_reports(self.run_folder)
        self.assertEqual(sorted(reports), list(range(TASKS)), self.task_outputs())
        joined = [entry for task in sorted(reports) for entry in reports[task]]
        self.assertEqual(len(joined), PAGES, [(e["title"], e["status"]) for e in joined])
        self.assertCountEqual([entry["url"] for entry in joined], self.pages.values())
        for entry in joined:
            self.assertEqual(entry["status"], "saved", entry)
            self.assertEqual(entry["url"], self.pages[entry["title"]], entry)
            self.assertEqual(entry["line"], self.lines[entry["url"]], entry)
            self.assertEqual(Path(entry["file"]).resolve(),
                             (self.run_folder / "dest" / f"{entry['title']}.mht").resolve(), entry)

    def test_every_task_took_a_share(self):
        reports = read_reports(self.run_folder)
        for task in range(TASKS):
            self.assertTrue(reports.get(task), f"task {task} archived nothing:\n{self.task_outputs()}")


class ClusterTest(unittest.TestCase):
    """The test cluster leaves no process and no file behind, whether it
    came up or not."""

    def test_stops_without_trace_even_with_a_job_running(self):
        with tempfile.TemporaryDirectory() as outside:
            pid_file = Path(outside) / "job.pid"
            with SlurmCluster() as cluster:
                script = cluster.folder / "forever.sh"
                script.write_text(f"#!/bin/sh\necho $$ > {shlex.quote(str(pid_file))}\n"
                                  "exec sleep 3600\n")
                output = cluster.folder / "forever.out"
                submitted = cluster.run("sbatch", f"--output={output}", str(script))
                self.assertEqual(submitted.returncode, 0, submitted.stderr)
                job_pid = self.wait_for_pid(pid_file, cluster)
                folder, conf = cluster.folder, cluster.conf
                self.assertIn(job_pid, marked(f"SLURM_CONF={conf}"),
                              "the job is among the cluster's processes")
            self.assertFalse(folder.exists(), folder)
            self.assertEqual(marked(f"SLURM_CONF={conf}"), [], "daemons or job steps left running")

    def test_failing_to_come_up_says_why_and_cleans_up(self):
        # Given no time at all, the node cannot be idle yet.
        with self.assertRaises(ClusterError) as raised:
            SlurmCluster(ready_timeout=0).__enter__()
        message = str(raised.exception)
        self.assertIn("still waiting after 0 s", message)
        for daemon in ("--- munged ---", "--- slurmctld ---", "--- slurmd ---"):
            self.assertIn(daemon, message)
        folder = Path(re.search(r"Slurm test cluster in (\S+):", message).group(1))
        self.assertFalse(folder.exists(), folder)
        self.assertEqual(marked(f"SLURM_CONF={folder / 'slurm.conf'}"), [])

    @staticmethod
    def wait_for_pid(pid_file, cluster):
        """The job's pid, once it has started and written it."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            text = pid_file.read_text().strip() if pid_file.exists() else ""
            if text:
                return int(text)
            time.sleep(0.05)
        raise AssertionError(f"the job never started:\n{cluster.logs()}")


if __name__ == "__main__":
    unittest.main()
