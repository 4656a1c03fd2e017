#!/usr/bin/env bash
# Writes cmake/startup.order, the functions of the shared libraries that a
# participant runs while it starts, makes its endpoints, matches a peer and
# then idles, in the order Callgrind first lists them. The libraries are
# linked with that order where the linker takes one (see "Startup code
# together" in CMakeLists.txt): the code a process runs then lies on a few
# pages, instead of a few functions on nearly every 64 KiB the kernel maps
# around each fault.
# Four runs of bench/idle_participant under Callgrind (valgrind), ten
# topics each, discovery by unicast to loopback: alone, then with a peer
# process (not under Callgrind) that joins later, then with one that was
# there first; and by multicast with a peer that joins later; then one
# run of a type given by its TypeCode (below). Run it again after
# large changes: names that are gone are skipped by the linker, and new
# functions are laid out after the listed ones.
#   BUILD_DIR  the Release build with bench/idle_participant (default
#              build-rel; BENCH=1)
#   SECONDS_IDLE  seconds each run idles after it is ready (default 35: past
#              the thirty-second locator pings, checks and purges)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
idle=${SECONDS_IDLE:-35}
prog=$build/bench/idle_participant
[ -x "$prog" ] || { echo "no $prog: build it first (BENCH=1 BUILD_TYPE=Release)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
domain=$(( 150 + $$ % 50 ))
common=(--peer 127.0.0.1 --no-multicast --topics 10)
grind=(valgrind --tool=callgrind --demangle=no --dump-line=no --compress-strings=no --compress-pos=no)

"${grind[@]}" --callgrind-out-file="$work/alone.cg" "$prog" --domain "$domain" "${common[@]}" \
  --seconds "$idle" >"$work/alone.log" 2>&1
# A peer that joins later (started once the measured run is under way),
# then one that was there first; each peer outlives the measured run, which
# waits for the match before it idles.
"${grind[@]}" --callgrind-out-file="$work/joined.cg" "$prog" --domain $((domain + 1)) "${common[@]}" --peers 1 \
  --seconds "$idle" >"$work/joined.log" 2>&1 &
measured=$!
sleep 5
"$prog" --domain $((domain + 1)) "${common[@]}" --peers 1 --seconds $((idle + 120)) >/dev/null 2>&1 &
wait "$measured"
"$prog" --domain $((domain + 2)) "${common[@]}" --peers 1 --seconds $((idle + 120)) >/dev/null 2>&1 &
"${grind[@]}" --callgrind-out-file="$work/joining.cg" "$prog" --domain $((domain + 2)) "${common[@]}" --peers 1 \
  --seconds "$idle" >"$work/joining.log" 2>&1
# Discovery by multicast, as by default, with a peer that joins later.
"${grind[@]}" --callgrind-out-file="$work/multicast.cg" "$prog" --domain $((domain + 3)) --topics 10 --peers 1 \
  --seconds "$idle" >"$work/multicast.log" 2>&1 &
measured=$!
sleep 5
"$prog" --domain $((domain + 3)) --topics 10 --peers 1 --seconds $((idle + 120)) >/dev/null 2>&1 &
wait "$measured"

# A type given by its TypeCode (bench/scale/scale_peer's Message, 10 + 10
# endpoints on topics of their own), where that program was built: its
# TypeObject and serialization programs are built at start. It idles until
# SIGINT.
scale=$build/bench/scale/scale_peer
runs=("$work/alone.cg" "$work/joined.cg" "$work/joining.cg" "$work/multicast.cg")
if [ -x "$scale" ]; then
  "${grind[@]}" --callgrind-out-file="$work/typecode.cg" "$scale" --index 0 --count 1 --start-ns "$(date +%s%N)" \
    --layout own --domain $((domain + 4)) --peer 127.0.0.1 --no-multicast >"$work/typecode.log" 2>&1 &
  measured=$!
  for _ in $(seq 600); do
    grep -q '^matched' "$work/typecode.log" && break
    sleep 0.1
  done
  sleep "$idle"
  kill -INT "$measured"
  wait "$measured" || true
  runs+=("$work/typecode.cg")
fi

python3 - "${runs[@]}" >cmake/startup.order <<'EOF'
import re, sys
libraries = re.compile(r"/lib(zephcore|zephc|orxmonitoring2|orxdlc)\.so")
print("# The functions a participant runs as it starts, makes endpoints, matches")
print("# and idles (scripts/startup_order.sh writes this file; one symbol a line).")
seen = set()
for path in sys.argv[1:]:
    ours = False
    for line in open(path, errors="replace"):
        if line.startswith("ob="):
            ours = libraries.search(line) is not None
        elif ours and line.startswith("fn="):
            name = line[3:].strip()
            # Callgrind names a function it has no symbol for by its address.
            if name.startswith("0x") or "'" in name or name in seen:
                continue
            seen.add(name)
            print(name)
EOF
echo "cmake/startup.order: $(grep -vc '^#' cmake/startup.order) functions"
