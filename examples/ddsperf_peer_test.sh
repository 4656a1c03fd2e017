#!/usr/bin/env bash
# zephc_perf's ddsperf-compatible mode (--topics ddsperf) against Cyclone
# DDS's ddsperf on loopback, each way: ours publishing to ddsperf's
# subscriber and ddsperf's publisher to ours, ours as ping with ddsperf as
# pong and ddsperf as ping with ours as pong. Samples must flow each time;
# ddsperf's ping must go at the pace of the echoes (its own fallback
# without an echo it recognises is one ping a second). Skipped (77) when
# ddsperf is not installed.
#   ddsperf_peer_test.sh PATH/zephc_perf
set -u
tool=$1
command -v ddsperf >/dev/null || { echo "ddsperf is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# A domain of this run's own (the one zeph_with_test_domain claimed; run
# by hand, one from the process id).
domain=${ZEPH_TEST_DOMAIN:-$((100 + $$ % 100))}
ours=(--topics ddsperf --domain "$domain" --peer 127.0.0.1 --no-multicast)
export CYCLONEDDS_URI="<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>\
</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Peers><Peer address=\"127.0.0.1\"/>\
</Peers><ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>"
failed=0
# The process in the background starts first and binds its ports before
# the other picks its participant index (both take the first free one).
settle() { sleep 1; }

# Whether file $1 matches the extended pattern $2; shows the file if not.
expect() {
  if grep -Eq -- "$2" "$1"; then return 0; fi
  echo "FAILED $3: no '$2' in:"
  cat "$1"
  failed=1
}

for reliability in reliable best-effort; do
  u=()
  [ "$reliability" = best-effort ] && u=(-u)
  # ours publishing, ddsperf subscribing: its per-second lines count ours.
  ddsperf -i "$domain" "${u[@]}" -D 5 sub >"$work/dsub.txt" 2>&1 &
  sub=$!
  settle
  "$tool" --role pub --size 64 --reliability "$reliability" "${ours[@]}" --seconds 2 >"$work/pub.txt" 2>&1
  wait "$sub"
  expect "$work/dsub.txt" 'size 64 total [1-9][0-9]* ' "ours to ddsperf's sub ($reliability)"

  # ddsperf publishing, ours subscribing.
  "$tool" --role sub --reliability "$reliability" "${ours[@]}" --seconds 2 >"$work/sub.txt" 2>&1 &
  sub=$!
  settle
  ddsperf -i "$domain" "${u[@]}" -D 3 pub size 1k >"$work/dpub.txt" 2>&1
  wait "$sub"
  expect "$work/sub.txt" 'throughput size=[0-9]+ reliability=[a-z-]+ samples=[1-9]' \
    "ddsperf's pub to ours ($reliability)"

  # ours as ping, ddsperf as pong.
  ddsperf -i "$domain" "${u[@]}" -D 8 pong >"$work/dpong.txt" 2>&1 &
  pong=$!
  settle
  "$tool" --role ping --size 64 --reliability "$reliability" "${ours[@]}" --seconds 2 >"$work/ping.txt" 2>&1
  kill "$pong" 2>/dev/null
  wait "$pong" 2>/dev/null
  expect "$work/ping.txt" 'latency size=64 reliability=[a-z-]+ count=[1-9]' "ours pinging ddsperf ($reliability)"

  # ddsperf as ping, ours as pong: more than the one ping a second it
  # sends without the echoes it waits for.
  "$tool" --role pong --reliability "$reliability" "${ours[@]}" --seconds 2 >"$work/pong.txt" 2>&1 &
  pong=$!
  settle
  ddsperf -i "$domain" "${u[@]}" -D 4 ping size 64 >"$work/dping.txt" 2>&1
  kill -INT "$pong" 2>/dev/null
  wait "$pong" 2>/dev/null
  expect "$work/dping.txt" ' cnt [0-9]{3,}' "ddsperf pinging ours ($reliability)"
done
[ "$failed" = 0 ] && echo "cross-vendor pub/sub and ping/pong: samples flowed each way"
exit "$failed"
