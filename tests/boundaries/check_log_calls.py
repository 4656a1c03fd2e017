#!/usr/bin/env python3
"""Fails when a log call's arguments do not fit its template's text.

Log templates are declared in X-macro lists as X(NAME, id, "text"). Two
call forms exist:
- the template form (ORXLog_msg and the modules' macros over it): the
  template's text is the printf format, so the call must pass exactly as
  many arguments as the text has conversions;
- the word form (ORXLog_paramMsg and the macros over it): the line is the
  template's text, " | ", then the caller's own format. The compiler checks
  the caller's format against its arguments; the template's text is part of
  the same format, so it must hold no conversion at all.

A module macro counts as a form when its body hands its own template
parameter to a macro of that form, followed by the variadic arguments.
Macros defined in a .cpp file apply to that file only.

Usage: check_log_calls.py <src folder>
       check_log_calls.py --self-test
"""
import pathlib
import re
import sys
import tempfile

SUFFIXES = (".h", ".hpp", ".cpp")
TEMPLATE = re.compile(r'\bX\(\s*(\w+)\s*,\s*0x[0-9a-fA-F]+u?\s*,\s*"((?:[^"\\]|\\.)*)"')
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)", re.M)
CONVERSION = re.compile(r"%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcspn]")
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
# The base macros: name -> (form, index of the template parameter).
BASE = {"ORXLog_msg": ("template", 6), "ORXLog_paramMsg": ("word", 6)}


def blank(match: re.Match) -> str:
    return "\n" * match.group(0).count("\n") or " "


def conversions(text: str) -> int:
    text = text.replace("%%", "")
    return sum(1 + (m.group(1) == "*") + (m.group(3) == "*") for m in CONVERSION.finditer(text))


def split_call(text: str, start: int):
    """Arguments of the call whose '(' ends at start, or None."""
    args, depth, current, i = [], 0, [], start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            end = i + 1
            while end < len(text) and text[end] != c:
                end += 2 if text[end] == "\\" else 1
            current.append(text[i:end + 1])
            i = end + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(current).strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return None


def derive(defines, known):
    """Adds the macros whose body forwards their template to a known macro."""
    changed = True
    while changed:
        changed = False
        for name, params, body in defines:
            if name in known:
                continue
            for base, (form, index) in list(known.items()):
                for match in re.finditer(r"\b%s\s*\(" % re.escape(base), body):
                    args = split_call(body, match.end())
                    if not args or len(args) <= index + 1:
                        continue
                    tmpl = args[index].strip("() ")
                    rest = [a.strip() for a in args[index + 1:]]
                    if tmpl not in params or "..." not in params:
                        continue
                    if form == "template" and rest != ["##__VA_ARGS__"] and rest != ["__VA_ARGS__"]:
                        continue
                    known[name] = (form, params.index(tmpl))
                    changed = True
                    break
                if name in known:
                    break


def macro_defines(text):
    out = []
    for m in DEFINE.finditer(text):
        params = [p.strip() for p in m.group(2).split(",")]
        out.append((m.group(1), params, m.group(3).replace("\\\n", " ")))
    return out


def check_call(text, match, macro, templates):
    """What is wrong with one call, or None."""
    form, index = macro
    if re.search(r"#\s*define\s+$", text[max(0, match.start() - 20):match.start()]):
        return None
    args = split_call(text, match.end())
    if not args or len(args) <= index:
        return None
    tmpl = args[index].strip("() ")
    if tmpl not in templates:
        return None
    need = conversions(templates[tmpl])
    if form == "word" and need:
        return "with %s: the word form takes a template without conversions" % tmpl
    if form == "template" and need != len(args) - index - 1:
        return "with %s: the template wants %d arguments, the call passes %d" % (tmpl, need, len(args) - index - 1)
    return None


def check(src: pathlib.Path) -> list:
    files = [p for p in sorted(src.rglob("*")) if p.suffix in SUFFIXES and p.is_file()]
    texts = {p: COMMENT.sub(blank, p.read_text(errors="replace")) for p in files}
    templates = {}
    for text in texts.values():
        for m in TEMPLATE.finditer(text):
            templates[m.group(1)] = m.group(2)
    shared = dict(BASE)
    derive([d for p in files if p.suffix != ".cpp" for d in macro_defines(texts[p])], shared)
    problems = []
    for path in files:
        text = texts[path]
        known = dict(shared)
        local = [d for d in macro_defines(text)] if path.suffix == ".cpp" else []
        for name, _, _ in local:
            known.pop(name, None)
        derive(local, known)
        calls = re.compile(r"(?<![\w#])(%s)\s*\(" % "|".join(re.escape(n) for n in known))
        for m in calls.finditer(text):
            problem = check_call(text, m, known[m.group(1)], templates)
            if problem:
                line = text.count("\n", 0, m.start()) + 1
                problems.append("%s:%d: %s %s" % (path.relative_to(src), line, m.group(1), problem))
    return problems


def self_test() -> int:
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        (src / "Templates.h").write_text(
            'X(T_s, 0x1u, "%s\\n")\nX(T_TEMPLATE, 0x2u, "FAILED")\nX(T_ss, 0x3u, "%.*s %s")\n'
            "#define M_LOG(L, TMPL, ...) ORXLog_msg(P, 1, (L), 2, 0, \"m\", (TMPL), ##__VA_ARGS__)\n"
            "#define M_TEXT(L, TMPL, FORMAT, ...) ORXLog_paramMsg(P, 1, (L), 2, 0, \"m\", (TMPL), (FORMAT), "
            "##__VA_ARGS__)\n")
        (src / "A.cpp").write_text(
            'void f() { M_LOG(1, T_s, "x"); M_TEXT(1, T_TEMPLATE, "%d", 3); M_LOG(1, T_ss, 3, "a", "b"); }\n')
        if check(src):
            print("self-test: good calls reported", check(src))
            return 1
        (src / "B.cpp").write_text('void g() { M_TEXT(1, T_s, "%s", "x"); M_LOG(1, T_s); }\n')
        found = check(src)
        if len(found) != 2 or not any("word form" in f for f in found) or not any("wants 1" in f for f in found):
            print("self-test: bad calls not reported", found)
            return 1
    return 0


def main(argv) -> int:
    if argv[1:] == ["--self-test"]:
        return self_test()
    problems = check(pathlib.Path(argv[1]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
