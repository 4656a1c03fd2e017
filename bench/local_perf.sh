#!/usr/bin/env bash
# zephc_perf on one host against plain baselines, in the same run, like for
# like: between two processes (the participants reach each other over
# shared memory, zephc's default on one host) against a plain UDP socket
# pair and a plain shared-memory ring between two processes
# (bench/plain_perf), and within one process (zephc_perf --role self: two
# participants over the intra-process transport) against the same pair and
# ring between two threads. Every baseline moves as many messages of the
# same payload size (with PerfSample's sequence number, time stamp and
# length) as zephc_perf moved in that round, and makes as many round trips;
# zephc_perf runs without batching (one sample per message, as the
# baselines send them), reliable, with production settings. Throughput is
# samples per second from the first to the last arrival; latency the
# median and 99th percentile of whole round trips, one in flight.
# ROUNDS rounds alternate ours and the baselines; each figure is the median
# of its rounds. Prints one line per round (standard error) and a table of
# the figures and the ratios (ours ÷ baseline: above 1 is more throughput,
# below 1 a shorter round trip).
#   BUILD_DIR     the Release build (BENCH=1 BUILD_TYPE=Release; default build-rel)
#   CORES         taskset core list of every process (default 6,7)
#   SIZES         payload sizes (default "64 1024")
#   SECONDS_EACH  seconds of each of zephc_perf's measurements (default 5)
#   ROUNDS        alternated rounds (default 3)
#   BATCH         zephc_perf's --batch (default off)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-rel}
cores=${CORES:-6,7}
sizes=${SIZES:-64 1024}
seconds=${SECONDS_EACH:-5}
rounds=${ROUNDS:-3}
batch=${BATCH:-off}
perf_tool=$build/examples/zephc_perf
plain=$build/bench/plain_perf
for tool in "$perf_tool" "$plain"; do
  [ -x "$tool" ] || { echo "no $tool: build it first (BENCH=1 BUILD_TYPE=Release)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
domain=$(( 150 + $$ % 50 ))
ours=(--domain "$domain" --peer 127.0.0.1 --no-multicast --reliability reliable --seconds "$seconds")
pin() { taskset -c "$cores" "$@"; }

# "samples rate" of a throughput line, "count median p99" of a latency line.
throughput_of() { sed -n 's/^throughput .* samples=\([0-9]*\) .* samples_per_s=\([0-9.]*\) .*/\1 \2/p' "$1"; }
latency_of() { sed -n 's/^latency .* count=\([0-9]*\) median_us=\([0-9.]*\) p99_us=\([0-9.]*\).*/\1 \2 \3/p' "$1"; }

# Ours between two processes: prints "samples rate count median p99".
ours_processes() {  # size
  pin "$perf_tool" --role sub --size "$1" "${ours[@]}" >"$work/sub.txt" 2>&1 &
  local sub=$!
  pin "$perf_tool" --role pub --size "$1" --batch "$batch" "${ours[@]}" >/dev/null 2>&1
  wait "$sub"
  pin "$perf_tool" --role pong --size "$1" "${ours[@]}" >/dev/null 2>&1 &
  local pong=$!
  pin "$perf_tool" --role ping --size "$1" "${ours[@]}" >"$work/ping.txt" 2>&1
  kill -INT "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  echo "$(throughput_of "$work/sub.txt") $(latency_of "$work/ping.txt")"
}
# Ours within one process.
ours_threads() {  # size
  pin "$perf_tool" --role self --size "$1" --batch "$batch" "${ours[@]}" >"$work/self.txt" 2>&1
  echo "$(throughput_of "$work/self.txt") $(latency_of "$work/self.txt")"
}
# A baseline with ours' counts: prints "rate median p99".
baseline() {  # transport ends size samples round-trips
  pin "$plain" --transport "$1" --ends "$2" --size "$3" --samples "$4" --round-trips "$5" >"$work/plain.txt" 2>&1
  read -r _ rate <<<"$(throughput_of "$work/plain.txt")"
  read -r _ median p99 <<<"$(latency_of "$work/plain.txt")"
  echo "${rate:--} ${median:--} ${p99:--}"
}

# The median of each column of the lines read.
medians() {
  awk 'function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) {
                                            t = a[i]; a[i] = a[j]; a[j] = t }
                                        return a[int((n + 1) / 2)] }
       { for (c = 1; c <= NF; c++) if ($c != "-") { k[c]++; v[c, k[c]] = $c + 0 } if (NF > nf) nf = NF }
       END { for (c = 1; c <= nf; c++) { n = k[c]; for (i = 1; i <= n; i++) a[i] = v[c, i]
                                          printf "%s%s", (c > 1 ? " " : ""), (n > 0 ? median(a, n) : "-") }
             print "" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

printf "%-6s %-10s %12s %12s %12s %7s %7s %9s %9s %9s %7s %7s\n" size ends "ours samp/s" "udp samp/s" \
  "ring samp/s" "÷udp" "÷ring" "ours us" "udp us" "ring us" "÷udp" "÷ring"
for size in $sizes; do
  for ends in processes threads; do
    : >"$work/rounds.txt"
    for ((r = 0; r < rounds; r++)); do
      if [ "$ends" = processes ]; then line=$(ours_processes "$size"); else line=$(ours_threads "$size"); fi
      read -r samples rate count median p99 <<<"$line"
      if [ -z "${p99:-}" ]; then
        echo "round $r size=$size ends=$ends: zephc_perf printed no result" >&2
        continue
      fi
      udp=$(baseline udp "$ends" "$size" "$samples" "$count")
      ring=$(baseline ring "$ends" "$size" "$samples" "$count")
      echo "round $r size=$size ends=$ends samples=$samples round_trips=$count ours=($rate $median $p99)" \
        "udp=($udp) ring=($ring)" >&2
      read -r ur um u99 <<<"$udp"
      read -r rr rm r99 <<<"$ring"
      echo "$rate $ur $rr $median $um $rm $p99 $u99 $r99" >>"$work/rounds.txt"
    done
    read -r o u g om um gm o99 u99 g99 <<<"$(medians <"$work/rounds.txt")"
    printf "%-6s %-10s %12s %12s %12s %7s %7s %9s %9s %9s %7s %7s\n" "$size" "$ends" "${o:--}" "${u:--}" \
      "${g:--}" "$(ratio "${o:--}" "${u:--}")" "$(ratio "${o:--}" "${g:--}")" "${om:--}" "${um:--}" "${gm:--}" \
      "$(ratio "${om:--}" "${um:--}")" "$(ratio "${om:--}" "${gm:--}")"
    echo "detail size=$size ends=$ends p99_us ours=${o99:--} udp=${u99:--} ring=${g99:--}" >&2
  done
done
