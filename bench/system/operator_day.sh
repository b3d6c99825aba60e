#!/usr/bin/env bash
# The operator's day end to end at the shipped configuration: scripts/main-job.sh run
# RUNS times on the programs of BIN_DIR, each in a fresh run folder, and for each step of
# the day its median, fastest and slowest time. Beside it, the floor: the same day with
# every program and store at FLOOR_HZ (1000; crawlercam keeps its camera rate), run
# alternately with the shipped one in the same window, its median per step and the ratio
# of the two (goal: at most 1.15 for every step).
#
#   bench/system/operator_day.sh [BIN_DIR] [RUNS]   (defaults build/bin, 5)
#
# Two times per step: "job" from the command written to the console to its completion line
# read back, as the main job prints it; "console" from the request set in the console's
# mailbox to the completion code it read, as fvconsole prints it ("T s after the ...
# request"). The difference is the cost of the pipe and the scripts. Beside them, the
# baseline: the manager's shipped cycle period (Regento0.exec_cxt.periodic.rate, else
# exec_cxt.periodic.rate, in etc/system.conf), the most one cycle of polling can add to a
# step, and the median in cycles of it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-5}
rate_of() { sed -n "s/^$1: *\([0-9.]*\).*/\1/p" "$top/etc/system.conf" | head -n 1; }
rate=$(rate_of 'Regento0\.exec_cxt\.periodic\.rate')
rate=${rate:-$(rate_of 'exec_cxt\.periodic\.rate')}
work=$(mktemp -d)
job=
cleanup() {
  if [ -n "$job" ]; then
    kill -TERM "$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

floor_hz=${FLOOR_HZ:-1000}
# day OUT [RATE]: one main job into OUT, at the shipped rates or every program at RATE.
day() {
  local status=0
  rm -f "$1.us"
  FV_SKIP_BUILD=1 FV_BIN="$bin" FV_RUN_DIR="$work/run" FV_RATE_HZ="${2:-}" FV_STEP_TIMES="$1.us" \
    "$top/scripts/main-job.sh" >"$1" 2>&1 &
  job=$!
  wait "$job" || status=$?
  job=
  if [ "$status" -ne 0 ]; then
    echo "$1: the main job ended with $status:" >&2
    cat "$1" >&2
    exit 1
  fi
}
for ((run = 1; run <= runs; run++)); do
  day "$work/out.$run"
  day "$work/floor.$run" "$floor_hz"
done

# Step lines: " 4. show the map (map 1, zoom 20)     0.297 s  as expected", then the
# console's line "    completion = ...; 0.292 s after the display update request".
# steps PREFIX: the step lines of the runs PREFIX.1 ... as "n, name, job, console" rows.
steps() {
for ((run = 1; run <= runs; run++)); do
  # The job's own times in microseconds (FV_STEP_TIMES) stand in for its printed
  # milliseconds: a step of a few ms would otherwise swing by a fifth on one rounding.
  awk 'FILENAME == ARGV[1] { us[$1] = $2; next }
       /^ *[0-9]+\. / {
         n = $1; sub(/\.$/, "", n)
         line = $0; sub(/^ *[0-9]+\. /, "", line)
         name[n] = substr(line, 1, 38); sub(/ +$/, "", name[n])
         rest = substr(line, 39); split(rest, w, " "); job[n] = (n in us) ? us[n] / 1e6 : w[1]
         next }
       /^    completion = / {
         c = "-"
         if (match($0, /; [0-9.]+ s after the /)) c = substr($0, RSTART + 2, RLENGTH - 14)
         printf "%s\t%s\t%s\t%s\n", n, name[n], job[n], c }' "$1.$run.us" "$1.$run"
done
}
steps "$work/out" >"$work/steps"
# The floor's medians, one line a step: "n median".
steps "$work/floor" | sort -t$'\t' -k1,1n | awk -F'\t' '
  function median(list, k,   v, i, j, t) {
    split(list, v, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  { jobs[$1] = jobs[$1] " " $3; count[$1]++; if ($1 > last) last = $1 }
  END { for (n = 1; n <= last; n++) if (count[n]) printf "%d %s\n", n, median(jobs[n], count[n]) }' \
  >"$work/floor"

printf 'operator'"'"'s day, %d runs at the shipped configuration and %d with every program at %s Hz, alternated (times in s)\n' \
  "$runs" "$runs" "$floor_hz"
printf '%-40s %8s %8s %8s %9s %8s %8s %6s\n' step "job med" min max "console" cycles "floor" ratio
sort -t$'\t' -k1,1n "$work/steps" | awk -F'\t' -v rate="${rate:-10}" -v floor_file="$work/floor" '
  function median(list, k,   v, i, j, t) {
    split(list, v, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  { n = $1; name[n] = $2; jobs[n] = jobs[n] " " $3; count[n]++
    if (!(n in lo) || $3 < lo[n]) lo[n] = $3
    if (!(n in hi) || $3 > hi[n]) hi[n] = $3
    if ($4 != "-") { cons[n] = cons[n] " " $4; ccount[n]++ }
    if (n > last) last = n }
  END {
    while ((getline line < floor_file) > 0) { split(line, f, " "); floor[f[1]] = f[2] }
    for (n = 1; n <= last; n++) {
      m = median(jobs[n], count[n]); total += m; ftotal += floor[n]
      c = ccount[n] ? sprintf("%9.3f", median(cons[n], ccount[n])) : sprintf("%9s", "-")
      r = floor[n] > 0 ? sprintf("%6.2f", m / floor[n]) : sprintf("%6s", "-")
      printf "%2d. %-36s %8.4f %8.4f %8.4f %s %8.1f %8.4f %s\n", n, name[n], m, lo[n], hi[n], c,
        m * rate, floor[n], r
    }
    printf "%-40s %8.3f %26s %8.1f %8.3f %6.2f\n", "the day (sum of medians)", total, "", total * rate,
      ftotal, (ftotal > 0 ? total / ftotal : 0)
    printf "%-40s %8.3f  (baseline: one cycle of the manager at %g Hz)\n", "cycle period", 1 / rate,
      rate
  }'
