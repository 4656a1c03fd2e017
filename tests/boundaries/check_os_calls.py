#!/usr/bin/env python3
"""Fails when a module outside the OS layer calls the platform directly.

getrandom, open and gettid belong to the OS layer (src/osapi, src/log,
src/clock, src/advlog); every other module goes through its functions.
Usage: check_os_calls.py <src folder>
"""
import pathlib
import re
import sys

OS_LAYER = {"osapi", "log", "clock", "advlog"}
CALLS = re.compile(r"(?<![\w.>:])(getrandom|open|gettid)\s*\(|SYS_gettid")
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\])*"')


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".c", ".cpp", ".h") or path.relative_to(root).parts[0] in OS_LAYER:
            continue
        text = STRING.sub('""', COMMENT.sub(" ", path.read_text(errors="replace")))
        for match in CALLS.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            found.append(f"{path.relative_to(root)}:{line}: {match.group(0)}")
    for entry in found:
        print(entry)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
