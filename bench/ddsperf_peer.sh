# Sourced by the scripts that run Cyclone DDS's ddsperf beside zephc_perf,
# from the repository's top, once they have set $needs (the tools they use
# besides ddsperf). Sets $perf_tool to zephc_perf in BUILD_DIR (default
# build-bench), checks that it and the tools are there, makes $work
# (removed, and the script's background jobs ended, at its exit), picks a
# domain id of the script's own in $domain and defines cyclone_config.
perf_tool=${BUILD_DIR:-build-bench}/examples/zephc_perf
for tool in ddsperf ${needs:-}; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$perf_tool" ] || { echo "no $perf_tool: build it first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
domain=$(( 150 + $$ % 50 ))

# Prints a CYCLONEDDS_URI: Cyclone on loopback only, with unicast
# discovery; $1: its largest message in bytes, $2: its fragment size in
# bytes (empty: its defaults).
cyclone_config() {
  local max=${1:-} fragment=${2:-}
  local limit=""
  [ -n "$max" ] && limit="<MaxMessageSize>${max}B</MaxMessageSize>"
  [ -n "$fragment" ] && limit="$limit<FragmentSize>${fragment}B</FragmentSize>"
  echo "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>\
<AllowMulticast>false</AllowMulticast>${limit}</General><Discovery><Peers><Peer address=\"127.0.0.1\"/></Peers>\
<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>"
}
