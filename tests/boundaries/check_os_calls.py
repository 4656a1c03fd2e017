#!/usr/bin/env python3
"""Fails when a folder outside the OS layer calls the platform unlisted.

The OS layer (src/osapi, src/log, src/clock, src/advlog) calls the platform;
every other folder goes through its functions, except the folders that the
table "Platform calls outside the OS layer" of docs/platform.md lists, and
those only with the calls listed there. A listed call that the folder no
longer makes fails as well, so that the table stays exact. The byte-order
header <arpa/inet.h> is included by the OS layer alone: the others take
the byte order from osapi/utility/String.h (ORXOsapiUtility_htonl and its
kin).

Usage: check_os_calls.py <src folder> <platform.md>
       check_os_calls.py --self-test
"""
import pathlib
import re
import sys
import tempfile

OS_LAYER = {"osapi", "log", "clock", "advlog"}
PLATFORM_CALLS = (
    "socket bind connect listen accept accept4 sendto sendmsg sendmmsg recvfrom recvmsg recvmmsg recv send "
    "setsockopt getsockopt getsockname getpeername shutdown close read write pread pwrite poll ppoll "
    "epoll_create epoll_create1 epoll_ctl epoll_wait select pselect ioctl fcntl mmap munmap mprotect "
    "shm_open shm_unlink ftruncate open openat creat getrandom gettid syscall clock_gettime clock_getres "
    "clock_nanosleep nanosleep usleep sleep gettimeofday sched_yield getpid kill fork execve dlopen dlsym "
    "dlclose getaddrinfo freeaddrinfo gethostname getifaddrs freeifaddrs if_nametoindex if_indextoname "
    "if_nameindex eventfd pipe pipe2 unlink flock lockf getrusage uname"
).split()
OS_ONLY_HEADERS = ("arpa/inet.h",)
OS_ONLY_INCLUDE = re.compile(r"^\s*#\s*include\s*<(" + "|".join(re.escape(h) for h in OS_ONLY_HEADERS) + r")>", re.M)
CALL = re.compile(r"(?<![\w.>])(::\s*)?\b(" + "|".join(PLATFORM_CALLS) + r"|pthread_\w+)\s*\(")
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\])*"')
SECTION = "## Platform calls outside the OS layer"
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|([^|]*)\|")


def blank(match: re.Match) -> str:
    """A comment or string gone, its line breaks kept (line numbers hold)."""
    text = match.group(0)
    return '""' if text.startswith('"') else "\n" * text.count("\n") or " "


def own_function(text: str, name: str) -> bool:
    """The file defines a function or method of that name itself."""
    return re.search(r"\b(?:bool|void|int|int32_t|int64_t|uint32_t|auto|size_t|ssize_t)\s*\**\s*"
                     + name + r"\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{", text) is not None


def folder_of(relative: pathlib.PurePath) -> str:
    """module/sub for a file in a module's sub-folder, else the module."""
    return "/".join(relative.parts[:2]) if len(relative.parts) > 2 else relative.parts[0]


def read_allowed(platform_md: pathlib.Path) -> dict:
    allowed = {}
    in_section = False
    for line in platform_md.read_text().splitlines():
        if line.startswith("## "):
            in_section = line.strip() == SECTION
            continue
        match = ROW.match(line) if in_section else None
        if match:
            allowed[match.group(1)] = set(re.findall(r"`(\w+)`", match.group(2)))
    return allowed


def platform_calls(src: pathlib.Path):
    """(folder, call, 'file:line') of every platform call outside the OS layer."""
    for path in sorted(src.rglob("*")):
        relative = path.relative_to(src)
        if path.suffix not in (".c", ".cpp", ".h") or relative.parts[0] in OS_LAYER:
            continue
        text = COMMENT.sub(blank, path.read_text(errors="replace"))
        text = STRING.sub('""', text)
        for match in OS_ONLY_INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield folder_of(relative), "<" + match.group(1) + ">", f"{relative}:{line}"
        for match in CALL.finditer(text):
            name = match.group(2)
            before = text[max(0, match.start() - 40):match.start()]
            if match.group(1) is None and re.search(r"\w\s*::\s*$", before):
                continue  # a class's or namespace's function of that name
            if match.group(1) is not None and re.search(r"\w\s*$", before):
                continue
            if match.group(1) is None and own_function(text, name):
                continue
            line = text.count("\n", 0, match.start()) + 1
            yield folder_of(relative), name, f"{relative}:{line}"


def check(src: pathlib.Path, platform_md: pathlib.Path) -> list:
    allowed = read_allowed(platform_md)
    used = {}
    problems = []
    for folder, name, where in platform_calls(src):
        if name.startswith("<"):
            problems.append(f"{where}: {name} is for the OS layer only")
            continue
        used.setdefault(folder, set()).add(name)
        if name not in allowed.get(folder, set()):
            problems.append(f"{where}: {name}() is not listed for {folder} in {platform_md.name}")
    for folder, names in sorted(allowed.items()):
        for name in sorted(names - used.get(folder, set())):
            problems.append(f"{platform_md.name}: {folder} is listed with {name}(), which it no longer calls")
    return problems


def self_test() -> int:
    doc = f"# Platform\n\n{SECTION}\n\n| folder | calls | why |\n|---|---|---|\n" \
          "| `net/udp` | `sendto`, `close` | listed |\n| `gone` | `socket` | stale |\n"
    files = {
        "osapi/Socket.cpp": "int f() { return socket(1, 2, 3); }\n",
        "net/udp/Send.cpp": "/* a\n * comment */\nvoid g(int s) { sendto(s, 0, 0, 0, 0, 0); ::close(s); }\n",
        "net/udp/Other.cpp": "void h(int s) { x.close(); p->send(); ns::read(s); }\n",
        "net/udp/Order.cpp": "#include <netinet/in.h>\n#include <arpa/inet.h>\n",
        "osapi/Order.cpp": "#include <arpa/inet.h>\n",
        "net/tcp/Conn.cpp": "struct C { bool close() noexcept { return true; } void d() { close(); } };\n"
                            "void k() {\n  clock_gettime(0, 0);\n}\n",
    }
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / "src" / name).parent.mkdir(parents=True, exist_ok=True)
            (root / "src" / name).write_text(text)
        (root / "platform.md").write_text(doc)
        got = check(root / "src", root / "platform.md")
    want = [
        "net/tcp/Conn.cpp:3: clock_gettime() is not listed for net/tcp in platform.md",
        "net/udp/Order.cpp:2: <arpa/inet.h> is for the OS layer only",
        "platform.md: gone is listed with socket(), which it no longer calls",
    ]
    if got != want:
        print("self-test failed:", *got, sep="\n  ")
        return 1
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    problems = check(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
    for entry in problems:
        print(entry)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
