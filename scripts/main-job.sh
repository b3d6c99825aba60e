#!/usr/bin/env bash
# The system's main job on its shipped configuration: installs what is missing, builds,
# then in a fresh run folder (run/main-job/) writes the sample survey
# (scripts/lib-sample.sh), starts a private naming service, the two stores (the image store
# imports the drone's folder and the crawler's first shot at its first start), the five
# programs, crawlercam and fvconsole, places the first tile set and the standard-map tiles,
# and runs the operator's day through the console. Each step is printed with its
# completion code, its meaning and the time it took; the map image and the crawler view
# are saved as PNG files. It stops every program it started when it ends, however it
# ends, and leaves nothing running.
#
# FV_SKIP_BUILD=1 skips the install and build steps; FV_BIN names another folder of
# programs (default build/bin; a relative one is taken from the folder the job is started
# in); FV_RUN_DIR another run folder (made afresh); NAMING_PORT picks the port;
# FV_RATE_HZ runs every program and store at that execution rate (crawlercam keeps its own);
# FV_STEP_TIMES names a file that gets each step's time in microseconds. Every path it
# prints is absolute, wherever it runs from.
#
# Exit status: 0 every step ended with its expected code; 1 a step ended with another
# code or none; 2 the system did not start; 130 / 143 interrupted by SIGINT / SIGTERM.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib-setup.sh
. "$top/scripts/lib-setup.sh"
system_setup main-job

# The day runs in a child of this script, which only waits for it. Bash 5.2 runs a trap
# with its parser as the signal found it: a SIGINT that lands while the day's shell is
# part-way through reading a command leaves the trap's own text unparsable ("interrupt
# trap: unexpected EOF while looking for matching `)'"), and the job ended with 2, not
# 130. Here the signal always finds this shell in "wait", its parser at rest: it stops the
# day with SIGTERM (whose trap there stops every program), waits for that, and ends with
# 128 + the signal. The child dies with this script (death signal), so a SIGKILL here
# still stops the day; started in the background it ignores SIGINT, so Ctrl-C at a
# terminal reaches it only through here.
if [ "${FV_MAIN_JOB_DAY:-0}" != 1 ]; then
  # shellcheck disable=SC2154
  FV_MAIN_JOB_DAY=1 FV_SKIP_BUILD=1 FV_BIN="$bin" FV_RUN_DIR="$run_dir" \
    setpriv --pdeathsig TERM "$top/scripts/main-job.sh" &
  day_pid=$!
  # main_job_stop STATUS: the day stopped and waited for, then this script's end.
  # shellcheck disable=SC2317
  main_job_stop() {
    trap '' INT TERM
    kill -TERM "$day_pid" 2>/dev/null || true
    wait "$day_pid" 2>/dev/null || true
    exit "$1"
  }
  trap 'main_job_stop 130' INT
  trap 'main_job_stop 143' TERM
  day_status=0
  wait "$day_pid" || day_status=$?
  exit "$day_status"
fi

# shellcheck source=lib-system.sh disable=SC2154
. "$top/scripts/lib-system.sh"
system_trap
system_prepare || exit 2
system_start_all || exit 2

# The console reads one line of commands at a time on its standard input; what it prints
# is read here line by line and kept in logs/fvconsole.log.
console_log="$run_dir/logs/fvconsole.log"
coproc CONSOLE {
  cd "$run_dir" && exec setpriv --pdeathsig TERM "$bin/fvconsole" "${system_opts[@]}" \
    2>"$run_dir/logs/fvconsole.err"
}
system_pids+=("$CONSOLE_PID")
system_labels+=(fvconsole)
exec {console_in}>&"${CONSOLE[1]}" {console_out}<&"${CONSOLE[0]}"
system_wait_bound Orchenza0 "$CONSOLE_PID" "$console_log" || exit 2

# console_line PATTERN SECONDS: reads the console's lines until one matches the extended
# regular expression PATTERN and leaves it in $line; fails when the console ends or says
# nothing for SECONDS.
console_line() {
  while IFS= read -r -t "$2" -u "$console_out" line; do
    printf '%s\n' "$line" >>"$console_log"
    if [[ $line =~ $1 ]]; then return 0; fi
  done
  line="(no answer from the console within $2 s)"
  return 1
}

# now_us VAR: the time in microseconds, into VAR. Read from EPOCHREALTIME, not a command
# substitution: a SIGINT that comes while bash parses one leaves its parser mid-way, and
# the trap's own text then fails to parse ("unexpected EOF while looking for matching
# `)'"), so the job would end with 2 and not 130.
now_us() {
  local micro=${EPOCHREALTIME/[.,]/}
  printf -v "$1" '%d' $((10#$micro))
}

steps=0
failed=0
# report NAME EXPECTED START_US: prints the step with the code and meaning of $line and
# the time since START_US (in milliseconds; FV_STEP_TIMES, when set, names a file that
# gets "STEP MICROSECONDS" a line, for the benchmarks), and counts it as failed when its
# code is not EXPECTED.
report() {
  local name=$1 expected=$2 now took code=none
  now_us now
  took=$((now - $3))
  if [ -n "${FV_STEP_TIMES:-}" ]; then echo "$((steps + 1)) $took" >>"$FV_STEP_TIMES"; fi
  took=$((took / 1000))
  # "completion = CODE (…" or, with a detail, "completion = CODE, DETAIL (…".
  if [[ $line =~ ^completion\ =\ ([0-9]+)[,\ ] ]]; then code=${BASH_REMATCH[1]}; fi
  steps=$((steps + 1))
  local mark="as expected"
  if [ "$code" != "$expected" ]; then
    mark="NOT AS EXPECTED (code $expected expected)"
    failed=$((failed + 1))
  fi
  printf '%2d. %-38s %6d.%03d s  %s\n' "$steps" "$name" $((took / 1000)) $((took % 1000)) "$mark"
  printf '    %s\n' "$line"
}

# step NAME EXPECTED COMMAND: one console request with "wait" for its completion; the
# console ends a wait with a completion, a refusal or its word that none came (after
# fvconsole.completion_wait_s, 600 s).
step() {
  local name=$1 expected=$2 start
  shift 2
  now_us start
  printf '%s wait\n' "$*" >&"$console_in"
  console_line '^(completion = |refused|no completion|nothing to wait)' 660 || true
  report "$name" "$expected" "$start"
}

# save WHAT FILE: has the console save the last map image or crawler view as PNG.
saved=()
save() {
  printf 'save %s %s\n' "$1" "$2" >&"$console_in"
  console_line '^(saved |not saved)' 30 || true
  if [[ $line == saved* ]]; then
    saved+=("$2")
  else
    echo "    $1 not saved: $line" >&2
    failed=$((failed + 1))
  fi
}

echo "the operator's day (each step: its time, the console's completion line):"
# Regento starts last, with the console there to see its whole start-up: it asks the
# image store for the shooting-plan lists and the map store for the synthesis plan list,
# which holds the map made above as number 1.
now_us start
system_start RegentoComp Regento0 || exit 2
console_line '^completion = ' 120 || true
report "start-up to ready" 0 "$start"
# A batch of the operator's own: the crawler's second shot.
step "register a batch (the second shot)" 2 register "$sample_crawler_batch"
# A second tile set of the same map, at zoom level 21, for the zoom to go to.
step "make a tile set (zoom 21)" 8 make-tiles 1 1 1 "${sample_area[@]}" 21
step "show the map (map 1, zoom 20)" 12 display 1 0 0
save map "$run_dir/map.png"
# The view shows 8 x 8 of the map's 9 x 9 tiles (system_resize), from its top left.
step "scroll right" 14 arrow map right
step "scroll down" 14 arrow map down
step "zoom in (to 21)" 16 zoom in
step "zoom out (to 20)" 16 zoom out
step "switch to the standard map" 18 map-change standard
step "switch back to the aerial map" 18 map-change aerial
step "show the live crawler view" 12 display 1 live 0
save view "$run_dir/crawler-view.png"
step "show a stored shot (the first)" 12 display 0 stored 1
step "slide to the next shot" 21 arrow view 2
step "delete a plan list (number 1)" 10 delete-plan-list 1

printf 'quit\n' >&"$console_in"
for file in "${saved[@]}"; do echo "saved:         $file"; done
echo "logs:          $run_dir/logs/"
if [ "$failed" -ne 0 ]; then
  echo "$failed of $steps steps or saves not as expected" >&2
  exit 1
fi
echo "all $steps steps done"
