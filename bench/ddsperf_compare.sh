#!/usr/bin/env bash
# Our throughput/latency tool (zephc_perf) against Cyclone DDS's ddsperf on
# loopback, in the same run: one-way throughput (pub/sub) and round trips
# (ping/pong) for 64 B, 1 KiB and 64 KiB, reliable and best effort. Each
# side runs with its default batching (ddsperf packs samples into its
# messages; our publisher batches them, zephc_perf --batch on), and then
# both with one sample per datagram (ddsperf: its largest message too
# small for two samples; ours: --batch off). Round trips never batch on our
# side; ddsperf's are set the same way as its throughput rows.
# Like with like: ddsperf's throughput is the median of its per-second
# rates (ours is the run's average after the first sample); ddsperf prints
# half of each round trip (its median is about half of one second over its
# own count of round trips in that second, and below the time its pong
# alone takes to answer a ping on the wire), so its percentiles are doubled
# here and both latency columns are whole round trips. It prints them per
# second, and they swing from one second to the next by a fifth and more:
# its figures here are the medians of its seconds' (ours are those of all
# the run's round trips). The detail lines give both sides' round trips per
# second as a check.
# Round trips: ping and pong on one core, the first of CORES, on both
# sides (ROUND_TRIP_CORES=apart: ping on the first, pong on the second).
# Where the two processes float over two cores, a round trip takes about
# twice as long while their receive threads are on different cores as
# while they share one (every hop then wakes an idle core, which on a
# virtual machine costs more than the hop's own work, and varies with the
# host's load), and a run's median lands on either: two identical rows
# differed by a fifth. Each side's first second is warm-up, not counted
# (ours: zephc_perf's own; ddsperf: its first second's line), and
# LATENCY_SECONDS of round trips follow. A single run's median still moves
# by a fifth to a third from one run to the next with the host's load, so
# the two sides' round trips are measured in LATENCY_ROUNDS rounds that
# alternate ours and ddsperf's, and each side's figures are the medians of
# its rounds' (the detail lines list every round's medians).
# Prints one line per measurement and a table with the ratios.
#   BUILD_DIR   the build with zephc_perf (default build-bench)
#   SECONDS_EACH  length of each throughput measurement (default 5)
#   LATENCY_SECONDS  length of each round-trip measurement (default 3)
#   LATENCY_ROUNDS   alternated round-trip rounds of each side (default 7)
#   CORES       taskset core list of every process (default 6,7)
#   ROUND_TRIP_CORES  shared (default) or apart: where ping and pong run
#   SIZES       payload sizes (default "64 1024 65536")
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_EACH:-5}
latency_seconds=${LATENCY_SECONDS:-3}
latency_rounds=${LATENCY_ROUNDS:-7}
cores=${CORES:-6,7}
sizes=${SIZES:-64 1024 65536}
. bench/ddsperf_peer.sh
ours=(--domain "$domain" --peer 127.0.0.1 --no-multicast)
pin() { taskset -c "$cores" "$@"; }
# The ping's and the pong's cores: the first of CORES for both, or apart
# the first two (one core: both on it).
ping_core=${cores%%[,-]*}
pong_core=$ping_core
if [ "${ROUND_TRIP_CORES:-shared}" = apart ]; then
  pong_core=$(taskset -c "$cores" sh -c 'taskset -cp $$' | sed 's/.*: //' | tr ',' '\n' |
    awk -F- -v first="$ping_core" '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) if (c != first) { print c; exit } }')
  pong_core=${pong_core:-$ping_core}
fi
pin_ping() { taskset -c "$ping_core" "$@"; }
pin_pong() { taskset -c "$pong_core" "$@"; }

# ---- ours ----
ours_throughput() {  # size reliability batch(on|off)
  pin "$perf_tool" --role sub --size "$1" --reliability "$2" "${ours[@]}" --seconds "$seconds" >"$work/sub.txt" 2>&1 &
  local sub=$!
  pin "$perf_tool" --role pub --size "$1" --reliability "$2" --batch "$3" "${ours[@]}" --seconds "$seconds" >/dev/null 2>&1
  wait "$sub"
  sed -n 's/.*samples_per_s=\([0-9.]*\) mb_per_s=\([0-9.]*\).*/\1 \2/p' "$work/sub.txt"
}
ours_latency() {
  pin_pong "$perf_tool" --role pong --size "$1" --reliability "$2" "${ours[@]}" --seconds "$latency_seconds" \
    >/dev/null 2>&1 &
  local pong=$!
  pin_ping "$perf_tool" --role ping --size "$1" --reliability "$2" "${ours[@]}" --seconds "$latency_seconds" \
    >"$work/ping.txt" 2>&1
  kill -INT "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  sed -n 's/.*count=\([0-9]*\) median_us=\([0-9.]*\) p99_us=\([0-9.]*\).*/\2 \3 \1/p' "$work/ping.txt" |
    awk -v s="$latency_seconds" '{ printf "%s %s %.0f\n", $1, $2, $3 / s }'
}

# ---- Cyclone's ddsperf ----
cyclone_throughput() {  # size reliability maxMessage
  local u=(); [ "$2" = best-effort ] && u=(-u)
  CYCLONEDDS_URI=$(cyclone_config "$3") pin ddsperf -i "$domain" "${u[@]}" -D "$((seconds + 2))" sub >"$work/csub.txt" 2>&1 &
  local sub=$!
  sleep 1
  CYCLONEDDS_URI=$(cyclone_config "$3") pin ddsperf -i "$domain" "${u[@]}" -D "$seconds" pub size "$1" >/dev/null 2>&1
  wait "$sub"
  # "... size 1024 total 123 lost 0 delta 1.000 s rate 123.45 kS/s 1011.33 Mb/s ..." per second: the median second
  awk '/rate/ { for (i = 1; i <= NF; i++) { if ($i == "rate") { r = $(i+1); if ($(i+2) == "kS/s") r *= 1000;
        n++; rate[n] = r; mb[n] = $(i+3) / 8 } } }
       END { if (n == 0) exit; for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (rate[j] < rate[i]) {
               t = rate[i]; rate[i] = rate[j]; rate[j] = t; t = mb[i]; mb[i] = mb[j]; mb[j] = t }
             m = int((n + 1) / 2); printf "%.0f %.3f\n", rate[m], mb[m] }' "$work/csub.txt"
}
cyclone_latency() {
  local u=(); [ "$2" = best-effort ] && u=(-u)
  CYCLONEDDS_URI=$(cyclone_config "$3") pin_pong ddsperf -i "$domain" "${u[@]}" -D "$((latency_seconds + 3))" pong \
    >/dev/null 2>&1 &
  local pong=$!
  sleep 1
  CYCLONEDDS_URI=$(cyclone_config "$3") pin_ping ddsperf -i "$domain" "${u[@]}" -D "$((latency_seconds + 1))" ping \
    size "$1" >"$work/cping.txt" 2>&1
  wait "$pong"
  # "... mean 45.2us min 30.1us 50% 44.0us 90% ... 99% 80.3us max ... cnt 40000" per second: the median of
  # the seconds' half round trips, doubled, and of their round trips per second; the first second is warm-up
  awk 'function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) {
                                              t = a[i]; a[i] = a[j]; a[j] = t }
                                          return a[int((n + 1) / 2)] }
       / 50%/ { if (++lines == 1) next; n++; for (i = 1; i <= NF; i++) { v = $(i+1); sub(/us$/, "", v)
                                               if ($i == "50%") m[n] = v + 0; if ($i == "99%") p[n] = v + 0
                                               if ($i == "cnt") c[n] = v + 0 } }
       END { if (n > 0) printf "%.2f %.2f %d\n", 2 * median(m, n), 2 * median(p, n), median(c, n) }' "$work/cping.txt"
}

# Both sides' round trips in alternated rounds: prints each side's medians
# of its rounds' median, 99th percentile and round trips per second (ours
# first, then ddsperf's, six fields) and, on standard error, the rounds.
latency_rounds() {  # size reliability maxMessage
  local r ours_rounds=() theirs_rounds=()
  for ((r = 0; r < latency_rounds; r++)); do
    ours_rounds+=("$(ours_latency "$1" "$2")")
    theirs_rounds+=("$(cyclone_latency "$1" "$2" "$3")")
  done
  echo "rounds size=$1 reliability=$2 ours_median_us=$(printf '%s\n' "${ours_rounds[@]}" | awk '{ printf "%s%s", s, $1; s = "," }')" \
    "ddsperf_median_us=$(printf '%s\n' "${theirs_rounds[@]}" | awk '{ printf "%s%s", s, $1; s = "," }')" >&2
  { printf '%s\n' "${ours_rounds[@]}" | rounds_median
    printf '%s\n' "${theirs_rounds[@]}" | rounds_median; } | tr '\n' ' '
  echo
}
# The median of each of three columns over the lines read (empty lines,
# from a round that printed nothing, left out); nothing when none.
rounds_median() {
  awk 'function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) {
                                            t = a[i]; a[i] = a[j]; a[j] = t }
                                        return a[int((n + 1) / 2)] }
       NF >= 3 { n++; m[n] = $1 + 0; p[n] = $2 + 0; c[n] = $3 + 0 }
       END { if (n > 0) printf "%s %s %s\n", median(m, n), median(p, n), median(c, n); else print "- - -" }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

printf "%-8s %-11s %-8s %14s %14s %7s %12s %12s %7s\n" size reliability batching \
  "ours samp/s" "ddsperf s/s" ratio "ours med us" "dds med us" ratio
for mode in default one-per-datagram; do
  for reliability in reliable best-effort; do
    for size in $sizes; do
      max=""
      batch=on
      # 160 bytes above the payload: one sample's DATA with the message's
      # headers and a heartbeat, but not a second sample (a 64 B sample's
      # DATA takes about 110 bytes; 256 above let ddsperf put two in).
      [ "$mode" = one-per-datagram ] && max=$((size + 160)) && batch=off
      read -r ot omb <<<"$(ours_throughput "$size" "$reliability" "$batch")"
      read -r ct cmb <<<"$(cyclone_throughput "$size" "$reliability" "$max")"
      read -r ol o99 orate cl c99 crate <<<"$(latency_rounds "$size" "$reliability" "$max")"
      for v in ol o99 orate cl c99 crate; do [ "${!v}" = - ] && printf -v "$v" '%s' ""; done
      printf "%-8s %-11s %-8s %14s %14s %7s %12s %12s %7s\n" "$size" "$reliability" "${mode%%-*}" \
        "${ot:--}" "${ct:--}" "$(ratio "${ot:-}" "${ct:-}")" "${ol:--}" "${cl:--}" "$(ratio "${ol:-}" "${cl:-}")"
      echo "detail size=$size reliability=$reliability batching=$mode ours_mb_s=${omb:--} ddsperf_mb_s=${cmb:--}" \
        "ours_p99_us=${o99:--} ddsperf_p99_us=${c99:--} ours_round_trips_s=${orate:--}" \
        "ddsperf_round_trips_s=${crate:--}" >&2
    done
  done
done
