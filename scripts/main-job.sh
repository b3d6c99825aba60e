#!/usr/bin/env bash
# The system's main job on its shipped configuration: installs what is missing,
# builds, starts a private naming service and every program built so far, and
# keeps them running until Ctrl-C (then stops them all and leaves nothing running).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
./scripts/build.sh

run_dir="$top/run"
mkdir -p "$run_dir/c" "$run_dir/logs"
# shellcheck source=lib-naming.sh
. "$top/scripts/lib-naming.sh"

port=${NAMING_PORT:-$(free_port)}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${naming_pid:-}" ] && kill -TERM "$naming_pid" 2>/dev/null && wait "$naming_pid" 2>/dev/null
  true
}
trap cleanup EXIT INT TERM

start_naming "$port"
echo "naming service on 127.0.0.1:$port"

for prog in ParquetaComp; do
  "$top/build/bin/$prog" -f "$top/etc/system.conf" \
    -o "corba.nameservers: 127.0.0.1:$port" -o "system.c_root: $run_dir/c" \
    >"$run_dir/logs/$prog.log" 2>&1 &
  pids+=($!)
  echo "$prog started (log: run/logs/$prog.log)"
done

echo "running; list the names with:"
echo "  nameclt -ORBInitRef NameService=corbaloc::127.0.0.1:$port/NameService list Parqueta0.rtc"
echo "Ctrl-C stops everything."
wait "${pids[@]}"
