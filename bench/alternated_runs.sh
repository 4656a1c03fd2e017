# Sourced by the bench scripts that run one of our programs and its Cyclone
# DDS twin (the same name with _cyclone) side by side:
#   alternated_runs RUNS PROGRAM ARGS...
# runs each RUNS times, alternated run by run, each run in a domain claimed
# as the tests claim theirs (zeph_with_test_domain; @DOMAIN@ among ARGS is
# the domain id), and keeps the "name value" lines each prints in
# $runs_out/ours and $runs_out/cyclone (a folder removed on exit). Needs
# $build, the build folder with the programs.
alternated_runs() {
  local runs=$1 program=$2
  shift 2
  local domain_tool
  domain_tool=$( (find "$build" build -name zeph_with_test_domain -type f 2>/dev/null || true) | head -1)
  [ -n "$domain_tool" ] || { echo "no zeph_with_test_domain: build the tests" >&2; exit 2; }
  runs_out=$(mktemp -d)
  trap 'rm -rf "$runs_out"' EXIT
  local i side run
  for ((i = 1; i <= runs; ++i)); do
    for side in ours cyclone; do
      run=$build/bench/$program
      [ "$side" = cyclone ] && run=${run}_cyclone
      "$domain_tool" "$run" "$@" 2>/dev/null | grep -E '^[a-z0-9_]+ -?[0-9.]+$' \
        >> "$runs_out/$side" || { echo "$side run $i failed" >&2; exit 1; }
    done
  done
}
