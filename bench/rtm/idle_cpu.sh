#!/bin/sh
# Idle CPU of the programs of the shipped configuration and of the naming service.
#
#   bench/rtm/idle_cpu.sh [BIN_DIR] [SECONDS] [-o "key: value" ...]
#
# Starts a private omniNames on a free loopback port, then every program of
# etc/system.conf and the operator console found in BIN_DIR (default build/bin) with
# "-f etc/system.conf" (not crawlercam: a robot's live cameras are traffic, not idling), the
# naming address and a fresh "c:/" root; lets them settle for 5 s, then reads the time
# every thread spent on a CPU (/proc/<pid>/task/*/schedstat, nanoseconds; /proc/<pid>/stat
# counts in 10 ms ticks, too coarse for a program that idles) over SECONDS (default 30)
# and prints each process's share of one core and the sum. Options after the first two
# arguments go to every program. Threads that end during the window are not counted.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$here/build/bin}
seconds=${2:-30}
[ $# -ge 2 ] && shift 2 || shift $#
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/ns" "$work/c/DBRelateData"
omniNames -start "$port" -always -datadir "$work/ns" -errlog "$work/ns/err.log" -nohostname \
  -ORBendPoint "giop:tcp:127.0.0.1:$port" -ORBconnectionWatchPeriod 1000000 >/dev/null 2>&1 &
names="omniNames:$!"
pids="$!"
sleep 0.5
for prog in ParquetaComp VistrelComp RegentoComp RovantaComp BlendoraComp \
            AdditionalDataStoreComp MapDataStoreComp fvconsole; do
  [ -x "$bin/$prog" ] || continue
  # The console idles on a wait of its own, polled by the manager as an operator's is.
  commands=
  [ "$prog" = fvconsole ] && commands="wait $((seconds + 30))"
  # shellcheck disable=SC2086
  "$bin/$prog" -f "$here/etc/system.conf" -o "corba.nameservers: 127.0.0.1:$port" \
    -o "system.c_root: $work/c" "$@" $commands >"$work/$prog.out" 2>&1 &
  names="$names $prog:$!"
  pids="$pids $!"
done
sleep 5

. "$here/bench/support/cpu_time.sh"
for entry in $names; do cpu_threads "${entry#*:}" >"$work/before.${entry#*:}"; done
sleep "$seconds"
total=0
for entry in $names; do
  name=${entry%%:*}
  pid=${entry#*:}
  cpu_threads "$pid" >"$work/after.$pid"
  used=$(cpu_used "$work/before.$pid" "$work/after.$pid")
  total=$(( total + used ))
  awk -v n="$name" -v u="$used" -v s="$seconds" \
    'BEGIN { printf "%-26s %6.3f %% of one core\n", n, 100 * u / 1e9 / s }'
done
awk -v u="$total" -v s="$seconds" \
  'BEGIN { printf "%-26s %6.3f %% of one core\n", "all", 100 * u / 1e9 / s }'
