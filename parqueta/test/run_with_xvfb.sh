#!/usr/bin/env bash
# Runs one test program on a private X server: starts Xvfb on a free display, waits
# until Xvfb itself reports the display number (-displayfd), runs the program with
# DISPLAY set, and stops the server again.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run_with_xvfb: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

workdir=$(mktemp -d)
fifo="$workdir/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

display=""
if ! read -r -t 30 display <"$fifo" || [ -z "$display" ]; then
  echo "run_with_xvfb: Xvfb did not report a display" >&2
  cat "$workdir/xvfb.log" >&2 || true
  exit 1
fi

unset QT_QPA_PLATFORM
DISPLAY=":$display" "$@"
