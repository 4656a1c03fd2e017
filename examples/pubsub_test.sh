#!/usr/bin/env bash
# The examples as a new user runs them (this host as the peer, the
# multicast group on), in both start orders: the subscriber prints the
# publisher's samples, stopping the publisher drops the subscriber's
# matched count, and neither prints anything else (no logged error).
# Every wait polls to a deadline.
#   pubsub_test.sh PATH/zephc_pub PATH/zephc_sub
set -u
pub=$1
sub=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A domain of this run's own, so that runs side by side do not meet: the
# one zeph_with_test_domain claimed, which no test program running at the
# same time holds; run by hand, one from the process id.
domain=${ZEPH_TEST_DOMAIN:-$(( 100 + $$ % 100 ))}
common=(--domain "$domain" --peer 127.0.0.1)

# shellcheck source=scripts/await.sh
. "$(dirname "$0")/../scripts/await.sh"

run_order() {
  local first=$1 out="$work/sub-$1.txt" pubPid subPid
  if [ "$first" = pub ]; then
    "$pub" "${common[@]}" --period-ms 50 >"$work/pub-$first.txt" 2>&1 & pubPid=$!
    await "$work/pub-$first.txt" 30 "^writer " || return 1
    "$sub" "${common[@]}" >"$out" 2>&1 & subPid=$!
  else
    "$sub" "${common[@]}" >"$out" 2>&1 & subPid=$!
    await "$out" 30 "^reader " || return 1
    "$pub" "${common[@]}" --period-ms 50 >"$work/pub-$first.txt" 2>&1 & pubPid=$!
  fi
  pids+=("$pubPid" "$subPid")
  await "$out" 30 "matched 1" || return 1
  await "$out" 30 "sample id=[0-3] count=[0-9]* text=hello" || return 1
  kill -INT "$pubPid"
  wait "$pubPid" || { echo "publisher failed"; return 1; }
  await "$out" 30 "matched 0" || return 1
  kill -INT "$subPid"
  wait "$subPid" || { echo "subscriber failed"; return 1; }
  local stray
  stray=$(cat "$out" "$work/pub-$first.txt" | grep -Ev '^(sample id=[0-9]+ count=[0-9]+ text=hello [0-9]+|matched [0-9]+|(writer|reader) 0x[0-9A-F]{8},0x[0-9A-F]{8},0x[0-9A-F]{8}:0x[0-9A-F]{8}|disposed|done( [0-9]+)?)$')
  if [ -n "$stray" ]; then
    echo "unexpected output with $first first:"; echo "$stray"
    return 1
  fi
  echo "$first first: ok ($(grep -c '^sample' "$out") samples)"
}

run_order sub && run_order pub
