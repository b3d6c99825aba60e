# shellcheck shell=bash
# The whole running system for the idle benchmarks: scripts/run-system.sh's programs,
# run in $work/run, with an fvconsole attached as the operator has it, reading a pipe
# that stays open and empty. Source it; it needs $top, $bin and $work.

# start_running_system: sets $system (run-system.sh's pid), $naming_ref and $console;
# exits 2 with the system's output when it does not start.
start_running_system() {
  FV_SKIP_BUILD=1 FV_BIN="$bin" FV_RUN_DIR="$work/run" "$top/scripts/run-system.sh" \
    >"$work/system.out" 2>"$work/system.err" &
  system=$!
  for _ in $(seq 1 600); do
    grep -q '^stop:' "$work/system.out" && break
    kill -0 "$system" 2>/dev/null || break
    sleep 0.1
  done
  # The console's line quotes the option with whichever quotes a shell needs.
  naming_ref=$(sed -n "s/^console:.*corba.nameservers: \([^\"']*\)[\"'].*/\1/p" "$work/system.out")
  if [ -z "$naming_ref" ]; then
    echo "the system did not start:" >&2
    cat "$work/system.out" "$work/system.err" >&2
    exit 2
  fi
  mkfifo "$work/console.in"
  "$bin/fvconsole" -f "$top/etc/system.conf" -o "corba.nameservers: $naming_ref" \
    <"$work/console.in" >"$work/console.out" 2>&1 &
  console=$!
  exec 3>"$work/console.in"
}

# system_processes: prints "NAME:PID" for each process the system is made of, the
# run-system script's children by their program's name (not its sleeps and the naming
# service's guard).
system_processes() {
  local pid name
  for pid in $(ps -o pid= --ppid "$system"); do
    name=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1) || continue
    name=${name##*/}
    case "$name" in "" | sleep | bash) continue ;; esac
    echo "$name:$pid"
  done
}
