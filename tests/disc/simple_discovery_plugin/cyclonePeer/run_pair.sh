#!/bin/sh
# Runs two Cyclone DDS test peers against each other on loopback, unicast
# only, in a domain of their own; both must see every sample.
#   run_pair.sh PEER_PROGRAM   (empty: Cyclone DDS is absent, skipped)
peer=$1
[ -n "$peer" ] && [ -x "$peer" ] || { echo "Cyclone DDS is not installed: skipped"; exit 77; }
# A domain per run (participant indexes and ports of its own): the one
# zeph_with_test_domain claimed, which no test program running at the same
# time holds; run by hand, one from the process id.
domain=${ZEPH_TEST_DOMAIN:-$(( ($$ % 200) + 10 ))}
CYCLONEDDS_URI='<General><Interfaces><NetworkInterface name="lo"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><ParticipantIndex>auto</ParticipantIndex><Peers><Peer address="127.0.0.1"/></Peers></Discovery>'
export CYCLONEDDS_URI
"$peer" "$domain" 200 60 A & a=$!
"$peer" "$domain" 200 60 B & b=$!
wait $a; sa=$?
wait $b; sb=$?
echo "peer A: $sa, peer B: $sb"
[ $sa = 0 ] && [ $sb = 0 ]
