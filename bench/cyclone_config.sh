# Sourced by the scripts that run Cyclone DDS's ddsperf beside zephc_perf.
# cyclone_config prints a CYCLONEDDS_URI: Cyclone on loopback only, with
# unicast discovery; $1: its largest message in bytes (empty: its default).
cyclone_config() {
  local max=${1:-}
  local limit=""
  [ -n "$max" ] && limit="<MaxMessageSize>${max}B</MaxMessageSize>"
  echo "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>\
<AllowMulticast>false</AllowMulticast>${limit}</General><Discovery><Peers><Peer address=\"127.0.0.1\"/></Peers>\
<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>"
}
