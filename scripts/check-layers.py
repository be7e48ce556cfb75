#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers, lowest first: the failure type and the platform's text, the
operating system's services (os/), the capture engine (capture/), the
platform components over it (platform/), the program's parameters and
Main, the run over a list of pages (batch/), and the process entry points
(entry/). A file may include its own
layer's headers and those of the layers below it.
"""
import pathlib
import re
import sys

LAYERS = ["base", "os", "capture", "platform", "app", "batch", "entry"]
BASE = {"Failure.h", "Failure.cpp", "Text.h", "RunReported.h"}
APP = {"ParseParams.h", "ParseParams.cpp", "Main.h", "Main.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path: str) -> str | None:
    """The layer of a path relative to src/; None for one that is no file of ours."""
    first = path.split("/", 1)[0]
    if first in ("os", "capture", "platform", "batch", "entry"):
        return first
    if path in BASE:
        return "base"
    if path in APP:
        return "app"
    return None


def violations(src: pathlib.Path) -> list[str]:
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".in") or not file.is_file():
            continue
        name = file.relative_to(src).as_posix()
        own = layer_of(name)
        if own is None:
            found.append(f"{name}: in no layer; add it to scripts/check-layers.py")
            continue
        for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
            theirs = layer_of(included)
            if theirs is not None and LAYERS.index(theirs) > LAYERS.index(own):
                found.append(f"{name}: includes {included}, of the {theirs} layer above its own ({own})")
    return found


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    found = violations(src)
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
