# shellcheck shell=bash disable=SC2154
# Shell helpers shared by main-job.sh and run-system.sh: a fresh run folder with the sample
# data, the private naming service, the programs of the shipped configuration, and their
# stop however the script ends. Source it after setting top (the project), bin (the
# programs) and run_dir (the run folder); then call system_trap once.
#
# Every program is started under "setpriv --pdeathsig TERM": if the script itself is
# killed with SIGKILL and cannot run its clean-up, each program still gets SIGTERM.

# shellcheck source=lib-naming.sh
. "$top/scripts/lib-naming.sh"
# shellcheck source=lib-sample.sh
. "$top/scripts/lib-sample.sh"

system_pids=()
system_labels=()
naming_pid=
naming_ref=
c_root="$run_dir/c"
picture_root="$c_root/DBRelateData/RobotData/Picture"
tile_root="$c_root/DBRelateData/MapData/Tile"

# system_prepare: a fresh run folder whose "c:/" root holds the sample survey
# (scripts/lib-sample.sh): the drone's folder and the crawler's first shot, which the
# image store imports at its first start, and the crawler's second shot, which the
# operator registers as a batch of their own.
system_prepare() {
  rm -rf "$run_dir"
  mkdir -p "$run_dir/logs" "$picture_root" "$c_root/DBRelateData/MapData" "$c_root/workspace"
  sample_make "$picture_root"
}

# The sample photographs are 2048 pixels wide: cut at scale 1 they give 7 x 7 tiles, which
# the 8 x 8 map view shows whole, with nowhere to scroll to. At 1.25 (2560 pixels) they
# give 9 x 9, a cell ending on the image's edge being left out.
system_resize=1.25

# system_options: the command line every program and tool of the run shares.
system_options() {
  local imports="$sample_drone_folder, $sample_crawler_folder"
  system_opts=(-f "$top/etc/system.conf" -o "corba.nameservers: $naming_ref"
    -o "system.c_root: $c_root"
    -o "Parqueta0.conf.default.01_Image_Resize: $system_resize"
    -o "AdditionalDataStore0.conf.default.import_on_first_start: $imports"
    -o "CrawlerCam0.conf.default.image_folder: $top/data/samples/crawler"
    -o "CrawlerCam0.conf.default.track: $sample_track")
  # FV_RATE_HZ: every program and store at this execution rate instead of the shipped
  # ones (a benchmark's floor); crawlercam keeps its own, the pace of its camera stream.
  if [ -n "${FV_RATE_HZ:-}" ]; then
    local key
    system_opts+=(-o "exec_cxt.periodic.rate: $FV_RATE_HZ")
    for key in $(sed -n 's/^\([A-Za-z0-9]*\)\.exec_cxt\.periodic\.rate:.*/\1/p' "$top/etc/system.conf"); do
      [ "$key" = CrawlerCam0 ] || system_opts+=(-o "$key.exec_cxt.periodic.rate: $FV_RATE_HZ")
    done
  fi
}

# system_console_line [WORD]...: the console's command line for this run, as an operator
# pastes it into a shell: the shipped configuration, this run's naming service and its
# "c:/" root (where the page finds the tiles), then WORDs. A word that a shell would split
# or expand is single-quoted.
system_console_line() {
  local line="" word
  for word in "$bin/fvconsole" -f "$top/etc/system.conf" -o "corba.nameservers: $naming_ref" \
    -o "system.c_root: $c_root" "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=@,+-]+$ ]]; then
      line+=" $word"
    else
      line+=" '${word//\'/\'\\\'\'}'"
    fi
  done
  printf '%s\n' "${line# }"
}

# system_stop: every program in the reverse order of their start, then the naming
# service. SIGTERM first; what has not ended after 10 s gets SIGKILL.
system_stop() {
  # A trap may run inside a command that set IFS for itself ("IFS= read" waiting for the
  # console): the list of children left below is split on the usual blanks all the same.
  local IFS=$' \t\n'
  local i pid
  for ((i = ${#system_pids[@]} - 1; i >= 0; i--)); do
    pid=${system_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    system_reap "$pid" 100
  done
  system_pids=()
  system_labels=()
  if [ -n "$naming_pid" ]; then
    kill -TERM "$naming_pid" 2>/dev/null && system_reap "$naming_pid" 100
    naming_pid=
  fi
  # A signal taken between a program's start and the line that keeps its id leaves a
  # child this script does not know by name: every child still there is stopped too.
  local left
  left=$(ps -o pid= --ppid $$ 2>/dev/null || true)
  for pid in $left; do
    kill -TERM "$pid" 2>/dev/null && system_reap "$pid" 100
  done
}

# system_reap PID TENTHS: waits that many tenths of a second for PID to end, then kills it.
system_reap() {
  local pid=$1 tenths=$2 n
  for ((n = 0; n < tenths; n++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# system_trap: stop everything when the script ends, by its end, an error, Ctrl-C or
# SIGTERM; the status of an interrupted run is 128 + the signal's number.
system_trap() {
  trap 'system_stop || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# system_start_naming: the private naming service, on NAMING_PORT or on a free port (a
# port that looked free may be taken by the time omniNames binds it: a few are tried).
system_start_naming() {
  local attempt port
  if [ -n "${NAMING_PORT:-}" ]; then
    start_naming "$NAMING_PORT" || return 1
  else
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      if start_naming "$port" 2>/dev/null; then break; fi
      kill -TERM "$naming_pid" 2>/dev/null || true
      wait "$naming_pid" 2>/dev/null || true
      naming_pid=
      if [ "$attempt" = 5 ]; then
        echo "naming service did not start (see $run_dir/naming/err.log)" >&2
        return 1
      fi
    done
  fi
  # omniNames is started without a death signal of its own: a guard that gets one stops
  # it should this script be killed outright. It waits on a child sleep, not in a loop.
  # shellcheck disable=SC2016
  setpriv --pdeathsig TERM bash -c 'trap "kill -TERM $1 \$s 2>/dev/null; exit 0" TERM
    sleep infinity & s=$!; wait $s' naming-guard "$naming_pid" &
  system_options
}

# system_start PROGRAM INSTANCE: starts PROGRAM of the shipped configuration in the run
# folder (the tile component's "resize.jpg" and the map component's "MapImage.png" land
# there), its output in logs/PROGRAM.log, and waits until INSTANCE is in the naming service.
system_start() {
  local prog=$1 instance=$2 log="$run_dir/logs/$1.log"
  (cd "$run_dir" && exec setpriv --pdeathsig TERM "$bin/$prog" "${system_opts[@]}") >"$log" 2>&1 &
  system_pids+=($!)
  system_labels+=("$prog")
  system_wait_bound "$instance" "$!" "$log"
}

# system_wait_bound INSTANCE PID LOG: waits up to 20 s for INSTANCE to be in the naming
# service; fails at once when PID ends first.
system_wait_bound() {
  local instance=$1 pid=$2 log=$3 n
  for ((n = 0; n < 200; n++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$instance ended at its start (see $log)" >&2
      return 1
    fi
    if "$bin/rtmctl" -n "$naming_ref" -t 1000 state "$instance" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "$instance is not in the naming service after 20 s (see $log)" >&2
  return 1
}

# system_run COMMAND...: runs a command in the background and waits for it, so that Ctrl-C
# or SIGTERM reaches the script's trap at once and not only after the command; the
# command is stopped with everything else then. Its status is system_run's.
system_run() {
  setpriv --pdeathsig TERM "$@" &
  local pid=$!
  system_pids+=("$pid")
  system_labels+=("$1")
  local status=0
  wait "$pid" || status=$?
  unset 'system_pids[-1]' 'system_labels[-1]'
  return "$status"
}

# system_map_no NAME: the number of the map of synthesis plan NAME, from the map store.
system_map_no() {
  "$bin/fvstore" "${system_opts[@]}" maps | sed -n "s/^map = \([0-9]*\),name = $1,.*/\1/p" |
    head -n 1
}

# system_import_tiles: the first tile set of the survey's plan (zoom level 20, from the
# photographs taken from 70 to 89 m) made by ParquetaComp through fvclient, and
# standard-map tiles placed beside it, so that the map can be shown and changed from the
# start: the sample standard map (data/std-tiles/) drawn again for the run's scale, in the
# same cells as the aerial tiles. Needs the stores and ParquetaComp running.
system_import_tiles() {
  local status=0
  system_run "$bin/fvclient" -n "$naming_ref" --timeout 120 \
    make-tiles 1 1 1 "${sample_area[@]}" 20 >"$run_dir/logs/fvclient.log" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "the first tile set was not made (fvclient exit $status; see $run_dir/logs/fvclient.log" \
      "and $run_dir/logs/ParquetaComp.log)" >&2
    return 1
  fi
  local map_no
  map_no=$(system_map_no "$sample_drone_folder")
  system_run "$bin/fvtiles" render "$sample_zoom20_photo" 20 \
    "$run_dir/std-tiles.mbtiles" --start 0 0 --resize "$system_resize" --offset 0 0 \
    >"$run_dir/logs/fvtiles.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && system_run "$bin/fvtiles" "${system_opts[@]}" import "${map_no:-1}" \
    "$run_dir/std-tiles.mbtiles" --zoom 20 >>"$run_dir/logs/fvtiles.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "the standard-map tiles were not placed (fvtiles exit $status; see" \
      "$run_dir/logs/fvtiles.log)" >&2
    return 1
  fi
  echo "tile set:      map ${map_no:-1}, $(find "$tile_root" -path '*/AerialPhotograph/*' -name '*.png' |
    wc -l) aerial and $(find "$tile_root" -path '*/std/*' -name '*.png' | wc -l) standard-map tiles" \
    "under $tile_root"
  echo "metadata file: $c_root/workspace/tmp/MapData.Json"
}

# system_start_all: the naming service, both stores, ParquetaComp, the first tile set and
# the standard-map tiles, then the other workers and crawlercam: everything but RegentoComp,
# which the caller starts once its console (if any) is there to see the whole start-up.
system_start_all() {
  system_start_naming || return 1
  echo "naming service on $naming_ref"
  system_start AdditionalDataStoreComp AdditionalDataStore0 || return 1
  system_start MapDataStoreComp MapDataStore0 || return 1
  system_start ParquetaComp Parqueta0 || return 1
  system_import_tiles || return 1
  system_start VistrelComp Vistrel0 || return 1
  system_start RovantaComp Rovanta0 || return 1
  system_start BlendoraComp Blendora0 || return 1
  system_start crawlercam CrawlerCam0 || return 1
}
