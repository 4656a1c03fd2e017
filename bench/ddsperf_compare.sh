#!/usr/bin/env bash
# Our throughput/latency tool (zephc_perf) against Cyclone DDS's ddsperf on
# loopback, like for like, in one run:
#   - one sample per datagram on both sides (ours --batch off; ddsperf's
#     largest message 160 bytes above the sample: one DATA with its
#     headers and a HEARTBEAT, never two), throughput and round trips;
#   - 64 KiB samples with ddsperf's fragments set like ours (fragments of
#     FRAGMENT bytes in messages of up to 65,500, so that a sample goes in
#     two datagrams on both sides), and ddsperf with its default fragments
#     (1,344 bytes) in a row beside;
#   - batched throughput with the same byte budget on both sides: our
#     batching (DATA_BATCH of up to 30,000 bytes of samples, zephc_perf
#     --batch on) against Cyclone's packing of samples into messages of up
#     to BATCH_BUDGET bytes (64 B and 1 KiB: larger samples are never
#     batched);
#   - across the vendors (zephc_perf --topics ddsperf, ddsperf's own topics
#     and type): ours publishing to ddsperf's subscriber and the reverse,
#     ours as ping with ddsperf as pong and the reverse, each against
#     ddsperf with ddsperf measured in the same pairs (CROSS_SIZES).
# Sizes are the serialized sample's: ddsperf's "size" (its 12 fixed octets
# included); ours the same, 20 of them our fixed part (--size is our
# payload, the size less 20).
# Each process runs on a core of its own: the receiving or answering one
# (sub, pong) on the first of CORES, the sending or pinging one (pub,
# ping) on the second. Every row is PAIRS alternated pairs (ours first in
# one pair, ddsperf first in the next), each pair a run of our profile-
# guided build (BUILD_DIR), one of the plain Release build (PLAIN_BUILD_DIR,
# when it has zephc_perf) and one of ddsperf; a row gives each side's
# median over its runs, the ratio of the medians and the smallest and
# largest of the pairs' own ratios, for both of our builds.
# Throughput: ours is the run's average after its first sample; ddsperf's
# the median of its per-second rates. Round trips: ours are the median of
# all round trips after a second of warm-up; ddsperf prints half of each
# round trip (its median is about half of one second over its count of
# round trips in that second) per second, so its figure is twice the median
# of its seconds' medians, its first second left out as warm-up.
# Prints one line per row ("row | ..." fields for bench/table.py) and, on
# standard error, every run's figures.
#   BUILD_DIR        the profile-guided build with zephc_perf (default build-bench)
#   PLAIN_BUILD_DIR  the plain Release build (default build-rel; absent: no plain figures)
#   SECONDS_EACH     length of each throughput run (default 2)
#   LATENCY_SECONDS  round trips counted in each round-trip run (default 2)
#   PAIRS            alternated pairs per row (default 5)
#   CORES            the two cores, receiver first (default 6,7)
#   SIZES            sizes of the one-per-datagram rows (default "64 1024 65536")
#   CROSS_SIZES      sizes of the cross-vendor rows (default 64)
#   BATCH_BUDGET     ddsperf's message size in the batched rows (default 30000)
#   FRAGMENT         ddsperf's fragment size in the 64 KiB rows (default 65336:
#                    our fragments of a 64 KiB sample on UDPv4)
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_EACH:-2}
latency_seconds=${LATENCY_SECONDS:-2}
pairs=${PAIRS:-5}
cores=${CORES:-6,7}
sizes=${SIZES:-64 1024 65536}
cross_sizes=${CROSS_SIZES:-64}
budget=${BATCH_BUDGET:-30000}
fragment=${FRAGMENT:-65336}
. bench/ddsperf_peer.sh
plain_tool=${PLAIN_BUILD_DIR:-build-rel}/examples/zephc_perf
[ -x "$plain_tool" ] || plain_tool=""
net=(--domain "$domain" --peer 127.0.0.1 --no-multicast)
# The two cores (one: both on it).
read -r rx_core tx_core <<<"$(taskset -c "$cores" sh -c 'taskset -cp $$' | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) printf "%d ", c }')"
tx_core=${tx_core:-$rx_core}
rx() { taskset -c "$rx_core" "$@"; }
tx() { taskset -c "$tx_core" "$@"; }
# The one started first binds its ports before the other picks its
# participant index (both take the first free one).
settle() { sleep 1; }

# ---- ours ----
# Our --size for a serialized size $1 in topics $2.
our_size() { [ "$2" = ddsperf ] && echo "$1" || echo $(($1 - 20)); }
ours_throughput() {  # tool size reliability batch(on|off)
  rx "$1" --role sub --reliability "$3" "${net[@]}" --seconds "$seconds" >"$work/sub.txt" 2>&1 &
  local sub=$!
  tx "$1" --role pub --size "$(our_size "$2" own)" --reliability "$3" --batch "$4" "${net[@]}" \
    --seconds "$seconds" >/dev/null 2>&1
  wait "$sub"
  sed -n 's/.*samples_per_s=\([0-9.]*\).*/\1/p' "$work/sub.txt"
}
ours_latency() {  # tool size reliability topics
  rx "$1" --role pong --topics "$4" --reliability "$3" "${net[@]}" --seconds "$latency_seconds" >/dev/null 2>&1 &
  local pong=$!
  [ "$4" = ddsperf ] || sleep 0.2
  tx "$1" --role ping --topics "$4" --size "$(our_size "$2" "$4")" --reliability "$3" "${net[@]}" \
    --seconds "$latency_seconds" >"$work/ping.txt" 2>&1
  kill -INT "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  sed -n 's/.*median_us=\([0-9.]*\).*/\1/p' "$work/ping.txt"
}

# ---- Cyclone's ddsperf ----
# The config of $1 (one: one sample per datagram, budget: the batched
# rows' message size, like: fragments like ours, default) for size $2.
config_of() {
  case $1 in
    one) if [ "$2" -gt 16384 ]; then cyclone_config 65500 "$fragment"; else cyclone_config $(($2 + 160)); fi ;;
    budget) cyclone_config "$budget" ;;
    *) cyclone_config ;;
  esac
}
u_of() { [ "$1" = best-effort ] && echo -u; }
# The median of ddsperf sub's per-second rates in file $1.
median_rate() {
  awk '/rate/ { for (i = 1; i <= NF; i++) if ($i == "rate") { r = $(i+1); if ($(i+2) == "kS/s") r *= 1000
                                                                      n++; rate[n] = r } }
       END { if (n == 0) exit; for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (rate[j] < rate[i]) {
               t = rate[i]; rate[i] = rate[j]; rate[j] = t }
             printf "%.0f\n", rate[int((n + 1) / 2)] }' "$1"
}
# Twice the median of ddsperf ping's per-second medians in file $1, the
# first second left out.
median_round_trip() {
  awk 'function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) {
                                              t = a[i]; a[i] = a[j]; a[j] = t }
                                          return a[int((n + 1) / 2)] }
       / 50%/ { if (++lines == 1) next; n++; for (i = 1; i <= NF; i++) if ($i == "50%") { v = $(i+1); sub(/us$/, "", v)
                                                                                         m[n] = v + 0 } }
       END { if (n > 0) printf "%.2f\n", 2 * median(m, n) }' "$1"
}
cyclone_throughput() {  # size reliability config
  local u; u=$(u_of "$2")
  CYCLONEDDS_URI=$(config_of "$3" "$1") rx ddsperf -i "$domain" $u -D "$((seconds + 2))" sub >"$work/csub.txt" 2>&1 &
  local sub=$!
  settle
  CYCLONEDDS_URI=$(config_of "$3" "$1") tx ddsperf -i "$domain" $u -D "$seconds" pub size "$1" >/dev/null 2>&1
  wait "$sub"
  median_rate "$work/csub.txt"
}
cyclone_latency() {  # size reliability config
  local u; u=$(u_of "$2")
  CYCLONEDDS_URI=$(config_of "$3" "$1") rx ddsperf -i "$domain" $u -D "$((latency_seconds + 3))" pong \
    >/dev/null 2>&1 &
  local pong=$!
  settle
  CYCLONEDDS_URI=$(config_of "$3" "$1") tx ddsperf -i "$domain" $u -D "$((latency_seconds + 1))" ping \
    size "$1" >"$work/cping.txt" 2>&1
  kill "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  median_round_trip "$work/cping.txt"
}

# ---- across the vendors: ours with ddsperf's topics and ddsperf ----
ours_to_ddsperf() {  # size reliability: ddsperf's sub rate
  local u; u=$(u_of "$2")
  CYCLONEDDS_URI=$(config_of one "$1") rx ddsperf -i "$domain" $u -D "$((seconds + 2))" sub >"$work/csub.txt" 2>&1 &
  local sub=$!
  settle
  tx "$perf_tool" --role pub --topics ddsperf --size "$1" --reliability "$2" "${net[@]}" --seconds "$seconds" \
    >/dev/null 2>&1
  wait "$sub"
  median_rate "$work/csub.txt"
}
ddsperf_to_ours() {  # size reliability: our sub's rate
  local u; u=$(u_of "$2")
  rx "$perf_tool" --role sub --topics ddsperf --reliability "$2" "${net[@]}" --seconds "$seconds" >"$work/sub.txt" 2>&1 &
  local sub=$!
  settle
  CYCLONEDDS_URI=$(config_of one "$1") tx ddsperf -i "$domain" $u -D "$seconds" pub size "$1" >/dev/null 2>&1
  wait "$sub"
  sed -n 's/.*samples_per_s=\([0-9.]*\).*/\1/p' "$work/sub.txt"
}
ddsperf_pings_ours() {  # size reliability: ddsperf's round trip
  local u; u=$(u_of "$2")
  rx "$perf_tool" --role pong --topics ddsperf --reliability "$2" "${net[@]}" --seconds "$latency_seconds" \
    >/dev/null 2>&1 &
  local pong=$!
  settle
  CYCLONEDDS_URI=$(config_of one "$1") tx ddsperf -i "$domain" $u -D "$((latency_seconds + 1))" ping size "$1" \
    >"$work/cping.txt" 2>&1
  kill -INT "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  median_round_trip "$work/cping.txt"
}
ours_pings_ddsperf() {  # size reliability: our round trip
  local u; u=$(u_of "$2")
  CYCLONEDDS_URI=$(config_of one "$1") rx ddsperf -i "$domain" $u -D "$((latency_seconds + 4))" pong \
    >/dev/null 2>&1 &
  local pong=$!
  settle
  tx "$perf_tool" --role ping --topics ddsperf --size "$1" --reliability "$2" "${net[@]}" \
    --seconds "$latency_seconds" >"$work/ping.txt" 2>&1
  kill "$pong" 2>/dev/null; wait "$pong" 2>/dev/null
  sed -n 's/.*median_us=\([0-9.]*\).*/\1/p' "$work/ping.txt"
}

# ---- rows ----
# The median of the numbers given ("-" when none).
median() {
  printf '%s\n' "$@" | awk 'NF && $1 != "-" { n++; a[n] = $1 + 0 }
    END { if (n == 0) { print "-"; exit } for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) {
            t = a[i]; a[i] = a[j]; a[j] = t }
          v = a[int((n + 1) / 2)]; if (v >= 1000) printf "%.0f\n", v; else printf "%.1f\n", v }'
}
# "ratio min max" of two lists of one figure per pair ("ours..." ":"
# "theirs..."): the ratio of the medians, and the pairs' smallest and
# largest ratio.
ratios() {
  printf '%s\n' "$@" | awk '$1 == ":" { side = 1; next }
    { if (side) t[++m] = $1; else o[++n] = $1 }
    function med(a, k,   i, j, x, b) { for (i = 1; i <= k; i++) b[i] = a[i]
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (b[j] < b[i]) { x = b[i]; b[i] = b[j]; b[j] = x }
      return b[int((k + 1) / 2)] }
    END { k = 0; for (i = 1; i <= n && i <= m; i++) if (o[i] != "-" && t[i] != "-" && o[i] != "" && t[i] + 0 > 0) {
            k++; oo[k] = o[i] + 0; tt[k] = t[i] + 0; r = oo[k] / tt[k]
            if (k == 1 || r < lo) lo = r; if (k == 1 || r > hi) hi = r }
          if (k == 0) { print "- - -"; exit }
          printf "%.2f %.2f %.2f\n", med(oo, k) / med(tt, k), lo, hi }'
}
# One row: kind, size, reliability, what, then our profile-guided, our
# plain and ddsperf's figures of each pair as three lists separated by ":".
print_row() {
  local kind=$1 size=$2 reliability=$3 what=$4
  shift 4
  local ours=() plain=() theirs=() part=0 v
  for v in "$@"; do
    if [ "$v" = ":" ]; then part=$((part + 1)); continue; fi
    case $part in 0) ours+=("$v") ;; 1) plain+=("$v") ;; *) theirs+=("$v") ;; esac
  done
  echo "detail $kind size=$size reliability=$reliability $what: ours=${ours[*]} plain=${plain[*]:--}" \
    "ddsperf=${theirs[*]}" >&2
  echo "row | $kind | $size | $reliability | $what | $(median "${ours[@]}") | $(median "${theirs[@]}") |" \
    "$(ratios "${ours[@]}" : "${theirs[@]}" | tr ' ' '|' | sed 's/|/ | /g') |" \
    "$( [ -n "$plain_tool" ] && median "${plain[@]}" || echo -) |" \
    "$(ratios "${plain[@]:--}" : "${theirs[@]}" | tr ' ' '|' | sed 's/|/ | /g')"
}
# A figure, "-" when the run printed none.
fig() { local v; v=$("$@"); echo "${v:--}"; }
plain_fig() { if [ -n "$plain_tool" ]; then fig "$@"; else echo -; fi; }

echo "# kind | size | reliability | what | ours | ddsperf | ratio | min | max | ours plain | ratio | min | max"
echo "cores: receiver $rx_core, sender $tx_core; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for reliability in reliable best-effort; do
  for size in $sizes; do
    # Throughput, one sample per datagram (64 KiB: beside, ddsperf with its
    # default fragments, in the same pairs).
    o=(); p=(); t=(); d=()
    for ((i = 0; i < pairs; i++)); do
      if ((i % 2 == 1)); then t+=("$(fig cyclone_throughput "$size" "$reliability" one)"); fi
      o+=("$(fig ours_throughput "$perf_tool" "$size" "$reliability" off)")
      p+=("$(plain_fig ours_throughput "$plain_tool" "$size" "$reliability" off)")
      if ((i % 2 == 0)); then t+=("$(fig cyclone_throughput "$size" "$reliability" one)"); fi
      [ "$size" -gt 16384 ] && d+=("$(fig cyclone_throughput "$size" "$reliability" default)")
    done
    print_row throughput "$size" "$reliability" one "${o[@]}" : "${p[@]}" : "${t[@]}"
    [ "$size" -gt 16384 ] && print_row throughput "$size" "$reliability" one-ddsperf-default-fragments \
      "${o[@]}" : "${p[@]}" : "${d[@]}"
    # Round trips (never batched on our side), likewise.
    o=(); p=(); t=(); d=()
    for ((i = 0; i < pairs; i++)); do
      if ((i % 2 == 1)); then t+=("$(fig cyclone_latency "$size" "$reliability" one)"); fi
      o+=("$(fig ours_latency "$perf_tool" "$size" "$reliability" own)")
      p+=("$(plain_fig ours_latency "$plain_tool" "$size" "$reliability" own)")
      if ((i % 2 == 0)); then t+=("$(fig cyclone_latency "$size" "$reliability" one)"); fi
      [ "$size" -gt 16384 ] && d+=("$(fig cyclone_latency "$size" "$reliability" default)")
    done
    print_row round-trip "$size" "$reliability" one "${o[@]}" : "${p[@]}" : "${t[@]}"
    [ "$size" -gt 16384 ] && print_row round-trip "$size" "$reliability" one-ddsperf-default-fragments \
      "${o[@]}" : "${p[@]}" : "${d[@]}"
  done
  # Batched throughput: our batching against Cyclone's packing, one budget.
  for size in 64 1024; do
    o=(); p=(); t=()
    for ((i = 0; i < pairs; i++)); do
      if ((i % 2 == 1)); then t+=("$(fig cyclone_throughput "$size" "$reliability" budget)"); fi
      o+=("$(fig ours_throughput "$perf_tool" "$size" "$reliability" on)")
      p+=("$(plain_fig ours_throughput "$plain_tool" "$size" "$reliability" on)")
      if ((i % 2 == 0)); then t+=("$(fig cyclone_throughput "$size" "$reliability" budget)"); fi
    done
    print_row throughput "$size" "$reliability" batched-vs-packing "${o[@]}" : "${p[@]}" : "${t[@]}"
  done
  # Across the vendors, each against ddsperf with ddsperf in the same pairs
  # (no plain figures: the profile-guided build alone).
  for size in $cross_sizes; do
    a=(); b=(); c=(); e=(); t=(); l=()
    for ((i = 0; i < pairs; i++)); do
      t+=("$(fig cyclone_throughput "$size" "$reliability" one)")
      a+=("$(fig ours_to_ddsperf "$size" "$reliability")")
      b+=("$(fig ddsperf_to_ours "$size" "$reliability")")
      l+=("$(fig cyclone_latency "$size" "$reliability" one)")
      c+=("$(fig ours_pings_ddsperf "$size" "$reliability")")
      e+=("$(fig ddsperf_pings_ours "$size" "$reliability")")
    done
    print_row throughput "$size" "$reliability" cross-ours-pub-ddsperf-sub "${a[@]}" : : "${t[@]}"
    print_row throughput "$size" "$reliability" cross-ddsperf-pub-ours-sub "${b[@]}" : : "${t[@]}"
    print_row round-trip "$size" "$reliability" cross-ours-ping-ddsperf-pong "${c[@]}" : : "${l[@]}"
    print_row round-trip "$size" "$reliability" cross-ddsperf-ping-ours-pong "${e[@]}" : : "${l[@]}"
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)" >&2
