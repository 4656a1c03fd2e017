#!/usr/bin/env python3
"""Fails when internal code in src/ uses a namespace other than the one its
module owns.

A module's internals (whatever is neither in the extern "C" interface nor
file-local in an anonymous namespace) live in zeph::<module>::detail, where
<module> is the first folder under src/ (src/commend/srw/X.cpp belongs to
zeph::commend::detail). Namespace aliases are not checked. A module that is a library of its own
with a C++ interface also owns that interface's namespace (PUBLIC).

Usage: check_namespaces.py <src folder>
       check_namespaces.py --self-test
"""
import pathlib
import re
import sys
import tempfile

STRIP = re.compile(r"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
NAMED = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)\s*\{")
SUFFIXES = (".h", ".hpp", ".c", ".cpp")
# zephc's API; the monitoring library's requester helpers
# (monitoring/remoteAdmin/MonitoringCommandClient.h).
PUBLIC = {"zephc": "zephc", "monitoring": "zeph::monitoring"}


def blank(match: re.Match) -> str:
    return "\n" * match.group(0).count("\n")


def check(src: pathlib.Path) -> list:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        module = path.relative_to(src).parts[0]
        expected = "zeph::%s::detail" % module
        text = STRIP.sub(blank, path.read_text(errors="replace"))
        for match in NAMED.finditer(text):
            if match.group(1) != expected and match.group(1) != PUBLIC.get(module):
                line = text.count("\n", 0, match.start()) + 1
                problems.append("%s:%d: namespace %s (the module's is %s)" %
                                (path.relative_to(src), line, match.group(1), expected))
    return problems


def self_test() -> int:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "vrak" / "pool").mkdir(parents=True)
        (root / "vrak" / "pool" / "Good.cpp").write_text(
            "namespace {\nint a;\n}\nnamespace zeph::vrak::detail {\nint b;\n}\n"
            "namespace alias = zeph::vrak::detail;\n/* namespace old { */\n")
        (root / "vrak" / "pool" / "Bad.h").write_text("namespace vrak_pool {\n}\nnamespace zeph::xcdr::detail {\n}\n")
        found = check(root)
        expected = ["vrak/pool/Bad.h:1: namespace vrak_pool (the module's is zeph::vrak::detail)",
                    "vrak/pool/Bad.h:3: namespace zeph::xcdr::detail (the module's is zeph::vrak::detail)"]
        if found != expected:
            print("self-test failed:", found)
            return 1
    print("self-test passed")
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    problems = check(pathlib.Path(sys.argv[1]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
