#!/usr/bin/env bash
# The camera stream's cost beside a bare floor moving the same bytes, in one run.
#
#   bench/system/stream_cost.sh [BIN_DIR] [SECONDS] [ROUNDS]   (defaults build/bin, 20, 2)
#   THREADS=1 bench/system/stream_cost.sh ...   (also each thread's share, per window)
#
# Starts the system of scripts/run-system.sh with an fvconsole attached (as idle_cost.sh
# has it) and, beside it, the floor: stream_floor_receiver (one in-port of camera sets
# that reads each set) and stream_floor_sender (crawlercam's image sets from the shipped
# image folder, at crawlercam's shipped rate, through one out-port), both on the shipped
# configuration's transport. Then, ROUNDS times, three windows of SECONDS each:
#   stream: crawlercam running, the floor's sender stopped (SIGSTOP);
#   paused: crawlercam stopped too, the system idle;
#   floor:  crawlercam still stopped, the floor's sender running.
# The stream's cost = (crawlercam + BlendoraComp in the stream window) - (BlendoraComp in
# the paused window); the floor's cost = sender + receiver in the floor window. Prints
# both per round and over all rounds, and their ratio. Goal: the ratio at most 1.5.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
seconds=${2:-20}
rounds=${3:-2}
conf="$top/etc/system.conf"
setting() { sed -n "s/^$1: *\\(.*[^ ]\\) *\$/\\1/p" "$conf" | head -n 1; }
rate=$(setting 'CrawlerCam0\.exec_cxt\.periodic\.rate')
rate=${rate:-5}
folder=$(setting 'CrawlerCam0\.conf\.default\.image_folder')
folder=${folder:-data/samples/crawler}
case "$folder" in /*) ;; *) folder="$top/$folder" ;; esac
work=$(mktemp -d)
system=
console=
receiver=
sender=
camera=
cleanup() {
  local pid
  [ -n "$camera" ] && kill -CONT "$camera" 2>/dev/null
  [ -n "$sender" ] && kill -CONT "$sender" 2>/dev/null
  for pid in $sender $receiver $console $system; do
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

# The floor: the receiver's reference is its first line, printed once it serves.
"$bin/stream_floor_receiver" "$conf" >"$work/receiver.out" 2>"$work/receiver.err" &
receiver=$!
for _ in $(seq 1 600); do
  [ -s "$work/receiver.out" ] && break
  kill -0 "$receiver" 2>/dev/null || break
  sleep 0.1
done
receiver_ref=$(head -n 1 "$work/receiver.out")
if [ -z "$receiver_ref" ]; then
  echo "the floor's receiver did not start:" >&2
  cat "$work/receiver.err" >&2
  exit 2
fi
"$bin/stream_floor_sender" "$conf" "$folder" "$rate" "$receiver_ref" \
  >"$work/sender.out" 2>"$work/sender.err" &
sender=$!

for entry in $(system_processes); do
  case "${entry%%:*}" in
    crawlercam) camera=${entry#*:} ;;
    BlendoraComp) blendora=${entry#*:} ;;
  esac
done
if [ -z "$camera" ] || [ -z "${blendora:-}" ]; then
  echo "no crawlercam or BlendoraComp among the system's processes" >&2
  exit 2
fi
sleep 5
kill -0 "$sender" 2>/dev/null || {
  echo "the floor's sender ended:" >&2
  cat "$work/sender.err" >&2
  exit 2
}
kill -STOP "$sender"

# shellcheck source=../support/cpu_time.sh
. "$top/bench/support/cpu_time.sh"

# window NAME PID...: the nanoseconds the processes spend over SECONDS.
window() {
  local name=$1 pid used total=0
  shift
  for pid in "$@"; do cpu_threads "$pid" >"$work/before.$pid"; done
  sleep "$seconds"
  for pid in "$@"; do
    cpu_threads "$pid" >"$work/after.$pid"
    used=$(cpu_used "$work/before.$pid" "$work/after.$pid")
    total=$((total + used))
    echo "$used" >"$work/used.$name.$pid"
    if [ "${THREADS:-0}" = 1 ]; then
      awk -F= -v s="$seconds" -v w="$name" -v p="$pid" -v dir="/proc/$pid/task" '
        NR == FNR { b[$1] = $2; next }
        { u = $2 - (($1 in b) ? b[$1] : 0); if (u <= 0) next
          comm = ""; getline comm < (dir "/" $1 "/comm"); close(dir "/" $1 "/comm")
          printf "  %-7s pid %-8s thread %-8s %-16s %7.3f %% of one core\n", w, p, $1, comm,
                 100 * u / 1e9 / s }' "$work/before.$pid" "$work/after.$pid" >&2
    fi
  done
  echo "$total"
}

percent() { awk -v u="$1" -v s="$seconds" 'BEGIN { printf "%.3f", 100 * u / 1e9 / s }'; }

stream_sum=0
floor_sum=0
printf "%-6s %-34s %-34s %s\n" round "stream (cam + blendora - paused)" "floor (sender + receiver)" ratio
for round in $(seq 1 "$rounds"); do
  with_stream=$(window stream "$camera" "$blendora")
  kill -STOP "$camera"
  # What the last set started is over before the window opens.
  sleep 2
  paused=$(window paused "$blendora")
  kill -CONT "$sender"
  sleep 2
  floor=$(window floor "$sender" "$receiver")
  kill -STOP "$sender"
  kill -CONT "$camera"
  sleep 2
  stream=$((with_stream - paused))
  stream_sum=$((stream_sum + stream))
  floor_sum=$((floor_sum + floor))
  awk -v r="$round" -v st="$stream" -v ws="$with_stream" -v ps="$paused" -v f="$floor" \
    -v s="$seconds" 'BEGIN {
    c = 100 / 1e9 / s
    printf "%-6s %6.3f %% (%.3f - %.3f)%10s %6.3f %% of one core%11s %5.2f\n", r, st * c,
      ws * c, ps * c, "", f * c, "", (f > 0 ? st / f : 0) }'
done
if [ -s "$work/sender.err" ]; then
  echo "the floor's sender did not deliver every set:" >&2
  cat "$work/sender.err" >&2
  exit 1
fi
awk -v st="$stream_sum" -v f="$floor_sum" -v s="$seconds" -v n="$rounds" -v rate="$rate" 'BEGIN {
  c = 100 / 1e9 / s / n
  printf "stream cost     %7.3f %% of one core (crawlercam + BlendoraComp, less paused)\n", st * c
  printf "floor cost      %7.3f %% of one core (a bare sender and receiver, %g sets a second)\n",
    f * c, rate
  printf "ratio           %7.2f (goal: at most 1.5)\n", (f > 0 ? st / f : 0) }'
