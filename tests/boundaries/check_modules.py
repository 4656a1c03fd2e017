#!/usr/bin/env python3
"""Checks the module graph of src/ against its includes.

A module is a folder under src/; each zeph_module() of its CMakeLists files
is one library, whose files are those of its folder (not of a subfolder that
holds another library). Rules:
  - the include graph between modules has no cycle, and neither has the one
    between libraries;
  - no file includes another module's *_impl.h;
  - every library another one includes is in that one's DEPS (directly or
    through a DEPS chain).
Usage: check_modules.py <src folder>
"""
import pathlib
import re
import sys

MODULE = re.compile(r"zeph_module\s*\(\s*NAME\s+(\S+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_modules(root):
    mods = {}
    for lists in sorted(root.rglob("CMakeLists.txt")):
        m = MODULE.search(lists.read_text())
        if not m:
            continue
        body = m.group(2)
        deps = re.search(r"\bDEPS\b(.*?)(?:\bLIBS\b|\bSOURCES\b|\bDELIVERABLE\b|$)", body, re.S)
        mods[m.group(1)] = (lists.parent, set(deps.group(1).split()) if deps else set())
    return mods


def owner_of(path, dirs):
    for d in [path.parent, *path.parents]:
        if d in dirs:
            return dirs[d]
    return None


def cycles(graph):
    """The strongly connected parts of more than one node (Tarjan)."""
    index, low, stack, on, comps = {}, {}, [], set(), []

    def strong(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                strong(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for v in sorted(graph):
        if v not in index:
            strong(v)
    return comps


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    mods = read_modules(root)
    dirs = {d: name for name, (d, _) in mods.items()}
    edges, module_edges, problems = {n: set() for n in mods}, {}, []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".c", ".cpp", ".h"):
            continue
        me = owner_of(path, dirs)
        my_module = path.relative_to(root).parts[0]
        for inc in INCLUDE.findall(path.read_text(errors="replace")):
            target = root / inc
            if not target.exists():
                continue
            module = target.relative_to(root).parts[0]
            if module != my_module:
                module_edges.setdefault(my_module, set()).add(module)
                if target.name.endswith("_impl.h"):
                    problems.append(f"{path.relative_to(root)}: includes {inc}, private to module {module}")
            other = owner_of(target, dirs)
            if me is None or other is None or other == me:
                continue
            edges[me].add(other)
    # reachability through DEPS
    def closure(n, seen=None):
        seen = set() if seen is None else seen
        for d in mods[n][1]:
            if d in mods and d not in seen:
                seen.add(d)
                closure(d, seen)
        return seen
    for n, outs in edges.items():
        reach = closure(n)
        for o in sorted(outs - reach):
            problems.append(f"{n}: includes {o} without it in DEPS")
    for kind, graph in (("modules", module_edges), ("libraries", edges)):
        for comp in cycles(graph):
            problems.append(f"cycle between {kind}: " + ", ".join(comp))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
