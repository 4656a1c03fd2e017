#!/usr/bin/env bash
# Where a round trip's time goes on the answering side: runs a ping/pong
# of zephc_perf and one of Cyclone DDS's ddsperf on loopback, traces the
# pong's system calls for a while, and prints for each side the time from
# a datagram's arrival (the receive call returning) to the answer's send
# (sendmsg entered), which is the pong's own code on the round trip's
# path, and the time sendmsg itself takes. Medians and the 10th and 90th
# percentiles in microseconds; the tracing slows both sides alike. Needs
# root and perf.
#   BUILD_DIR     the build with zephc_perf (default build-bench)
#   SIZE          payload size (default 64)
#   RELIABILITY   reliable or best-effort (default reliable)
#   CORES         taskset core list of every process (default 6,7)
set -uo pipefail
cd "$(dirname "$0")/.."
size=${SIZE:-64}
reliability=${RELIABILITY:-reliable}
cores=${CORES:-6,7}
needs="perf python3"
. bench/ddsperf_peer.sh
export CYCLONEDDS_URI=$(cyclone_config)

# Traces process $1 for half a second (started as "taskset ... program &",
# so that $! is the program itself); prints the hop and sendmsg times.
trace() {
  perf record -q -e 'syscalls:sys_exit_recvfrom,syscalls:sys_exit_recvmsg,syscalls:sys_enter_sendmsg,syscalls:sys_exit_sendmsg' \
    -p "$1" -o "$work/trace.data" -- sleep 0.5 >"$work/record.txt" 2>&1
  perf script -i "$work/trace.data" -F tid,time,event 2>/dev/null | python3 -c '
import sys
received, entered, hops, sends = {}, {}, [], []
for line in sys.stdin:
    f = line.split()
    if len(f) < 3:
        continue
    tid, t, event = f[0], float(f[1].rstrip(":")) * 1e6, f[2]
    if "sys_exit_recv" in event:
        received[tid] = t
    elif "sys_enter_sendmsg" in event:
        entered[tid] = t
        if received.get(tid):
            hops.append(t - received.pop(tid))
    elif "sys_exit_sendmsg" in event and entered.get(tid):
        sends.append(t - entered.pop(tid))
def line(name, v):
    v.sort()
    n = len(v)
    return "%s n=%d median=%.1f p10=%.1f p90=%.1f" % (name, n, v[n // 2], v[n // 10], v[n * 9 // 10]) if n else name + " none"
print(line("arrival-to-send", hops), "|", line("sendmsg", sends))
'
}

ours() {
  taskset -c "$cores" "$perf_tool" --role pong --size "$size" --reliability "$reliability" --domain "$domain" --peer 127.0.0.1 \
    --no-multicast --seconds 6 >/dev/null 2>&1 &
  local pong=$!
  sleep 0.3
  taskset -c "$cores" "$perf_tool" --role ping --size "$size" --reliability "$reliability" --domain "$domain" --peer 127.0.0.1 \
    --no-multicast --seconds 4 >"$work/ping.txt" 2>&1 &
  local ping=$!
  sleep 2
  echo "zephc_perf pong: $(trace "$pong")"
  wait "$ping"
  kill -INT "$pong" 2>/dev/null
  wait "$pong" 2>/dev/null
  grep latency "$work/ping.txt"
}

cyclone() {
  local u=()
  [ "$reliability" = best-effort ] && u=(-u)
  taskset -c "$cores" ddsperf -i "$domain" "${u[@]}" -D 6 pong >/dev/null 2>&1 &
  local pong=$!
  sleep 1
  taskset -c "$cores" ddsperf -i "$domain" "${u[@]}" -D 4 ping size "$size" >"$work/cping.txt" 2>&1 &
  local ping=$!
  sleep 2
  echo "ddsperf pong:    $(trace "$pong")"
  wait "$ping"
  wait "$pong"
  grep " 50%" "$work/cping.txt" | tail -1
}

ours
cyclone
