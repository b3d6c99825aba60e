# shellcheck shell=sh
# The CPU time a process spends, for the idle benchmarks: every thread's time on a CPU
# from /proc/<pid>/task/*/schedstat, in nanoseconds (/proc/<pid>/stat counts in 10 ms
# ticks, too coarse for a program that idles). Threads that end between two readings are
# not counted. Source it.

# cpu_threads PID: the time of every thread alive now, as "tid=ns" lines.
cpu_threads() {
  for t in /proc/"$1"/task/*; do echo "${t##*/}=$(cut -d' ' -f1 "$t/schedstat")"; done
}

# cpu_used BEFORE AFTER: the nanoseconds spent between two cpu_threads files.
cpu_used() {
  awk -F= 'NR == FNR { b[$1] = $2; next } { u += $2 - (($1 in b) ? b[$1] : 0) }
           END { printf "%d", u }' "$1" "$2"
}
