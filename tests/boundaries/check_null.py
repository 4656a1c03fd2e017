#!/usr/bin/env python3
"""Fails when C++ code spells the null pointer NULL instead of nullptr.

The C++ code is every .cpp file under the given folders, and every header
there except the headers that must compile as C: those under src/ (the
header check compiles them as C11) unless they say they are C++ only
(an #error line naming "C++ only"), and those that a C file (.c) of the
folders includes. Comments, string and character literals are not code
and are not read.

Usage: check_null.py <folder> [<folder> ...]
       check_null.py --self-test
"""
import pathlib
import re
import sys
import tempfile

STRIP = re.compile(r"\bR\"([^(\s]*)\(.*?\)\1\"|/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'",
                   re.S)
NULL = re.compile(r"(?<![\w])NULL(?![\w])")
INCLUDE = re.compile(r"^\s*#\s*include\s*\"([^\"]+)\"", re.M)
SUFFIXES = (".h", ".hpp", ".cpp")
CPP_ONLY = re.compile(r"#error.*C\+\+ only")


def blank(match: re.Match) -> str:
    """A comment or literal gone, its line breaks kept (line numbers hold)."""
    return "\n" * match.group(0).count("\n") or " "


def c_headers(folders: list) -> set:
    """The names of the headers the C files include (by file name)."""
    names = set()
    for folder in folders:
        for path in folder.rglob("*.c"):
            names.update(pathlib.PurePath(m.group(1)).name for m in INCLUDE.finditer(path.read_text(errors="replace")))
    return names


def check(folders: list) -> list:
    problems = []
    skip = c_headers(folders)
    for folder in folders:
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file() or path.name in skip:
                continue
            raw = path.read_text(errors="replace")
            if path.suffix != ".cpp" and folder.name == "src" and not CPP_ONLY.search(raw):
                continue
            text = STRIP.sub(blank, raw)
            for match in NULL.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                problems.append("%s:%d: NULL in C++ code (nullptr)" % (path, line))
    return problems


def self_test() -> int:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "src"
        root.mkdir()
        (root / "CHeader.h").write_text("#define NONE NULL\n")
        (root / "Good.cpp").write_text("/* NULL */ int *p = nullptr; // NULL\nconst char *s = \"NULL\";\nint NULLX;\n"
                                       "const char *raw = R\"x(\n  NULL \"\n)x\";\n")
        (root / "Bad.h").write_text("#ifndef __cplusplus\n#error C++ only\n#endif\nint *q =\n  NULL;\n")
        (root / "Peer.c").write_text("#include \"sub/Peer.h\"\nvoid *r = NULL;\n")
        (root / "Peer.h").write_text("#define NONE NULL\n")
        found = check([root])
        expected = ["%s:5: NULL in C++ code (nullptr)" % (root / "Bad.h")]
        if found != expected:
            print("self-test failed:", found)
            return 1
    print("self-test passed")
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    problems = check([pathlib.Path(a) for a in sys.argv[1:]])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
