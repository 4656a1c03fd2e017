#!/usr/bin/env python3
"""The C and C++ sources keep the house format (.clang-format at the root).

    check_format.py ROOT          fails, naming the files, when clang-format
                                  would change any tracked source file
    check_format.py --apply ROOT  rewrites those files in place

The files are the tracked *.h, *.hpp, *.c and *.cpp under src/, tests/ and
bench/. clang-format's output differs between major versions, so the check
runs with the version the project formats with (FORMAT_VERSION) and is
skipped (exit 77) when that version is not installed.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

FORMAT_VERSION = 14
SKIP = 77
FOLDERS = ("src/", "tests/", "bench/")
SUFFIXES = (".h", ".hpp", ".c", ".cpp")


def find_clang_format():
    for name in ("clang-format-%d" % FORMAT_VERSION, "clang-format"):
        path = shutil.which(name)
        if path is None:
            continue
        out = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        if ("version %d." % FORMAT_VERSION) in out:
            return path
    return None


def tracked_sources(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--"] + list(FOLDERS),
                         capture_output=True, text=True, check=True).stdout
    return [f for f in out.split("\0") if f.endswith(SUFFIXES)]


def needs_format(tool, root, batch):
    """The files of batch that clang-format would change."""
    result = subprocess.run([tool, "--dry-run", "--Werror"] + batch, cwd=root,
                            capture_output=True, text=True)
    if result.returncode == 0:
        return []
    changed = set()
    for line in result.stderr.splitlines():
        # "path:line:col: error: code should be clang-formatted"
        if "code should be clang-formatted" in line:
            changed.add(line.split(":", 1)[0])
    if not changed:
        sys.stderr.write(result.stderr)
        raise SystemExit("clang-format failed")
    return sorted(changed)


def batches(files, size=40):
    for i in range(0, len(files), size):
        yield files[i:i + size]


def main(argv):
    apply = "--apply" in argv
    args = [a for a in argv if a != "--apply"]
    root = os.path.abspath(args[0] if args else ".")
    tool = find_clang_format()
    if tool is None:
        print("clang-format %d is not installed: check skipped" % FORMAT_VERSION)
        return SKIP
    files = tracked_sources(root)
    if apply:
        for batch in batches(files):
            subprocess.run([tool, "-i"] + batch, cwd=root, check=True)
        return 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        unformatted = [f for part in pool.map(lambda b: needs_format(tool, root, b), batches(files)) for f in part]
    if unformatted:
        print("not in the house format (scripts/format.sh fixes them):")
        for f in unformatted:
            print("  " + f)
        return 1
    print("%d files in the house format" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
