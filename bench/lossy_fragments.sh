#!/usr/bin/env bash
# Reliable fragmented samples one way between two network namespaces joined
# by a veth pair (zephc_perf pub in one, sub in the other, one sample per
# datagram, UDPv4 only), once loss-free and once with PERCENT of the UDP
# datagrams dropped at random on each side's input hook, for each size of
# SIZES, ROUNDS times in turn. Prints both rates of each round, the ratio of
# lossy to loss-free (the aim: at least 0.4) and the samples the subscriber
# reported lost (the aim: 0), then per size the median of the rounds'
# rates and ratios, and the machine's load before and after. Needs root,
# ip and nft.
#   BUILD_DIR  the Release build with the examples (default build-bench)
#   PERF       the zephc_perf to run (default BUILD_DIR/examples/zephc_perf)
#   PERCENT    datagrams dropped, in percent (default 20)
#   SIZES      payload sizes in bytes (default "65536 1048576")
#   SECONDS_   seconds a run (default 10)
#   ROUNDS     alternated loss-free and lossy runs per size (default 3)
#   PUB_CORES  taskset core list of the publisher (default 6)
#   SUB_CORES  taskset core list of the subscriber (default 7)
#   CAPTURE    a path prefix: the lossy runs are captured on the
#              subscriber's link (tshark, 256 octets a frame) into
#              PREFIX-SIZE.pcap
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
percent=${PERCENT:-20}
sizes=${SIZES:-65536 1048576}
seconds=${SECONDS_:-10}
rounds=${ROUNDS:-3}
pub_cores=${PUB_CORES:-6}
sub_cores=${SUB_CORES:-7}
perf=${PERF:-$build_dir/examples/zephc_perf}
a=zeFA$$
b=zeFB$$
out=$(mktemp -d)
cleanup() {
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
ip netns add "$a"
ip netns add "$b"
ip -n "$a" link add zfa0 type veth peer name zfb0 netns "$b"
ip -n "$a" addr add 10.233.0.1/24 dev zfa0
ip -n "$b" addr add 10.233.0.2/24 dev zfb0
for ns in "$a" "$b"; do
  ip -n "$ns" link set lo up
  ip netns exec "$ns" nft add table inet zf
  ip netns exec "$ns" nft add chain inet zf in '{ type filter hook input priority 0; }'
done
ip -n "$a" link set zfa0 up
ip -n "$b" link set zfb0 up
for _ in $(seq 50); do
  ip -o -n "$b" link show zfb0 | grep -q ' state UP ' && ip -o -n "$a" link show zfa0 | grep -q ' state UP ' && break
  sleep 0.1
done

# One run: prints the subscriber's line.
run() {  # $1 size, $2 percent
  for ns in "$a" "$b"; do
    ip netns exec "$ns" nft flush chain inet zf in
    if [ "$2" -gt 0 ]; then
      ip netns exec "$ns" nft add rule inet zf in meta l4proto udp numgen random mod 100 '<' "$2" drop
    fi
  done
  local common=(--size "$1" --reliability reliable --batch off --seconds "$seconds" --no-multicast
    --transports udpv4 --domain 0)
  local addr_a=(--address 10.233.0.1 --peer 10.233.0.2) addr_b=(--address 10.233.0.2 --peer 10.233.0.1)
  ip netns exec "$b" taskset -c "$sub_cores" "$perf" --role sub "${common[@]}" "${addr_b[@]}" \
    >"$out/sub" 2>"$out/sub.err" &
  local sub=$! cap=
  if [ -n "${CAPTURE:-}" ] && [ "$2" -gt 0 ]; then
    ip netns exec "$b" tshark -i zfb0 -s 256 -w "$CAPTURE-$1.pcap" -f udp >/dev/null 2>&1 &
    cap=$!
  fi
  ip netns exec "$a" taskset -c "$pub_cores" "$perf" --role pub "${common[@]}" "${addr_a[@]}" \
    >"$out/pub" 2>"$out/pub.err" || true
  wait "$sub" || true
  [ -z "$cap" ] || kill "$cap"
  grep '^throughput' "$out/sub" || { echo "no result (size $1, dropping $2%)"; cat "$out/sub.err" >&2; }
}
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  : >"$out/rounds"
  for round in $(seq "$rounds"); do
    free=$(run "$size" 0)
    lossy=$(run "$size" "$percent")
    echo "size $size round $round, loss-free:   $free"
    echo "size $size round $round, dropping $percent%: $lossy"
    f=$(field samples_per_s <<<"$free")
    l=$(field samples_per_s <<<"$lossy")
    lost=$(field lost <<<"$lossy")
    [ -n "$f" ] && [ -n "$l" ] && echo "$f $l ${lost:-0}" >>"$out/rounds"
  done
  awk -v s="$size" '{ printf "size %d: loss-free %.0f/s, lossy %.0f/s, lossy / loss-free %.2f, lost %d\n", s, $1, $2, $2 / $1, $3 }' \
    "$out/rounds"
  free=$(awk '{ print $1 }' "$out/rounds" | median)
  lossy=$(awk '{ print $2 }' "$out/rounds" | median)
  ratio=$(awk '{ print $2 / $1 }' "$out/rounds" | median)
  lost=$(awk '{ n += $3 } END { print n + 0 }' "$out/rounds")
  echo "size $size, median of $(wc -l <"$out/rounds") rounds: loss-free ${free:-?}/s, lossy ${lossy:-?}/s," \
    "lossy / loss-free ${ratio:-?}, lost $lost"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
