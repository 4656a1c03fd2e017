#!/usr/bin/env python3
"""Fails when a function body in the given folders runs longer than 200 lines.

A function is counted from the first line of its signature to its closing
brace, lambdas and local classes included. Long functions are split into
named steps in the order the behaviour runs. A function listed in WAIVED
(none today) is reported, not failed.

Usage: check_function_length.py <folder> [<folder> ...]
       check_function_length.py --self-test
"""
import pathlib
import re
import sys
import tempfile

LIMIT = 200
# path relative to its folder -> function names that may still run longer.
WAIVED = {}
STRIP = re.compile(r"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'|^\s*#[^\n]*(?:\\\n[^\n]*)*",
                   re.S | re.M)
CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$|extern\s*\"\"\s*$")
CONTROL = re.compile(r"\b(if|for|while|switch|catch|return|sizeof|alignof|decltype)\s*\(")
SIGNATURE_END = re.compile(r"\)\s*(?:const\s*|noexcept\s*(?:\([^()]*\))?\s*|ORX_NOEXCEPT\s*|override\s*|final\s*"
                           r"|->\s*[\w:<>,*&\s]+)*$")
NAME = re.compile(r"([~\w:]+)\s*\($")


def blank(match: re.Match) -> str:
    text = match.group(0)
    keep = '""' if text.startswith('"') else "''" if text.startswith("'") else " "
    return keep + "\n" * text.count("\n")


def function_name(header: str) -> str:
    depth = 0
    for i in range(len(header) - 1, -1, -1):
        if header[i] == ")":
            depth += 1
        elif header[i] == "(":
            depth -= 1
            if depth == 0:
                match = NAME.search(header[: i + 1])
                return match.group(1).split("::")[-1] if match else "?"
    return "?"


def functions(text: str):
    """(name, first line, last line) of every function body in the text."""
    for name, first, last, _ in definitions(text):
        yield name, first, last


def definitions(text: str):
    """(name, first line, last line, signature) of every function body in the text.

    The signature is the text from the end of the previous statement to the
    opening brace, with comments, strings and preprocessor lines blanked."""
    text = STRIP.sub(blank, text)
    stack = []  # ("container" | "function" | "other", name, first line, signature)
    boundary = 0
    for i, c in enumerate(text):
        if c in ";":
            boundary = i + 1
        elif c == "{":
            header = text[boundary:i]
            inside = any(entry[0] == "function" for entry in stack)
            stripped = header.strip()
            if inside:
                stack.append(("other", "", 0, ""))
            elif CONTAINER.search(stripped):
                stack.append(("container", "", 0, ""))
            elif SIGNATURE_END.search(stripped) and not CONTROL.search(stripped.split("\n")[-1] if stripped else ""):
                first = text.count("\n", 0, boundary + len(header) - len(header.lstrip())) + 1
                stack.append(("function", function_name(re.sub(r"\)\s*[^)]*$", ")", stripped)), first, stripped))
            else:
                stack.append(("other", "", 0, ""))
            boundary = i + 1
        elif c == "}":
            if stack:
                kind, name, first, signature = stack.pop()
                if kind == "function":
                    yield name, first, text.count("\n", 0, i) + 1, signature
            boundary = i + 1


def check(src: pathlib.Path) -> list:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".c", ".cpp", ".h"):
            continue
        relative = str(path.relative_to(src))
        for name, first, last in functions(path.read_text(errors="replace")):
            length = last - first + 1
            if length > LIMIT and name not in WAIVED.get(relative, set()):
                problems.append(f"{relative}:{first}: {name} runs {length} lines (at most {LIMIT})")
    return problems


def self_test() -> int:
    body = "    x();\n" * (LIMIT - 2)
    text = (
        "namespace a {\n"
        f"static int shortOne(int v) noexcept\n{{\n{body[: len(body) // 2]}}}\n"
        "struct S {\n"
        f"    void method() const {{\n{body}    }}\n"  # exactly LIMIT lines
        "};\n"
        "int table[] = {1, 2, 3};\n"
        f"int tooLong(int v)\n{{\n    auto f = [](int k) {{ return k; }};\n{body}}}\n"
        "}\n"
    )
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "m").mkdir()
        (root / "m" / "F.cpp").write_text(text)
        got = check(root)
    first = text[: text.index("int tooLong")].count("\n") + 1
    want = [f"m/F.cpp:{first}: tooLong runs {LIMIT + 2} lines (at most {LIMIT})"]
    if got != want:
        print("self-test failed:", *got, sep="\n  ")
        return 1
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if not sys.argv[1:]:
        print(__doc__)
        return 2
    problems = []
    for folder in sys.argv[1:]:
        problems += [f"{folder.rstrip('/')}/{entry}" for entry in check(pathlib.Path(folder))]
    for entry in problems:
        print(entry)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
