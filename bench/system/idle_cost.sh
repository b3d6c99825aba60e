#!/usr/bin/env bash
# Idle cost of the whole running system at the shipped configuration: the system of
# scripts/run-system.sh (the naming service, both stores, the five programs, crawlercam)
# with an fvconsole attached, as the operator has it, and nothing asked of it.
#
#   bench/system/idle_cost.sh [BIN_DIR] [SECONDS]   (defaults build/bin, 30)
#   PAUSE_CAMERA=1 bench/system/idle_cost.sh ...   (crawlercam stopped, SIGSTOP, for the
#                                                   window: the system idle, stream paused)
#
# After the system is up and has settled for 5 s, reads the CPU time every thread of each
# process spent (/proc/<pid>/task/*/schedstat, in nanoseconds) over SECONDS and prints
# each process's share of one core, the total, and the total without crawlercam, which
# stands in for the robot side and sends four camera images 5 times a second. Beside them,
# measured the same way in the same window: a process that only wakes at the shipped cycle
# rate (exec_cxt.periodic.rate in etc/system.conf), the least any periodic program can
# cost. Goal: with the stream paused, the system's total under 0.5 % of one core.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
seconds=${2:-30}
rate=$(sed -n 's/^exec_cxt\.periodic\.rate: *\([0-9.]*\).*/\1/p' "$top/etc/system.conf" | head -n 1)
rate=${rate:-10}
work=$(mktemp -d)
system=
console=
floor=
paused=
cleanup() {
  local pid
  [ -n "$paused" ] && kill -CONT "$paused" 2>/dev/null
  for pid in $console $floor $system; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck source=../support/running_system.sh
. "$top/bench/support/running_system.sh"
start_running_system
python3 -c 'import sys, time
while True: time.sleep(1 / float(sys.argv[1]))' "$rate" &
floor=$!
sleep 5

# Each process the system is made of.
mapfile -t entries < <(system_processes)
entries+=("fvconsole:$console" "floor:$floor")
if [ "${PAUSE_CAMERA:-0}" = 1 ]; then
  for entry in "${entries[@]}"; do
    [ "${entry%%:*}" = crawlercam ] && paused=${entry#*:}
  done
  [ -n "$paused" ] && kill -STOP "$paused"
  # What the last images started is over before the window opens.
  sleep 2
fi

# shellcheck source=../support/cpu_time.sh
. "$top/bench/support/cpu_time.sh"
for entry in "${entries[@]}"; do cpu_threads "${entry#*:}" >"$work/before.${entry#*:}"; done
sleep "$seconds"
total=0
robot=0
for entry in "${entries[@]}"; do
  name=${entry%%:*}
  pid=${entry#*:}
  cpu_threads "$pid" >"$work/after.$pid"
  used=$(cpu_used "$work/before.$pid" "$work/after.$pid")
  if [ "$name" = floor ]; then
    floor_used=$used
    continue
  fi
  total=$((total + used))
  [ "$name" = crawlercam ] && robot=$used
  awk -v n="$name" -v u="$used" -v s="$seconds" \
    'BEGIN { printf "%-26s %7.3f %% of one core\n", n, 100 * u / 1e9 / s }'
done
awk -v u="$total" -v r="$robot" -v f="$floor_used" -v s="$seconds" -v rate="$rate" 'BEGIN {
  printf "%-26s %7.3f %% of one core (goal, stream paused: under 0.5 %%)\n", "all", 100 * u / 1e9 / s
  printf "%-26s %7.3f %% of one core\n", "all but crawlercam", 100 * (u - r) / 1e9 / s
  printf "%-26s %7.3f %% of one core (baseline: a process waking %g times a second)\n",
    "floor", 100 * f / 1e9 / s, rate }'
