#!/bin/sh
# Stop time of a program on the layer: from SIGTERM to the end of the process.
#
#   bench/rtm/stop_time.sh [BIN_DIR] [RUNS]
#
# Starts a private omniNames on a free loopback port and the layer's test programs from
# BIN_DIR (default build/bin): rtm_echo_provider, and rtm_echo_consumer joined to it,
# which calls the provider and writes to its in-port every cycle (20 Hz). Then stops the
# consumer RUNS times (default 5) in each case and prints the least, middle and most:
#   ordinary       provider and naming service running
#   frozen-peer    the provider stopped with SIGSTOP a second before
#   frozen-naming  the naming service stopped with SIGSTOP a second before
# The consumer's calls are bounded by corba.call_timeout_ms (300).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$here/build/bin}
runs=${2:-5}
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
pids=""
cleanup() {
  for p in $pids; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cat >"$work/echo.conf" <<EOF
corba.nameservers: 127.0.0.1:$port
exec_cxt.periodic.rate: 20
manager.components.preactivation: EchoProvider0, EchoConsumer0
connect.EchoConsumer0.EchoServ.EchoMailbox: EchoProvider0
connect.EchoConsumer0.outImage: EchoProvider0.inImage
EchoConsumer0.conf.default.image_every: 1
EchoConsumer0.conf.default.image_size: 64
EOF

mkdir -p "$work/ns"
omniNames -start "$port" -always -datadir "$work/ns" -errlog "$work/ns/err.log" -nohostname \
  -ORBendPoint "giop:tcp:127.0.0.1:$port" >/dev/null 2>&1 &
naming=$!
pids="$naming"
sleep 0.5
"$bin/rtm_echo_provider" -f "$work/echo.conf" >"$work/provider.out" 2>&1 &
provider=$!
pids="$pids $provider"

# Waits up to 5 s for a line starting with $2 in file $1.
wait_line() {
  i=0
  while ! grep -q "^$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 500 ] || { echo "no \"$2\" in $1" >&2; exit 1; }
    sleep 0.01
  done
}
wait_line "$work/provider.out" "ready EchoProvider0"

now_ns() { date +%s%N; }

# One stop of a fresh consumer, in milliseconds. $1: the process to freeze first, or "".
stop_once() {
  "$bin/rtm_echo_consumer" -f "$work/echo.conf" >"$work/consumer.out" 2>&1 &
  consumer=$!
  wait_line "$work/consumer.out" "\[ok\]"
  if [ -n "$1" ]; then
    kill -STOP "$1"
    sleep 1
  fi
  start=$(now_ns)
  kill -TERM "$consumer"
  wait "$consumer" || true
  end=$(now_ns)
  if [ -n "$1" ]; then kill -CONT "$1"; fi
  echo $(( (end - start) / 1000000 ))
}

measure() {
  name=$1
  frozen=$2
  : >"$work/times"
  n=0
  while [ $n -lt "$runs" ]; do
    stop_once "$frozen" >>"$work/times"
    n=$((n + 1))
    # Let a resumed peer catch up before the next consumer starts.
    sleep 0.3
  done
  sort -n "$work/times" | awk -v n="$name" '{ t[NR] = $1 }
    END { printf "%-14s least %4d ms  middle %4d ms  most %4d ms  (%d runs)\n",
                 n, t[1], t[int((NR + 1) / 2)], t[NR], NR }'
}

measure ordinary ""
measure frozen-peer "$provider"
measure frozen-naming "$naming"
