"""A replaced archive survives a power loss right after the run: the new
file is on disk before it takes the old one's name, and the folder holding
that name is on disk after. Checked on the real binary's system calls."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import FIXTURES, WEBCRATE


def system_calls(folder, title):
    page = (FIXTURES / "site" / "index.html").resolve().as_uri()
    trace = Path(folder) / "trace"
    # LeakSanitizer cannot run under ptrace; every other test checks leaks.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                             "-o", str(trace), WEBCRATE, title, page, folder],
                            capture_output=True, text=True, timeout=120, env=env)
    if result.returncode != 0:
        raise AssertionError(f"strace or webcrate failed ({result.returncode}): {result.stderr}")
    calls = []
    for line in trace.read_text().splitlines():
        m = re.match(r'\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)', line)
        if m:
            calls.append((m.group(1), m.group(2), int(m.group(3))))
    return calls


class DurableReplaceTest(unittest.TestCase):
    def test_file_synced_then_renamed_then_folder_synced(self):
        with tempfile.TemporaryDirectory() as folder:
            target = Path(folder) / "T.mht"
            target.write_bytes(b"an earlier archive")
            calls = system_calls(folder, "T")
            self.assertIn(b"MIME-Version: 1.0", target.read_bytes(), "the archive replaced the earlier file")

            def index(predicate, start=0, what=""):
                for i in range(start, len(calls)):
                    if predicate(calls[i]):
                        return i
                self.fail(f"no {what} after call {start} in {calls}")

            temp_open = index(lambda c: c[0] == "openat" and ".webcrate-" in c[1] and "O_CREAT" in c[1],
                              what="temporary file opened")
            temp_fd = calls[temp_open][2]
            temp_sync = index(lambda c: c[0] in ("fsync", "fdatasync") and c[1] == str(temp_fd), temp_open,
                              "fsync of the temporary file")
            rename = index(lambda c: c[0].startswith("rename") and str(target) in c[1], temp_open, "rename")
            self.assertLess(temp_sync, rename, "the file must be on disk before it replaces the old one")
            folder_open = index(lambda c: c[0] == "openat" and f'"{folder}"' in c[1] and "O_DIRECTORY" in c[1]
                                and c[2] >= 0, rename, "the folder opened after the rename")
            folder_fd = calls[folder_open][2]
            index(lambda c: c[0] in ("fsync", "fdatasync") and c[1] == str(folder_fd) and c[2] == 0, folder_open,
                  "fsync of the folder")


if __name__ == "__main__":
    unittest.main()
