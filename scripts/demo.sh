#!/usr/bin/env bash
# The demonstration of monitoring and the distributed logger, on loopback:
# the example publisher and subscriber (keyed Message type) with the
# monitoring library and the distributed logger, our viewer (a collecting
# service) and a Cyclone DDS subscriber, which print what they receive in
# one format; then the checks of what they printed and of a capture of the
# run. docs/examples.md tells what it shows.
#
#   scripts/demo.sh [--build-dir DIR] [--no-build] [--keep]
#
# --build-dir: the build folder (default build); --no-build: use what is
# built there (ctest runs it so); --keep: leave the outputs in the work
# folder and print its name. Prints one line per check ("ok", "FAILED",
# "skipped" with what is missing); exit status 0 when every check that ran
# passed and none was skipped, 77 when some were skipped (what the libraries
# do not do yet), 1 when one failed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/build
build=1
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$(cd "$2" 2>/dev/null && pwd) || { echo "no folder $2"; exit 2; }; shift 2 ;;
    --no-build) build=0; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--no-build] [--keep]"; exit 2 ;;
  esac
done

programs="zephc_pub zephc_sub zephc_viewer orxmonitoring2 orxdlc"
if [ "$build" = 1 ]; then
  echo "building $programs (and the Cyclone DDS subscriber when Cyclone DDS is installed) in $build_dir"
  (cd "$root" && BUILD_DIR=$build_dir TARGET="$programs" scripts/build.sh) >/dev/null || { echo "build failed"; exit 1; }
  if cmake --build "$build_dir" --target help 2>/dev/null | grep -q 'zephc_cyclone_viewer'; then
    (cd "$root" && BUILD_DIR=$build_dir TARGET="zephc_cyclone_viewer" scripts/build.sh) >/dev/null ||
      { echo "build of the Cyclone DDS subscriber failed"; exit 1; }
  fi
fi
bin=$build_dir/examples
for p in zephc_pub zephc_sub zephc_viewer; do
  [ -x "$bin/$p" ] || { echo "$bin/$p is not built"; exit 1; }
done
# zephc loads the monitoring library by name when a participant asks for it.
export LD_LIBRARY_PATH=$build_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

# A domain of this run's own (the one zeph_with_test_domain claimed under
# ctest; by hand, one from the process id); the monitoring library's
# participants join it too. Discovery goes to unicast peers only: with the
# multicast defaults, matches are missed when many programs start at once.
domain=${ZEPH_TEST_DOMAIN:-$(( 100 + $$ % 100 ))}
common=(--domain "$domain" --no-multicast)
for i in 0 1 2 3 4 5 6 7 8 9; do common+=(--peer "127.0.0.1:$i"); done
base=$(( 7400 + 250 * domain ))
export CYCLONEDDS_URI='<General><Interfaces><NetworkInterface name="lo"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer address="127.0.0.1"/></Peers></Discovery>'

work=$(mktemp -d /tmp/zeph_demo_XXXXXX)
pids=()
files_seen=$work/files.txt
: >"$files_seen"
failed=0
skipped=0
cleanup() {
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ "$keep" = 1 ]; then echo "outputs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=scripts/await.sh
. "$root/scripts/await.sh"
ok() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failed=1; }
skip() { echo "skipped: $*"; skipped=1; }
note() { echo "note: $*"; }

# Starts program $2... with its output in $work/$1.txt; its pid in $started.
start() {
  local name=$1; shift
  "$@" >"$work/$name.txt" 2>&1 &
  started=$!
  pids+=("$started")
}
# The shared-memory segments process $1 maps and the files it holds open
# in the shared-memory and temporary folders, where the programs make
# theirs (but the work folder's and those it inherited from this script),
# noted before it stops.
open_files() { find "/proc/$1/fd" -type l -exec readlink {} + 2>/dev/null | grep '^/' | sed 's/ (deleted)$//'; }
inherited=$work/inherited.txt
open_files $$ | sort -u >"$inherited"
note_files() {
  { grep -o '/dev/shm/[^ ]*' "/proc/$1/maps" 2>/dev/null; open_files "$1"; } |
    grep -E "^(/dev/shm/|/tmp/|${TMPDIR:-/tmp}/)" | grep -v "^$work/" | grep -vxF -f "$inherited" | sort -u >>"$files_seen"
}
# Stops process $1 (SIGINT) and checks that it ended well (name $2).
stop() {
  note_files "$1"
  kill -INT "$1" 2>/dev/null
  wait "$1"; local rc=$?
  [ "$rc" = 0 ] || fail "$2 ended with status $rc: $(tail -5 "$work/$2.txt")"
}
count() { grep -c -- "$2" "$1" 2>/dev/null; }
guid_of() { sed 's/.*guid=\([0-9a-f]*\).*/\1/'; }
# The entities viewer output $1 saw created and not removed. The programs
# delete their endpoints and topics at the stop; the participant and its
# registered types go with the monitoring library.
missing_removals() {
  local g
  for g in $(grep '^event create' "$1" | grep -Ev 'class=(applications|domain_participants|types) ' | guid_of); do
    grep -q "^event delete guid=$g " "$1" || echo "$g"
  done
}
removals_arrived() { [ -z "$(missing_removals "$1")" ]; }
# Whether the Cyclone DDS subscriber printed as many lines of each reliable
# topic it reads as the viewer did (Periodic is best effort); topics it
# refused or matched no writer of are skipped, as the comparison skips them.
cyclone_caught_up() {
  local c=$work/cyclone.txt pair
  for pair in DCPSEventStatusMonitoring=event DCPSLoggingStatusMonitoring=logging orx/distlog=logmessage; do
    grep -q "^cyclone refused ${pair%%=*}:" "$c" && continue
    grep -q "^cyclone matched ${pair%%=*} [1-9]" "$c" || continue
    [ "$(count "$c" "^${pair#*=} ")" = "$(count "$work/viewer.txt" "^${pair#*=} ")" ] || return 1
  done
}

# ---- The capture ------------------------------------------------------------
capture=$work/capture.pcapng
capturing=0
if command -v tshark >/dev/null 2>&1; then
  tshark -i lo -q -w "$capture" -f "udp portrange $base-$(( base + 249 ))" >"$work/tshark.txt" 2>&1 &
  tshark_pid=$!
  pids+=("$tshark_pid")
  # Until it wrote its file's header (or failed).
  capture_started() { [ -s "$capture" ] || ! kill -0 "$tshark_pid" 2>/dev/null; }
  await_until 20 capture_started
  [ -s "$capture" ] && capturing=1
fi

# ---- Phase 1: no collecting service -------------------------------------------
# An ordinary participant (kind 0) reads the monitoring topics: the keep
# property lets it match, but without a collecting service the library
# writes no Periodic sample.
start watcher "$bin/zephc_viewer" "${common[@]}" --service-kind 0; watcher=$started
await "$work/watcher.txt" 30 "viewer ready" || fail "the kind-0 viewer did not start"
start pub-alone "$bin/zephc_pub" "${common[@]}" --monitoring --monitoring-period-ms 1000 --count 15 --period-ms 200 \
  --linger-ms 1000
pub_alone=$started
# Once the library took the watcher's metric subscription it would write
# Periodic samples, were it wrong to; the publisher writes for 3 s more.
await "$work/watcher.txt" 30 '^command .* code=0$' || fail "the library did not answer the kind-0 viewer"
note_files "$pub_alone"
wait "$pub_alone" || fail "the publisher alone ended with status $?"
await_until 30 removals_arrived "$work/watcher.txt" ||
  fail "the kind-0 viewer missed removal Events of $(missing_removals "$work/watcher.txt" | tr '\n' ' ')"
stop "$watcher" watcher

# ---- Phase 2: the whole demonstration ------------------------------------------
cat >"$work/distlog.xml" <<'EOF'
<dds>
    <distributed_logger>
        <enabled>true</enabled>
        <filter_level>INFO</filter_level>
        <echo_to_stdout>false</echo_to_stdout>
        <log_infrastructure_messages>false</log_infrastructure_messages>
        <queue_size>256</queue_size>
    </distributed_logger>
</dds>
EOF
v=$work/viewer.txt
cyclone=""
if [ -x "$bin/zephc_cyclone_viewer" ]; then
  start cyclone "$bin/zephc_cyclone_viewer" "$domain"; cyclone=$started
  await "$work/cyclone.txt" 30 "cyclone ready" || fail "the Cyclone DDS subscriber did not start"
fi
start viewer "$bin/zephc_viewer" "${common[@]}"; viewer=$started
await "$work/viewer.txt" 30 "viewer ready" || fail "the viewer did not start"
phase_start=$(date +%s)
start sub "$bin/zephc_sub" "${common[@]}" --monitoring --distlog; sub=$started
await "$work/sub.txt" 30 "distributed logger on" || fail "the subscriber did not start"
samples=25
start pub "$bin/zephc_pub" "${common[@]}" --monitoring --distlog --config "$work/distlog.xml" --count $samples \
  --period-ms 200 --warn-every 5 --linger-ms 1500
pub=$started
await "$work/sub.txt" 30 "sample id=" || fail "the subscriber received no sample"
note_files "$pub"; note_files "$sub"; note_files "$viewer"
wait "$pub" || fail "the publisher ended with status $?"
stop "$sub" sub
# Until the removal Events of both programs reached the viewer, and the
# Cyclone DDS subscriber has what the viewer has (the checks below say what
# differs when it does not catch up).
await_until 30 removals_arrived "$v"
phase_seconds=$(( $(date +%s) - phase_start ))
[ -n "$cyclone" ] && await_until 30 cyclone_caught_up
stop "$viewer" viewer
[ -n "$cyclone" ] && stop "$cyclone" cyclone
if [ "$capturing" = 1 ]; then
  kill -INT "$tshark_pid"; wait "$tshark_pid"
fi
pids=()

# ---- The checks -------------------------------------------------------------------
warnings=$(count "$work/pub.txt" "a warning now and then")

# One creation Event per entity, and the removal Events at the stop.
if [ "$(count "$v" '^event ')" = 0 ]; then
  skip "Events: none reached the viewer (the monitoring class posts no Event yet)"
else
  dup=$(grep '^event create' "$v" | guid_of | sort | uniq -d)
  [ -z "$dup" ] && ok "one creation Event per entity ($(count "$v" '^event create') created)" ||
    fail "entities created more than once: $dup"
  for want in domain_participants=2 topics=2 data_writers=1 data_readers=1; do
    class=${want%=*}
    n=$(grep '^event create' "$v" | grep -c "class=$class ")
    [ "$n" -ge "${want#*=}" ] || fail "$n creation Events of $class (${want#*=} at least expected)"
  done
  missing=$(missing_removals "$v" | tr '\n' ' ')
  [ -z "$missing" ] && ok "removal Events of the $(count "$v" '^event delete') entities deleted at the stop" ||
    fail "no removal Event of $missing"
fi

# The viewer subscribes the metrics of every monitored application it
# lists (set_metric_subscription_state), one reply line each.
apps=$(grep '^event create' "$v" | grep 'class=domain_participants ' | sed 's/.*owner=\([0-9a-f]*\).*/\1/' | sort -u)
n_apps=$(echo "$apps" | grep -c .)
replies=$(count "$v" '^command set_metric_subscription_state ')
if [ "$replies" = "$n_apps" ] && [ "$(count "$v" '^command set_metric_subscription_state .* code=0$')" = "$replies" ]; then
  ok "the viewer subscribed the metrics of the $n_apps monitored applications (reply code 0)"
else
  fail "metric subscriptions: $replies replies for $n_apps applications: $(grep '^command' "$v" | head -3)"
fi

# One Periodic sample per resource with metrics (the applications and
# their data writers and readers) per period (1 s), and the publisher's
# writer counting the samples it wrote.
if [ "$(count "$v" '^periodic')" = 0 ]; then
  fail "Periodic: none reached the viewer"
else
  want=$( { echo "$apps"; grep '^event create' "$v" | grep -E 'class=data_(writers|readers) ' | guid_of; } | sort -u)
  got=$(grep '^periodic' "$v" | guid_of | sort -u)
  [ "$want" = "$got" ] && ok "Periodic: every application, data writer and data reader ($(echo "$got" | wc -l) resources), no other" ||
    fail "Periodic resources differ from the applications, data writers and readers: $(diff <(echo "$want") <(echo "$got") | head -5)"
  most=$(grep '^periodic' "$v" | guid_of | sort | uniq -c | sort -n | tail -1 | awk '{print $1}')
  least=$(grep '^periodic' "$v" | guid_of | sort | uniq -c | sort -n | head -1 | awk '{print $1}')
  if [ "$most" -le $(( phase_seconds + 2 )) ] && [ "$least" -ge 2 ]; then
    ok "Periodic: $least to $most samples per resource in ${phase_seconds}s at one per second"
  else
    fail "Periodic: $least to $most samples per resource in ${phase_seconds}s (one per second expected)"
  fi
  # The Message writer's pushed-sample count, sample after sample: never
  # falls, grows, and ends at the samples the subscriber received (the
  # publisher lingers more than a period after its last write; a sample
  # written before the subscriber matched is pushed to no reader).
  wname=$(sed -n 's/^writer //p' "$work/pub.txt")
  wguid=$(grep '^event create' "$v" | grep 'class=data_writers ' | grep -F "name=$wname epoch=" | guid_of)
  pushed=$(grep "^periodic guid=$wguid " "$v" | sed -n 's/.* pushed_sample_count=\([0-9]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//')
  received=$(count "$work/sub.txt" '^sample id=')
  verdict=$(echo "$pushed" | awk -v w="$received" '{for (i = 2; i <= NF; i++) if ($i < $(i - 1)) {print "falls"; exit}
                                                   if (NF < 2 || $NF <= $1) print "does not grow"
                                                   else if ($NF != w) print "ends at " $NF}')
  if [ -n "$wguid" ] && [ -z "$verdict" ]; then
    ok "Periodic: the publisher's writer counted the $received samples the subscriber received as they went out (pushed: $pushed)"
  else
    fail "Periodic: the publisher's writer ${wguid:-(no resource named $wname)} counted '$pushed' for $received samples received: ${verdict:-}"
  fi
fi

# The publisher's warnings as Logging samples.
if [ "$(count "$v" '^logging')" = 0 ]; then
  skip "Logging: none reached the viewer (the logging capture takes lines only while the advanced logger routes the log, which zephc does not set up for an application yet; before the monitoring class owns its capture, none at all)"
else
  got=$(grep '^logging' "$v" | grep -c "a warning now and then")
  [ "$got" = "$warnings" ] && ok "Logging: the $warnings warnings of the publisher" ||
    fail "Logging: $got of the publisher's $warnings warnings"
fi

# Every LogMessage, in order: per application the message ids 1, 2, 3, ...
# with none missing or twice (a take hands the samples of one round out
# by instance, the level being part of the key, so the ids are compared as
# a set).
expected_pub=$(( samples + warnings + 2 ))
lm=$(grep '^logmessage' "$v" | awk '{print $2, $3}' | sort | uniq -c | awk '{print $1}' | sort -n | tr '\n' ' ')
gaps=$(grep '^logmessage' "$v" | awk '{split($5, a, "="); print $2 "_" $3, a[2]}' | sort -k1,1 -k2n |
       awk '{if ($1 != app) {app = $1; next_id = 1} if ($2 != next_id) bad++; next_id = $2 + 1} END {print bad + 0}')
if [ "$lm" = "2 $expected_pub " ] && [ "$gaps" = 0 ]; then
  ok "LogMessages: all $expected_pub of the publisher and 2 of the subscriber, ids in sequence"
else
  fail "LogMessages: counts per application '$lm' (2 and $expected_pub expected), $gaps ids out of sequence"
fi

# No Periodic sample without a collecting service.
# The kind-0 viewer subscribes the metrics too: the library takes the
# command, but writes Periodic samples only while a collecting service is
# there.
if [ "$(count "$work/watcher.txt" '^periodic')" = 0 ]; then
  ok "no Periodic sample without a collecting service ($(count "$work/watcher.txt" '^event ') Events seen, $(count "$work/watcher.txt" '^command .* code=0$') metric subscriptions answered)"
else
  fail "$(count "$work/watcher.txt" '^periodic') Periodic samples were written without a collecting service"
fi

# The Cyclone DDS subscriber received what the viewer did.
compare_topic() {  # $1 topic, $2 line prefix, $3 1 to compare distinct lines
  local c=$work/cyclone.txt mine theirs
  if grep -q "^cyclone refused $1:" "$c"; then
    note "Cyclone DDS does not read $1 (it refuses topic names beginning with DCPS, its built-in topics' prefix, on each route docs/examples.md lists)"
    return
  fi
  if ! grep -q "^cyclone matched $1 [1-9]" "$c"; then
    skip "Cyclone DDS matched no writer of $1 (our writers offer XCDR1 alone; Cyclone reads this mutable type in XCDR2)"
    return
  fi
  if [ "$3" = 1 ]; then
    mine=$(grep "^$2 " "$v" | sort -u); theirs=$(grep "^$2 " "$c" | sort -u)
  else
    mine=$(grep "^$2 " "$v" | sort); theirs=$(grep "^$2 " "$c" | sort)
  fi
  if [ -n "$mine" ] && [ "$mine" = "$theirs" ]; then
    ok "Cyclone DDS received the viewer's $(echo "$mine" | wc -l) $2 lines"
  else
    fail "Cyclone DDS and the viewer differ on $1: $(diff <(echo "$mine") <(echo "$theirs") | head -5)"
  fi
}
if [ -z "$cyclone" ]; then
  skip "Cyclone DDS subscriber: not built (cyclonedds-dev is not installed)"
else
  compare_topic DCPSEventStatusMonitoring event 0
  compare_topic DCPSPeriodicStatusMonitoring periodic 1
  compare_topic DCPSLoggingStatusMonitoring logging 0
  compare_topic orx/distlog logmessage 0
fi

# tshark on the capture: topics with their type names, the writers'
# reliability, no malformed packet.
shark() {
  tshark -r "$capture" --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -Y "$1" -T fields "${@:2}" 2>/dev/null
}
if [ "$capturing" = 0 ]; then
  skip "capture: tshark is not installed or cannot capture on lo"
else
  for pair in DCPSEventStatusMonitoring=dds::monitoring::Event DCPSPeriodicStatusMonitoring=dds::monitoring::Periodic \
              DCPSLoggingStatusMonitoring=dds::monitoring::Logging orx/distlog=com::orx::dl::LogMessage; do
    topic=${pair%%=*}; type=${pair#*=}
    n=$(shark "rtps.param.topicName == \"$topic\" && rtps.param.typeName == \"$type\"" -e frame.number | wc -l)
    [ "$n" -gt 0 ] && ok "capture: $topic announced with type $type" || fail "capture: no announcement of $topic as $type"
  done
  # Our writers' announcements (the DATA of the SEDP publications writer,
  # entity 0x000003c2), each with its topic and reliability kind (none:
  # reliable, a writer's default).
  kinds=$(tshark -r "$capture" --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE \
            -Y "rtps.sm.wrEntityId == 0x000003c2" -O rtps -V 2>/dev/null |
          awk 'function emit() { if (inData && pub && topic != "") print topic, (kind == "" ? "reliable" : kind) }
               /submessageId:/ { emit(); inData = ($0 ~ /submessageId: DATA /); pub = 0; topic = ""; kind = "" }
               /writerEntityId:/ { pub = ($0 ~ /0x000003c2/) }
               /^ *topic: / { topic = $2 }
               /Kind: BEST_EFFORT_RELIABILITY_QOS/ { kind = "best_effort" }
               /Kind: RELIABLE_RELIABILITY_QOS/ { kind = "reliable" }
               END { emit() }' | sort -u)
  for want in DCPSPeriodicStatusMonitoring=best_effort DCPSEventStatusMonitoring=reliable \
              DCPSLoggingStatusMonitoring=reliable; do
    topic=${want%=*}
    got=$(echo "$kinds" | awk -v t="$topic" '$1 == t {print $2}' | tr '\n' ' ')
    [ "$got" = "${want#*=} " ] && ok "capture: $topic written ${want#*=}" ||
      fail "capture: $topic announced as '$got' (${want#*=} expected)"
  done
  bad=$(shark 'rtps && (_ws.malformed || _ws.expert.severity >= error) && !(udp.length == 24 && frame contains "ZEPHPING")' \
          -e frame.number | wc -l)
  [ "$bad" = 0 ] && ok "capture: no malformed packet ($(shark rtps -e frame.number | wc -l) RTPS packets)" ||
    fail "capture: $bad malformed packets"
fi

# Nothing left behind: processes, sockets, shared-memory segments, files
# (the work folder goes at the exit).
for p in $pub_alone $watcher $viewer $sub $pub $cyclone; do
  kill -0 "$p" 2>/dev/null && fail "process $p still runs"
done
if [ -n "$cyclone" ] && ! grep -q '^cyclone done$' "$work/cyclone.txt"; then
  fail "the Cyclone DDS subscriber did not end when told: $(tail -3 "$work/cyclone.txt")"
fi
if command -v ss >/dev/null 2>&1; then
  # The sockets of the run's programs (another process's ephemeral port
  # may fall in the domain's range: the kernel's ephemeral range covers the
  # ports of the higher domains).
  bound=$(ss -uanpH | grep -E '"(zephc_|tshark)' |
          awk -v lo=$base -v hi=$(( base + 249 )) '{n = split($4, a, ":"); p = a[n] + 0; if (p >= lo && p <= hi) print p}')
  [ -z "$bound" ] && ok "no socket of the run's programs left on the domain's ports" || fail "sockets left on ports $bound"
fi
left=$(sort -u "$files_seen" | while read -r f; do [ -e "$f" ] && echo "$f"; done)
[ -z "$left" ] && ok "no shared-memory segment or file left ($(sort -u "$files_seen" | wc -l) were used)" ||
  fail "shared-memory segments or files left: $left"
if grep -l "Sanitizer\|runtime error" "$work"/*.txt >/dev/null 2>&1; then
  fail "a sanitizer report: $(grep -l "Sanitizer\|runtime error" "$work"/*.txt | xargs -n1 basename | tr '\n' ' ')"
fi

if [ "$failed" = 1 ]; then exit 1; fi
if [ "$skipped" = 1 ]; then exit 77; fi
exit 0
