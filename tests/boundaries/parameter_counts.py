#!/usr/bin/env python3
"""Prints, per module, the share of function definitions with long parameter lists.

A module is a folder directly under the given source folder; every function
body in its .cpp files counts once (the same scanner the function-length
check uses, so lambdas and local classes are not counted apart). A function
with LONG or more parameters should take a record of the related arguments
instead. The script measures; it fails nothing.

Usage: parameter_counts.py [--list] [--min N] <src folder> [<module> ...]
       parameter_counts.py --self-test
  --list   also print each long definition as path:line: name (count)
  --min N  what counts as long (default 8)
"""
import pathlib
import re
import sys
import tempfile

from check_function_length import definitions

LONG = 8
OPEN = "(<[{"
CLOSE = ")>]}"


def parameter_list(signature: str) -> str:
    """The text between the parentheses that hold the function's parameters."""
    text = re.sub(r"\)\s*[^)]*$", ")", signature)
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                return text[i + 1 : len(text) - 1]
    return ""


def parameter_count(signature: str) -> int:
    """Top-level commas of the parameter list plus one; `()` and `(void)` are none."""
    inner = parameter_list(signature).strip()
    if inner in ("", "void"):
        return 0
    count, depth = 1, 0
    for c in inner:
        if c in OPEN:
            depth += 1
        elif c in CLOSE:
            depth = max(0, depth - 1)
        elif c == "," and depth == 0:
            count += 1
    return count


def measure(module: pathlib.Path, least: int):
    """(definitions, long ones as (relative path, line, name, count)) of one module."""
    total, long_ones = 0, []
    for path in sorted(module.rglob("*.cpp")):
        for name, first, _, signature in definitions(path.read_text(errors="replace")):
            total += 1
            count = parameter_count(signature)
            if count >= least:
                long_ones.append((str(path.relative_to(module.parent)), first, name, count))
    return total, long_ones


def report(src: pathlib.Path, modules: list, least: int, listing: bool) -> list:
    folders = [src / m for m in modules] if modules else sorted(p for p in src.iterdir() if p.is_dir())
    lines, all_total, all_long = [], 0, 0
    for folder in folders:
        total, long_ones = measure(folder, least)
        if total == 0:
            continue
        all_total += total
        all_long += len(long_ones)
        lines.append(f"{folder.name:20} {len(long_ones):5} of {total:5} = {100.0 * len(long_ones) / total:5.1f} %")
        if listing:
            lines += [f"  {path}:{line}: {name} ({count})" for path, line, name, count in long_ones]
    if all_total:
        lines.append(f"{'all':20} {all_long:5} of {all_total:5} = {100.0 * all_long / all_total:5.1f} %")
    return lines


def self_test() -> int:
    text = (
        "namespace a {\n"
        "static int none(void) noexcept { return 0; }\n"
        "int eight(int a, std::map<int, int> b, int (*c)(int, int), int d, int e, int f, int g, int h)\n"
        "{\n    auto l = [](int p, int q, int r, int s, int t, int u, int v, int w) { return p; };\n"
        "    return l(1, 2, 3, 4, 5, 6, 7, 8);\n}\n"
        "struct S {\n    void seven(int, int, int, int, int, int, int) const {}\n};\n"
        "}\n"
    )
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "m").mkdir()
        (root / "m" / "F.cpp").write_text(text)
        got = report(root, [], LONG, True)
    want = ["m                        1 of     3 =  33.3 %", "  m/F.cpp:3: eight (8)",
            "all                      1 of     3 =  33.3 %"]
    if got != want:
        print("self-test failed:", *got, sep="\n  ")
        return 1
    return 0


def main() -> int:
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    listing = "--list" in args
    args = [a for a in args if a != "--list"]
    least = LONG
    if "--min" in args:
        at = args.index("--min")
        least = int(args[at + 1])
        del args[at : at + 2]
    if not args:
        print(__doc__)
        return 2
    print(*report(pathlib.Path(args[0]), args[1:], least, listing), sep="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
