#!/usr/bin/env bash
# The training run of a profile-guided build (scripts/build.sh PROFILE=1):
# the instrumented zephc_perf of BUILD_DIR moves samples between two
# processes on loopback as an application does, and each process writes
# its counts into the build's profile folder when it ends. Both
# reliabilities, samples of 64 B, 1 KiB and 64 KiB (fragmented), one way
# (batched as by default, and one sample per datagram) and round trips.
# A run that fails leaves a partial profile, which the build still uses
# (code it did not reach is optimised as without a profile); the script
# then says so and goes on.
#   scripts/profile_train.sh BUILD_DIR
#   PROFILE_SECONDS  length of each run (default 2)
#   PROFILE_DOMAIN   the DDS domain id of the runs (default: from the
#                    process id, 200 to 229)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
tool=$1/examples/zephc_perf
seconds=${PROFILE_SECONDS:-2}
domain=${PROFILE_DOMAIN:-$((200 + $$ % 30))}
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
common=(--domain "$domain" --peer 127.0.0.1 --no-multicast)
failed=0

# One pair: the answering or receiving role $1 in the background, the
# driving role $2 in front; the rest are options of both.
pair() {
  local back=$1 front=$2
  shift 2
  "$tool" --role "$back" "$@" "${common[@]}" --seconds $((seconds + 3)) >/dev/null 2>&1 &
  local peer=$!
  if ! "$tool" --role "$front" "$@" "${common[@]}" --seconds "$seconds" >/dev/null 2>&1; then
    echo "profile training: $front $* failed" >&2
    failed=1
  fi
  # SIGINT ends the peer's run normally, so that it writes its counts.
  kill -INT "$peer" 2>/dev/null
  wait "$peer" 2>/dev/null
}

for reliability in reliable best-effort; do
  for size in 64 1024 65536; do
    pair pong ping --size "$size" --reliability "$reliability"
    pair sub pub --size "$size" --reliability "$reliability"
  done
  pair sub pub --size 64 --reliability "$reliability" --batch off
done
[ "$failed" = 0 ] || echo "profile training: the profile is partial" >&2
exit 0
