#!/usr/bin/env bash
# An idle participant's CPU time and memory at rest, ours beside Eclipse
# Cyclone DDS's (a comparison peer only), one process per participant with
# a writer and a reader on each of TOPICS keyed, reliable topics (10 + 10
# endpoints by default), alternated run by run:
#   alone   the one participant in its domain;
#   peer    two such processes (the same implementation), every writer
#           matched with the other's reader; the first one is measured.
# Each run waits until the process printed "ready" (every endpoint made and,
# with a peer, matched), lets it settle for SETTLE seconds, then measures
# over WINDOW seconds: CPU time (the run time of all its threads, from
# /proc/PID/task/*/schedstat, in ms per second), its wake-ups (the threads'
# time slices, per second), and at the end its RSS and thread count.
# Prints one line per run and the medians per implementation and case.
#   BUILD_DIR  the Release build with bench/idle_participant and
#              bench/idle_cyclone (default build-rel; BENCH=1)
#   RUNS       runs per implementation and case (default 3)
#   WINDOW     the measured window in seconds (default 30, the longest
#              period of ours at rest: the locator pings and checks)
#   SETTLE     seconds after "ready" before it (default 3)
#   TOPICS     topics per participant (default 10; 0: a participant
#              without endpoints)
#   CASES      the cases to run (default "alone peer")
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
runs=${RUNS:-3}
window=${WINDOW:-30}
settle=${SETTLE:-3}
topics=${TOPICS:-10}
cases=${CASES:-alone peer}
ours=$build/bench/idle_participant
theirs=$build/bench/idle_cyclone
for tool in "$ours" "$theirs"; do
  [ -x "$tool" ] || { echo "no $tool: build it first (BENCH=1 BUILD_TYPE=Release)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
domain=$(( 150 + $$ % 50 ))
# Cyclone DDS on loopback with unicast discovery, as ours is run.
export CYCLONEDDS_URI="<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>\
<AllowMulticast>false</AllowMulticast></General><Discovery><Peers><Peer address=\"127.0.0.1\"/></Peers>\
<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>"

# Starts one participant ($1: ours or cyclone; $2: peers to wait for) in
# the background, its output in $work/$3; prints its pid.
start() {
  local side=$1 peers=$2 out=$work/$3
  local lifetime=$(( settle + window + 60 ))
  if [ "$side" = ours ]; then
    "$ours" --domain "$domain" --peer 127.0.0.1 --no-multicast --topics "$topics" --peers "$peers" \
      --seconds "$lifetime" >"$out" 2>&1 &
  else
    "$theirs" "$domain" "$topics" "$peers" "$lifetime" >"$out" 2>&1 &
  fi
  echo $!
}

# Waits up to 60 s for "ready" in $work/$1.
ready() {
  for _ in $(seq 600); do
    grep -q '^ready' "$work/$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The run time (ns) and time slices of all threads of pid $1.
cpu_of() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1; n += $3} END {printf "%d %d\n", t, n}'
}

# One run: $1 side, $2 case; prints "side case cpu_ms_per_s wakeups_per_s rss_kb threads".
run() {
  local side=$1 kind=$2 peers=0 other=""
  [ "$kind" = peer ] && peers=1
  local pid
  pid=$(start "$side" "$peers" measured)
  [ "$kind" = peer ] && other=$(start "$side" 1 other)
  if ! ready measured || { [ -n "$other" ] && ! ready other; }; then
    echo "$side $kind: not ready" >&2
    kill "$pid" $other 2>/dev/null
    wait 2>/dev/null
    return 1
  fi
  sleep "$settle"
  read -r t0 n0 < <(cpu_of "$pid")
  sleep "$window"
  read -r t1 n1 < <(cpu_of "$pid")
  local rss threads
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)
  threads=$(ls /proc/"$pid"/task | wc -l)
  kill "$pid" $other 2>/dev/null
  wait 2>/dev/null
  awk -v s="$side" -v k="$kind" -v t=$(( t1 - t0 )) -v n=$(( n1 - n0 )) -v w="$window" -v r="$rss" -v h="$threads" \
    'BEGIN {printf "%s %s %.3f %.1f %d %d\n", s, k, t / 1e6 / w, n / w, r, h}'
}

printf "%-8s %-6s %12s %12s %10s %8s\n" side case "cpu ms/s" "wakeups/s" "rss KB" threads
for kind in $cases; do
  for i in $(seq "$runs"); do
    for side in ours cyclone; do
      line=$(run "$side" "$kind") || continue
      echo "$line" >>"$work/results"
      echo "$line" | awk '{printf "%-8s %-6s %12s %12s %10s %8s\n", $1, $2, $3, $4, $5, $6}'
    done
  done
done
echo "medians:"
python3 - "$work/results" $cases <<'EOF2'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])] if len(sys.argv) > 1 else []
for kind in sys.argv[2:]:
    for side in ("ours", "cyclone"):
        mine = [r for r in rows if r[0] == side and r[1] == kind]
        if not mine:
            continue
        col = lambda i: statistics.median(float(r[i]) for r in mine)
        print("%-8s %-6s %12.3f %12.1f %10d %8d" % (side, kind, col(2), col(3), col(4), col(5)))
EOF2
