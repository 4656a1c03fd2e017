#!/usr/bin/env bash
# What one round trip costs the kernel and the scheduler, thread by thread:
# runs a ping/pong of zephc_perf and one of Cyclone DDS's ddsperf on
# loopback (ping and pong on the first of CORES, unicast discovery, each
# side's default batching) and prints, for each thread that runs, its system calls by
# kind, its voluntary and involuntary context switches and its user and
# system CPU time, each divided by the round trips counted meanwhile. A
# round trip is one send of the ping's busiest sending thread (the one
# that answers each echo with the next ping; acknowledgements leave from
# other threads or not at all). The counts come from the kernel's
# system-call tracepoints (perf stat: counted in the kernel, nothing
# written per call). Each counted call costs the kernel a little, so the
# switches and CPU times are taken in a first window of WINDOW seconds
# with only the ping's sends counted, from the threads' own accounting in
# /proc (ticks of 10 ms: good to a few per cent over a few seconds), and
# the calls by kind in a second window with every kind counted. Needs
# root and perf. One block per tool and reliability:
#   ours reliable: 37327 round trips/s; per round trip: vol 1.13 invol 0.91 user 10.1 us sys 17.4 us
#     ping qCozephc##01Rcv  recvfrom 1.03 sendmsg 1.00 futex 0.01 | vol 0.35 invol 0.65 user 4.9 us sys 8.4 us
#   BUILD_DIR     the build with zephc_perf (default build-bench)
#   SIZE          payload size (default 64)
#   RELIABILITY   reliable, best-effort or both (default both)
#   CORES         taskset core list; ping and pong run on its first core (default 6,7)
#   WINDOW        seconds counted (default 3)
set -uo pipefail
cd "$(dirname "$0")/.."
size=${SIZE:-64}
reliabilities=${RELIABILITY:-both}
[ "$reliabilities" = both ] && reliabilities="reliable best-effort"
cores=${CORES:-6,7}
core=${cores%%[,-]*}
window=${WINDOW:-3}
needs="perf python3"
. bench/ddsperf_peer.sh
export CYCLONEDDS_URI=$(cyclone_config)
calls="sendmsg sendto recvfrom recvmsg futex poll ppoll epoll_wait epoll_pwait select pselect6 nanosleep clock_nanosleep clock_gettime ioctl setsockopt"
events="raw_syscalls:sys_enter"
for c in $calls; do events+=",syscalls:sys_enter_$c"; done

# Each thread of processes $1 (the ping) and $2 (the pong): "side tid name
# voluntary involuntary utime stime" (utime and stime in clock ticks).
snapshot() {
  local side=ping
  for p in "$1" "$2"; do
    for t in /proc/"$p"/task/*; do
      printf '%s %s %s %s %s\n' "$side" "${t##*/}" "$(tr ' ' _ <"$t/comm")" \
        "$(awk '/^voluntary_ctxt/ { v = $2 } /^nonvoluntary_ctxt/ { n = $2 } END { print v, n }' "$t/status")" \
        "$(awk '{ print $14, $15 }' "$t/stat")"
    done
    side=pong
  done
}

# Counts after a warm-up; $1 $2: ping and pong pids. First WINDOW seconds
# with only the ping's sends counted (the round trips) around the /proc
# snapshots, then WINDOW seconds with every kind of call counted (each
# counted call costs the kernel a little: the CPU times come from the
# first window).
count() {
  sleep 3
  local sends=syscalls:sys_enter_sendmsg,syscalls:sys_enter_sendto
  perf stat -x, --per-thread -e "$sends" -p "$1" -o "$work/rounds.csv" -- bash -c \
    "$(declare -f snapshot); snapshot $1 $2 >$work/before.txt; sleep $window; snapshot $1 $2 >$work/after.txt" \
    2>/dev/null
  perf stat -x, --per-thread -e "$events" -p "$1,$2" -o "$work/calls.csv" -- sleep "$window" 2>/dev/null
}

report() {  # tool reliability
  python3 - "$work" "$1 $2" "$(getconf CLK_TCK)" "$window" <<'EOF'
import sys
work, title, tick, window = sys.argv[1], sys.argv[2], 1e6 / int(sys.argv[3]), float(sys.argv[4])
def threads(name):
    out = {}
    for line in open(f"{work}/{name}"):
        side, tid, comm, *numbers = line.split()
        out[tid] = (side, comm, [int(n) for n in numbers])
    return out
before, after = threads("before.txt"), threads("after.txt")
def counted(name):
    out = {}
    for line in open(f"{work}/{name}"):
        f = line.strip().split(",")
        if len(f) < 4 or not f[1].replace(".", "").isdigit():
            continue
        event = f[3].replace("syscalls:sys_enter_", "").replace("raw_syscalls:sys_enter", "all")
        out.setdefault(f[0].rsplit("-", 1)[-1], {})[event] = float(f[1])
    return out
def round_trips(counts):
    """The sends of the ping's busiest sending thread."""
    return max((c.get("sendmsg", 0) + c.get("sendto", 0) for tid, c in counts.items()
                if tid in after and after[tid][0] == "ping"), default=0)
calls = counted("calls.csv")
rounds, traced = round_trips(counted("rounds.csv")), round_trips(calls)
if rounds == 0 or traced == 0:
    print(f"{title}: no round trips"); sys.exit()
totals = [0, 0, 0, 0]
lines = []
for tid, (side, comm, numbers) in sorted(after.items(), key=lambda t: (t[1][0], t[1][1])):
    if tid not in before:
        continue
    d = [a - b for a, b in zip(numbers, before[tid][2])]
    totals = [t + x for t, x in zip(totals, d)]
    c = calls.get(tid, {})
    named = sum(v for k, v in c.items() if k != "all")
    kinds = sorted(((v, k) for k, v in c.items() if k != "all" and v / traced >= 0.005),
                   reverse=True)
    other = c.get("all", 0) - named
    text = " ".join(f"{k} {v / traced:.2f}" for v, k in kinds)
    if other / traced >= 0.005:
        text += f" other {other / traced:.2f}"
    busy = (d[2] + d[3]) * tick / rounds >= 0.05 or c.get("all", 0) / traced >= 0.005
    if busy:
        lines.append(f"  {side} {comm:16s} {text or '-'} | vol {d[0] / rounds:.2f} invol {d[1] / rounds:.2f} "
                     f"user {d[2] * tick / rounds:.1f} us sys {d[3] * tick / rounds:.1f} us")
print(f"{title}: {rounds / window:.0f} round trips/s; per round trip: vol {totals[0] / rounds:.2f} "
      f"invol {totals[1] / rounds:.2f} user {totals[2] * tick / rounds:.1f} us sys {totals[3] * tick / rounds:.1f} us")
print("\n".join(lines))
EOF
}

ours() {  # reliability
  local seconds=$((window + 6))
  taskset -c "$core" "$perf_tool" --role pong --size "$size" --reliability "$1" --domain "$domain" --peer 127.0.0.1 \
    --no-multicast >/dev/null 2>&1 &
  local pong=$!
  taskset -c "$core" "$perf_tool" --role ping --size "$size" --reliability "$1" --domain "$domain" --peer 127.0.0.1 \
    --no-multicast --seconds "$seconds" >/dev/null 2>&1 &
  local ping=$!
  count "$ping" "$pong"
  wait "$ping"
  kill -INT "$pong" 2>/dev/null
  wait "$pong" 2>/dev/null
  report ours "$1"
}

cyclone() {  # reliability
  local u=()
  [ "$1" = best-effort ] && u=(-u)
  taskset -c "$core" ddsperf -i "$domain" "${u[@]}" -D "$((window + 8))" pong >/dev/null 2>&1 &
  local pong=$!
  sleep 1
  taskset -c "$core" ddsperf -i "$domain" "${u[@]}" -D "$((window + 6))" ping size "$size" >/dev/null 2>&1 &
  local ping=$!
  count "$ping" "$pong"
  wait "$ping" "$pong"
  report ddsperf "$1"
}

for reliability in $reliabilities; do
  ours "$reliability"
  cyclone "$reliability"
done
