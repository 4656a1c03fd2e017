#!/usr/bin/env bash
# The reliable one-way run of reliable_bench (64-byte samples, the writer at
# most 64 samples ahead of what the reader committed) inside a network
# namespace of its own: once loss-free, once with PERCENT of the UDP
# datagrams dropped at random on the input hook. Prints both runs and the
# ratio of their rates (the aim: the lossy run at least half as fast) and
# the repairs of the lossy one. Needs root, ip and nft.
#   BUILD_DIR  the Release build with benchmarks (default build-bench)
#   PERCENT    datagrams dropped, in percent (default 20)
#   CORES      taskset core list (default 6,7)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
percent=${PERCENT:-20}
cores=${CORES:-6,7}
ns=zeRB$$
cleanup() { ip netns del "$ns" 2>/dev/null || true; }
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" nft add table inet zb
ip netns exec "$ns" nft add chain inet zb in '{ type filter hook input priority 0; }'
declare -A rate
for p in 0 "$percent"; do
  ip netns exec "$ns" nft flush chain inet zb in
  if [ "$p" -gt 0 ]; then
    ip netns exec "$ns" nft add rule inet zb in meta l4proto udp numgen random mod 100 '<' "$p" drop
  fi
  line=$(ip netns exec "$ns" taskset -c "$cores" "$build_dir/bench/reliable_bench" \
    --benchmark_filter='^BM_Throughput/reliable/64/' 2>/dev/null | grep '^BM_Throughput/reliable/64')
  echo "dropping $p%: $line"
  rate[$p]=$(sed -n 's/.*items_per_second=\([0-9.]*\)\([kM]\?\)\/s.*/\1 \2/p' <<<"$line" |
    awk '{ m = $2 == "k" ? 1e3 : ($2 == "M" ? 1e6 : 1); print $1 * m }')
done
awk -v a="${rate[0]}" -v b="${rate[$percent]}" 'BEGIN { if (a > 0) printf "lossy / loss-free rate: %.2f\n", b / a }'
