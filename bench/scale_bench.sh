#!/usr/bin/env bash
# Many participants on one host, ours against Cyclone DDS in the same run:
# N processes, one participant each (bench/scale/scale_peer.cpp and, on
# Cyclone DDS as shipped, bench/scale/cyclone_scale_peer.c), each with 10
# writers and 10 readers of a keyed type (reliable, keep last 1) on topics
# that every process has and on topics of their own, started at once; the
# two sides alternated run by run. Per run and side:
#   - the time until every process has all its remote matches (writers and
#     readers; the endpoints ignore their own participant's), from the
#     moment the bench started the processes to the slowest one's last
#     match; a process still short after TIMEOUT_MS counts as unmatched;
#     and, for comparison, until the slowest has made its participant,
#     writers and readers;
#   - the resident memory per participant (VmRSS) after IDLE_SECONDS at
#     rest, once all are matched;
#   - the CPU time per participant over those seconds (all its threads'
#     run time, /proc/PID/task/*/schedstat), in ms per second.
# And, with MEMORY=1, from single processes (layout "own": endpoints on
# topics nobody else has) and a pair of processes (layout "pair"): the
# resident memory per writer, per reader (ENDPOINTS of them beyond an
# empty participant) and per matched pair (ENDPOINTS writers in one
# process matched one to one with as many readers in the other, beyond the
# same endpoints unmatched).
# Prints every run's figures and then a table of medians with the ratios
# (ours ÷ Cyclone's). Exit status 1 when a process of ours stayed
# unmatched in a run or exited with an error, 0 otherwise.
#   BUILD_DIR     the build with the programs (default build-rel: a
#                 Release build, BUILD_TYPE=Release BUILD_DIR=build-rel)
#   SIZES         the numbers of processes (default "10 50")
#   ROUNDS        runs of each side and size (default 3)
#   IDLE_SECONDS  the seconds at rest measured (default 5)
#   TIMEOUT_MS    how long a process waits for its matches (default 60000)
#   MEMORY        1 (default) for the memory per endpoint and matched pair
#   ENDPOINTS     writers or readers of those runs (default 50)
#   CYCLONE       0 to run our side only (default: both where the Cyclone
#                 program was built)
#   SERVICE_REQUEST  0 to run ours with the service request channel (and
#                 so the locator pings) off; default 1, as shipped
#   CORES         a taskset core list for every process (default: none)
#   OUT           a folder to keep the runs' output in (default: removed)
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-rel}
sizes=${SIZES:-10 50}
rounds=${ROUNDS:-3}
idle_seconds=${IDLE_SECONDS:-5}
timeout_ms=${TIMEOUT_MS:-60000}
memory=${MEMORY:-1}
endpoints=${ENDPOINTS:-50}
service_request=${SERVICE_REQUEST:-1}
ours_program=$build_dir/bench/scale/scale_peer
cyclone_program=$build_dir/bench/scale/cyclone_scale_peer
[ -x "$ours_program" ] || { echo "no $ours_program: build it first" >&2; exit 2; }
sides=ours
if [ "${CYCLONE:-1}" = 1 ] && [ -x "$cyclone_program" ]; then sides="ours cyclone"; fi

# The whole run in a domain of its own among the tests that run at once,
# claimed as they claim theirs (tests/support/TestDomain.h).
if [ -z "${ZEPH_TEST_DOMAIN:-}" ] && [ -x "$build_dir/tests/zeph_with_test_domain" ]; then
  exec "$build_dir/tests/zeph_with_test_domain" "$(pwd)/bench/scale_bench.sh" "$@"
fi
domain=${ZEPH_TEST_DOMAIN:-$(( 20 + $$ % 60 ))}
work=${OUT:-$(mktemp -d)}
mkdir -p "$work"
pids=()
# Ends the processes of the run; the number that exited with an error
# (a failed start, a sanitizer's report) into $failed.
failed=0
stop_all() {
  local p
  failed=0
  [ ${#pids[@]} -gt 0 ] && kill -TERM "${pids[@]}" 2>/dev/null
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || failed=$(( failed + 1 )); done
  pids=()
}
trap 'stop_all; [ -z "${OUT:-}" ] && rm -rf "$work"' EXIT
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
status=0

# The run time of process $1 so far, all threads, in ns.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
}
rss_kb() {
  awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status 2>/dev/null || echo 0
}

# Starts $2 processes of side $1 in layout $3 with $4 writers and $5
# readers each, waits for every one's "matched" or "unmatched" line,
# measures them at rest, ends them, and appends to $work/runs.txt:
#   side layout N W R slowest_ms unmatched rss_kb_total cpu_ms_per_s_total
#   created_ms
# slowest_ms is "-" when a process stayed unmatched.
run_group() {
  local side=$1 n=$2 layout=$3 w=$4 r=$5 i program=$ours_program
  local extra=(--service-request "$service_request")
  if [ "$side" = cyclone ]; then
    program=$cyclone_program
    extra=()
  fi
  rm -f "$work"/out.*
  local start
  start=$(date +%s%N)
  for ((i = 0; i < n; i++)); do
    "${pin[@]}" "$program" --index "$i" --count "$n" --start-ns "$start" --writers "$w" --readers "$r" \
      --layout "$layout" --timeout-ms "$timeout_ms" --domain "$domain" "${extra[@]}" >"$work/out.$i" 2>&1 &
    pids+=($!)
  done
  # until each process has said how it went, or ended (failed)
  local limit=$(( $(date +%s) + timeout_ms / 1000 + 10 )) done=0 p
  while [ "$(date +%s)" -le "$limit" ]; do
    done=$(cat "$work"/out.* 2>/dev/null | grep -cE '^(matched|unmatched) ')
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null || done=$(( done + 1 )); done
    [ "$done" -ge "$n" ] && break
    sleep 0.05
  done
  local slowest unmatched created
  slowest=$(cat "$work"/out.* | awk '/^matched / { if ($2 > m) m = $2 } END { printf "%.1f\n", m }')
  created=$(cat "$work"/out.* | awk '/^created / { if ($2 > m) m = $2 } END { printf "%.1f\n", m }')
  unmatched=$(( n - $(cat "$work"/out.* | grep -c '^matched ') ))
  [ "$unmatched" -gt 0 ] && slowest=-
  sleep 1
  local before=() after=() rss=0
  for p in "${pids[@]}"; do before+=("$(cpu_ns "$p")"); done
  sleep "$idle_seconds"
  for p in "${pids[@]}"; do
    after+=("$(cpu_ns "$p")")
    rss=$(( rss + $(rss_kb "$p") ))
  done
  local cpu=0
  for ((i = 0; i < n; i++)); do cpu=$(( cpu + ${after[i]} - ${before[i]} )); done
  stop_all
  if [ "$failed" -gt 0 ]; then
    echo "$side $layout N=$n: $failed processes exited with an error; their last lines:" >&2
    tail -q -n 3 "$work"/out.* | grep -v -E '^(created|matched) ' | sort | uniq -c | head -n 10 >&2
    [ "$side" = ours ] && status=1
  fi
  if [ "$unmatched" -gt 0 ]; then
    echo "$side $layout N=$n: $unmatched processes unmatched; their lines:" >&2
    grep -h -v '^matched ' "$work"/out.* | sort | uniq -c | head -n 5 >&2
    [ "$side" = ours ] && status=1
  fi
  local line
  line="$side $layout $n $w $r $slowest $unmatched $rss $(awk -v c="$cpu" -v s="$idle_seconds" 'BEGIN { printf "%.3f", c / 1e6 / s }') $created"
  echo "$line" >>"$work/runs.txt"
  echo "$line" >&2
}

: >"$work/runs.txt"
echo "# side layout N writers readers slowest_ms unmatched rss_kb_total cpu_ms_per_s_total created_ms" >&2
for ((round = 1; round <= rounds; round++)); do
  order=$sides
  [ $(( round % 2 )) = 0 ] && order=$(echo "$sides" | tr ' ' '\n' | tac | tr '\n' ' ')
  for n in $sizes; do
    for side in $order; do run_group "$side" "$n" scale 10 10; done
  done
  if [ "$memory" = 1 ]; then
    for side in $order; do
      run_group "$side" 1 own 0 0
      run_group "$side" 1 own "$endpoints" 0
      run_group "$side" 1 own 0 "$endpoints"
      run_group "$side" 2 pair "$endpoints" "$endpoints"
    done
  fi
done

python3 - "$work/runs.txt" "$sizes" "$endpoints" "$sides" <<'EOF'
import statistics, sys
path, sizes, endpoints, sides = sys.argv[1], sys.argv[2].split(), int(sys.argv[3]), sys.argv[4].split()
runs = [line.split() for line in open(path) if line.strip()]

def values(side, layout, n, w, r, field):
    out = []
    for f in runs:
        if f[:5] == [side, layout, str(n), str(w), str(r)]:
            out.append(None if f[field] == "-" else float(f[field]))
    return out

def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None

def fmt(x, unit):
    if x is None:
        return "unmatched"
    if unit == "ms":
        return "%.0f ms" % x
    if unit == "MB":
        return "%.1f MB" % (x / 1024)
    if unit == "KB":
        return "%.1f KB" % x
    return "%.3f ms/s" % x

rows = []
for n in sizes:
    n = int(n)
    slowest = {s: values(s, "scale", n, 10, 10, 5) for s in sides}
    cells = {}
    for s in sides:
        xs = slowest[s]
        missed = sum(1 for x in xs if x is None)
        cells[s] = (median(xs) if missed == 0 else None, missed, len(xs))
    rows.append(("%d participants: all matched, slowest process" % n, cells, "ms"))
    rows.append(("%d participants: all created (participant, writers, readers), slowest process" % n,
                 {s: (median(values(s, "scale", n, 10, 10, 9)), 0, 0) for s in sides}, "ms"))
    rows.append(("%d participants: RSS per participant" % n,
                 {s: (median([x / n for x in values(s, "scale", n, 10, 10, 7)]), 0, 0) for s in sides}, "MB"))
    rows.append(("%d participants: CPU at rest per participant" % n,
                 {s: (median([x / n for x in values(s, "scale", n, 10, 10, 8)]), 0, 0) for s in sides}, "cpu"))

def memory(side):
    empty = values(side, "own", 1, 0, 0, 7)
    w = values(side, "own", 1, endpoints, 0, 7)
    r = values(side, "own", 1, 0, endpoints, 7)
    pair = values(side, "pair", 2, endpoints, endpoints, 7)
    k = min(len(empty), len(w), len(r), len(pair))
    if k == 0:
        return None
    per_w = [(w[i] - empty[i]) / endpoints for i in range(k)]
    per_r = [(r[i] - empty[i]) / endpoints for i in range(k)]
    per_pair = [(pair[i] - w[i] - r[i]) / endpoints for i in range(k)]
    return median(empty), median(per_w), median(per_r), median(per_pair)

mem = {s: memory(s) for s in sides}
if all(mem[s] is not None for s in sides):
    names = ["idle participant without endpoints: RSS", "per writer", "per reader", "per matched pair"]
    for i, name in enumerate(names):
        rows.append((name, {s: (mem[s][i], 0, 0) for s in sides}, "MB" if i == 0 else "KB"))

head = "| | ours |" + (" Cyclone DDS | ours ÷ Cyclone |" if "cyclone" in sides else "")
print(head)
print("|---|---|" + ("---|---|" if "cyclone" in sides else ""))
for name, cells, unit in rows:
    line = "| %s | %s |" % (name, fmt(cells["ours"][0], unit) if cells["ours"][1] == 0 else
                            "%d of %d runs unmatched" % (cells["ours"][1], cells["ours"][2]))
    if "cyclone" in sides:
        c = cells["cyclone"]
        line += " %s |" % (fmt(c[0], unit) if c[1] == 0 else "%d of %d runs unmatched" % (c[1], c[2]))
        o = cells["ours"][0]
        line += " %s |" % ("%.2f" % (o / c[0]) if o is not None and c[0] not in (None, 0) and c[1] == 0 else "—")
    print(line)
EOF
exit $status
