# shellcheck shell=bash
# The polling waits of the example scripts (scripts/demo.sh,
# examples/pubsub_test.sh), sourced by both: each polls every 0.1 s up to
# its deadline, so a busy machine only makes it take longer.

# Polls (up to $1 seconds) until the command $2... succeeds.
await_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# Polls (up to $2 seconds) until file $1 matches pattern $3; prints the
# file's last lines when it does not.
await() {
  local file=$1 limit=$2 pattern=$3
  await_until "$limit" grep -q -- "$pattern" "$file" 2>/dev/null && return 0
  echo "no '$pattern' in $(basename "$file") within ${limit}s:"; tail -20 "$file"
  return 1
}
