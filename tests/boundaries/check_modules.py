#!/usr/bin/env python3
"""Checks the module graph of src/ against its includes.

A module is a folder under src/; each zeph_module() of its CMakeLists files
is one library, whose files are those of its folder (not of a subfolder that
holds another library). Rules:
  - the include graph between modules has no cycle, and neither has the one
    between libraries;
  - no file includes another module's *_impl.h;
  - every library another one includes is in that one's DEPS (directly or
    through a DEPS chain);
  - no include goes up the layer order that the architecture document lists
    (under "## Layer order", one numbered line per layer from the bottom up,
    the layer's modules in backticks before the colon), even where DEPS would
    allow it; every module is in that list;
  - a layer may list libraries of one of its modules from the bottom up, one
    "- `library`: ..." line each under the layer's line: no include goes from
    one of them to a library listed after it, and every library whose folder
    lies inside a listed library's folder is listed too.
Usage: check_modules.py <src folder> <architecture document>
       check_modules.py --self-test     check the rules on a planted tree
"""
import pathlib
import re
import sys
import tempfile

MODULE = re.compile(r"zeph_module\s*\(\s*NAME\s+(\S+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LAYER_LINE = re.compile(r"^(\d+)\.\s+([^:\n]*)", re.M)
LIBRARY_LINE = re.compile(r"^\s+-\s+`([^`]+)`", re.M)


def read_layers(doc):
    """Module name -> layer number, from the document's layer-order list."""
    text = doc.read_text()
    start = text.find("## Layer order")
    if start < 0:
        return {}
    section = text[start:].split("\n## ", 1)[0]
    layers = {}
    for number, names in LAYER_LINE.findall(section):
        for name in re.findall(r"`([^`]+)`", names):
            layers[name] = int(number)
    return layers


def read_library_order(doc):
    """Library name -> rank, from the "- `library`" lines of the layer order."""
    text = doc.read_text()
    start = text.find("## Layer order")
    if start < 0:
        return {}
    section = text[start:].split("\n## ", 1)[0]
    return {name: rank for rank, name in enumerate(LIBRARY_LINE.findall(section))}


def library_order_problems(mods, edges, order, doc_name):
    """Includes from a listed library to one listed after it, and libraries
    inside a listed one's folder that the list leaves out."""
    problems = []
    listed = [mods[name][0] for name in order if name in mods]
    for name in sorted(order):
        if name not in mods:
            problems.append(f"library {name} of the order in {doc_name} does not exist")
    for name, (folder, _) in sorted(mods.items()):
        if name not in order and any(d in folder.parents for d in listed):
            problems.append(f"library {name} is not in the library order of {doc_name}")
    for me, outs in sorted(edges.items()):
        for other in sorted(outs):
            if me in order and other in order and order[other] > order[me]:
                problems.append(f"{me}: includes {other}, listed above it in the library order of {doc_name}")
    return problems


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


def layer_problems(root, module_files, layers, doc_name):
    """Upward includes between modules, and modules the order leaves out;
    module_files holds (module, file, include) for each include of another
    module's header."""
    if not layers:
        return [f"{doc_name}: no layer order found"]
    problems = []
    for module in sorted(p.name for p in root.iterdir() if p.is_dir()):
        if module not in layers:
            problems.append(f"module {module} is not in the layer order of {doc_name}")
    for module, path, inc in module_files:
        other = pathlib.Path(inc).parts[0]
        if module in layers and other in layers and layers[other] > layers[module]:
            problems.append(f"{path.relative_to(root)}: includes {inc}, of layer {layers[other]} ({other}) "
                            f"above layer {layers[module]} ({module})")
    return problems


def check(root, doc):
    root = root.resolve()
    mods = read_modules(root)
    dirs = {d: name for name, (d, _) in mods.items()}
    edges, module_edges, problems, module_files = {n: set() for n in mods}, {}, [], []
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
                module_files.append((my_module, path, inc))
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
    problems += layer_problems(root, module_files, read_layers(doc), doc.name)
    problems += library_order_problems(mods, edges, read_library_order(doc), doc.name)
    return problems


SELF_TEST_DOC = """# Architecture

## Layer order

1. `base`: the bottom
2. `mid`, `side`: two modules of one layer
   (a continuation line names no module); mid's libraries from the bottom up:
   - `mid_part`: the lower one
   - `mid_top`: the upper one

## Other
3. `top`: not in the section
"""

# An upward include whose DEPS allow it (base -> mid), one within a layer
# (mid -> side), downward ones, a module the order leaves out (extra), an
# include up mid's library order (mid_part -> mid_top) and a library inside
# a listed one's folder that the order leaves out (mid_low).
SELF_TEST_FILES = {
    "base/CMakeLists.txt": "zeph_module(NAME base_core SOURCES Core.cpp DEPS mid_part)\n",
    "base/Core.cpp": '#include "base/Core.h"\n#include "mid/Part.h"\n',
    "base/Core.h": "\n",
    "mid/CMakeLists.txt": "zeph_module(NAME mid_part SOURCES Part.cpp DEPS side_bit mid_top)\n",
    "mid/Part.h": '#include "side/Bit.h"\n',
    "mid/Part.cpp": '#include "mid/Part.h"\n#include "mid/top/Top.h"\n',
    "mid/top/CMakeLists.txt": "zeph_module(NAME mid_top SOURCES Top.cpp)\n",
    "mid/top/Top.h": "\n",
    "mid/top/Top.cpp": '#include "mid/top/Top.h"\n',
    "mid/low/CMakeLists.txt": "zeph_module(NAME mid_low SOURCES Low.cpp DEPS mid_top)\n",
    "mid/low/Low.cpp": '#include "mid/top/Top.h"\n',
    "side/CMakeLists.txt": "zeph_module(NAME side_bit SOURCES Bit.cpp)\n",
    "side/Bit.h": "\n",
    "side/Bit.cpp": '#include "side/Bit.h"\n',
    "extra/CMakeLists.txt": "zeph_module(NAME extra_one SOURCES One.cpp DEPS base_core)\n",
    "extra/One.cpp": '#include "base/Core.h"\n',
}


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in SELF_TEST_FILES.items():
            (root / "src" / name).parent.mkdir(parents=True, exist_ok=True)
            (root / "src" / name).write_text(text)
        (root / "architecture.md").write_text(SELF_TEST_DOC)
        got = check(root / "src", root / "architecture.md")
        (root / "src/base/Core.cpp").write_text('#include "base/Core.h"\n')
        (root / "src/mid/Part.cpp").write_text('#include "mid/Part.h"\n')
        (root / "src/mid/low/Low.cpp").write_text("\n")
        (root / "src/mid/low/CMakeLists.txt").unlink()
        (root / "architecture.md").write_text(SELF_TEST_DOC.replace("2. `mid`", "2. `extra`, `mid`"))
        clean = check(root / "src", root / "architecture.md")
    want = [
        "module extra is not in the layer order of architecture.md",
        "base/Core.cpp: includes mid/Part.h, of layer 2 (mid) above layer 1 (base)",
        "library mid_low is not in the library order of architecture.md",
        "mid_part: includes mid_top, listed above it in the library order of architecture.md",
    ]
    if got != want or clean:
        print("self-test failed:", *got, "then:", *clean, sep="\n  ")
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    problems = check(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
