#!/usr/bin/env bash
# How much code and data a round trip's answering side touches per hop:
# runs zephc_perf's pong and Cyclone DDS's ddsperf's pong under valgrind,
# each answering a native ping on loopback, and prints per hop (one sample
# taken and one written) of the pong's busiest thread:
#   - the instructions and the 64-byte code lines run at least once per
#     hop (callgrind with an instruction-level dump);
#   - the misses of simulated first-level caches of 32 KiB, 8 ways, for
#     instructions and data, and of 64 KiB, 16 ways (cachegrind; the
#     process alone, without the other one's evictions).
# Code beyond the first-level cache is fetched again on every hop; a
# round trip on one core also evicts each side's lines for the other's.
#   BUILD_DIR     the build with zephc_perf (default build-bench)
#   RELIABILITY   reliable or best-effort (default best-effort)
#   CORE          the core of every process (default 6)
set -uo pipefail
cd "$(dirname "$0")/.."
reliability=${RELIABILITY:-best-effort}
core=${CORE:-6}
needs="valgrind python3"
. bench/ddsperf_peer.sh
export CYCLONEDDS_URI=$(cyclone_config)
u=()
[ "$reliability" = best-effort ] && u=(-u)

# Runs the pong ($1: ours or ddsperf) under valgrind with options $2.. for
# 25 s, pinged natively for 10 s after 6 s of start-up.
under_valgrind() {
  local side=$1
  shift
  if [ "$side" = ours ]; then
    taskset -c "$core" valgrind "$@" "$perf_tool" --role pong --size 64 --reliability "$reliability" \
      --domain "$domain" --peer 127.0.0.1 --no-multicast --seconds 25 >/dev/null 2>&1 &
    local pong=$!
    sleep 6
    taskset -c "$core" "$perf_tool" --role ping --size 64 --reliability "$reliability" --domain "$domain" \
      --peer 127.0.0.1 --no-multicast --seconds 10 >/dev/null 2>&1
    kill -INT "$pong" 2>/dev/null
  else
    taskset -c "$core" valgrind "$@" ddsperf -i "$domain" "${u[@]}" -D 25 pong >/dev/null 2>&1 &
    local pong=$!
    sleep 6
    taskset -c "$core" ddsperf -i "$domain" "${u[@]}" -D 10 ping size 64 >/dev/null 2>&1
  fi
  wait "$pong" 2>/dev/null
}

# Code lines and instructions per hop from the callgrind files $work/cg.*:
# the busiest thread, its hops counted by the calls of $1.
code_lines() {
  python3 - "$1" "$work"/cg.* <<'EOF'
import collections, sys
marker, files = sys.argv[1], sys.argv[2:]
def total(f):
    for line in open(f):
        if line.startswith("totals:"):
            return int(line.split()[1])
    return 0
busiest = max(files, key=total)
executed, hops, obj, after_calls, callee = collections.Counter(), 0, "", False, ""
for line in open(busiest):
    if line.startswith("ob="):
        obj = line[3:].strip()
    elif line.startswith("cfn="):
        callee = line[4:].strip()
    elif line.startswith("calls="):
        after_calls = True
        if callee == marker:
            hops += int(line[6:].split()[0])
    elif after_calls:
        after_calls = False
    elif line.startswith("0x"):
        f = line.split()
        executed[(obj, int(f[0], 16) >> 6)] += int(f[2])
lines = sum(1 for n in executed.values() if n >= 0.9 * hops)
print("%d hops, %d instructions and %d code lines (%.1f KB) per hop" % (hops, total(busiest) // max(hops, 1), lines, lines / 16))
EOF
}

# Misses per hop from the cachegrind file $1 and the instructions per hop $2.
misses() {
  awk -v per="$2" '/^summary:/ { printf "I1 %.0f, D1 %.0f misses per hop", $3 / $2 * per, ($6 + $9) / $2 * per }' "$1"
}

for side in ours ddsperf; do
  marker=PRESPsWriter_writeInternal
  [ "$side" = ddsperf ] && marker=dds_take
  rm -f "$work"/cg.*
  under_valgrind "$side" --tool=callgrind --dump-instr=yes --compress-pos=no --compress-strings=no \
    --separate-threads=yes --callgrind-out-file="$work/cg.%p"
  summary=$(code_lines "$marker")
  per=$(echo "$summary" | awk '{ print $3 }')
  caches=""
  for geometry in 32768,8,64 65536,16,64; do
    under_valgrind "$side" --tool=cachegrind --cache-sim=yes --I1="$geometry" --D1="$geometry" \
      --LL=524288,8,64 --cachegrind-out-file="$work/cache.out"
    caches="$caches; ${geometry%%,*} B: $(misses "$work/cache.out" "$per")"
  done
  echo "$side pong, $reliability 64 B: $summary$caches"
done
