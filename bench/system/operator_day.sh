#!/usr/bin/env bash
# The operator's day end to end at the shipped configuration: scripts/main-job.sh run
# RUNS times on the programs of BIN_DIR, each in a fresh run folder, and for each step of
# the day its median, fastest and slowest time.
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

for ((run = 1; run <= runs; run++)); do
  FV_SKIP_BUILD=1 FV_BIN="$bin" FV_RUN_DIR="$work/run" "$top/scripts/main-job.sh" \
    >"$work/out.$run" 2>&1 &
  job=$!
  status=0
  wait "$job" || status=$?
  job=
  if [ "$status" -ne 0 ]; then
    echo "run $run: the main job ended with $status:" >&2
    cat "$work/out.$run" >&2
    exit 1
  fi
done

# Step lines: " 4. show the map (map 1, zoom 20)     0.297 s  as expected", then the
# console's line "    completion = ...; 0.292 s after the display update request".
for ((run = 1; run <= runs; run++)); do
  awk '/^ *[0-9]+\. / {
         n = $1; sub(/\.$/, "", n)
         line = $0; sub(/^ *[0-9]+\. /, "", line)
         name[n] = substr(line, 1, 38); sub(/ +$/, "", name[n])
         rest = substr(line, 39); split(rest, w, " "); job[n] = w[1]
         next }
       /^    completion = / {
         c = "-"
         if (match($0, /; [0-9.]+ s after the /)) c = substr($0, RSTART + 2, RLENGTH - 14)
         printf "%s\t%s\t%s\t%s\n", n, name[n], job[n], c }' "$work/out.$run"
done >"$work/steps"

printf 'operator'"'"'s day, %d runs at the shipped configuration (times in s)\n' "$runs"
printf '%-40s %8s %8s %8s %9s %8s\n' step "job med" min max "console" cycles
sort -t$'\t' -k1,1n "$work/steps" | awk -F'\t' -v rate="${rate:-10}" '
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
    for (n = 1; n <= last; n++) {
      m = median(jobs[n], count[n]); total += m
      c = ccount[n] ? sprintf("%9.3f", median(cons[n], ccount[n])) : sprintf("%9s", "-")
      printf "%2d. %-36s %8.3f %8.3f %8.3f %s %8.1f\n", n, name[n], m, lo[n], hi[n], c, m * rate
    }
    printf "%-40s %8.3f %26s %8.1f\n", "the day (sum of medians)", total, "", total * rate
    printf "%-40s %8.3f  (baseline: one cycle of the manager at %g Hz)\n", "cycle period", 1 / rate,
      rate
  }'
