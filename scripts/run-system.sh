#!/usr/bin/env bash
# The same system as the main job, kept running for an operator: installs what is missing,
# builds, then in a fresh run folder (run/system/) starts the private naming service, the
# two stores with the sample survey, the five programs and crawlercam, places the
# first tile set (map 1) and the standard-map tiles, prints the console's command line and
# how to stop, and runs until Ctrl-C or SIGTERM, when it stops everything it started.
#
# FV_SKIP_BUILD=1, FV_BIN, FV_RUN_DIR and NAMING_PORT as for main-job.sh; FV_CONSOLE_PORT
# the port of the web console's printed line (8080).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib-setup.sh
. "$top/scripts/lib-setup.sh"
system_setup system

# shellcheck source=lib-system.sh disable=SC2154
. "$top/scripts/lib-system.sh"
system_trap
sleeper=
trap 'kill "$sleeper" 2>/dev/null; echo "stopping"; exit 0' INT TERM
system_prepare || exit 2
system_start_all || exit 2
system_start RegentoComp Regento0 || exit 2

# The page's port: FV_CONSOLE_PORT (8080; 0 takes a free one, which the console prints).
console_port=${FV_CONSOLE_PORT:-8080}
cat <<EOF
running:       ${system_labels[*]} and the naming service (logs in $run_dir/logs/)
console:       $(system_console_line)
               (then one command a line: display 1 0 0 wait, save map map.png, help, quit)
web console:   $(system_console_line --http "$console_port")
               (then open the address it prints; --http 0.0.0.0:$console_port for other hosts)
stop:          Ctrl-C here, or: kill -TERM $$
EOF

# Waits in short sleeps run in the background, so a signal is taken at once; a program
# that ends on its own is said once, and the others keep running.
declare -A said=()
while :; do
  for i in "${!system_pids[@]}"; do
    pid=${system_pids[i]}
    if [ -z "${said[$pid]:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      said[$pid]=1
      echo "${system_labels[i]} has ended (see $run_dir/logs/${system_labels[i]}.log)" >&2
    fi
  done
  sleep 1 &
  sleeper=$!
  wait "$sleeper" || true
done
