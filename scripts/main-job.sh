#!/usr/bin/env bash
# The system's main job on its shipped configuration: installs what is missing, builds,
# then in a fresh run folder (run/main-job/) starts a private naming service, the two
# stores and ParquetaComp, has the image store import the sample photographs at its
# first start, sends one make-tiles request with fvclient, waits for the notice and
# prints where the tile set and its metadata file are. It stops every program it
# started when it ends, however it ends, and leaves nothing running.
#
# FV_SKIP_BUILD=1 skips the install and build steps; FV_BIN names another folder of
# programs (default build/bin; a relative one is taken from the folder the job is started
# in); NAMING_PORT picks the port. Every path it prints is absolute, wherever it runs from.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${FV_BIN:-}" ]; then FV_BIN=$(cd "$FV_BIN" && pwd); fi
cd "$top"

if [ "${FV_SKIP_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh
  ./scripts/build.sh
fi
bin="${FV_BIN:-$top/build/bin}"

run_dir="$top/run/main-job"
rm -rf "$run_dir"
c_root="$run_dir/c"
mkdir -p "$run_dir/logs" "$c_root/DBRelateData/RobotData/Picture" "$c_root/DBRelateData/MapData" \
  "$c_root/workspace"
# The sample photographs with their manifests, under the picture root.
for folder in aerial crawler; do
  cp -r "$top/data/samples/$folder" "$c_root/DBRelateData/RobotData/Picture/$folder"
done

# shellcheck source=lib-naming.sh
. "$top/scripts/lib-naming.sh"
pids=()
naming_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$naming_pid" ]; then
    kill -TERM "$naming_pid" 2>/dev/null || true
    wait "$naming_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A port that looked free may be taken by the time omniNames binds it: try a few.
if [ -n "${NAMING_PORT:-}" ]; then
  port=$NAMING_PORT
  start_naming "$port"
else
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    if start_naming "$port" 2>/dev/null; then break; fi
    kill -TERM "$naming_pid" 2>/dev/null || true
    wait "$naming_pid" 2>/dev/null || true
    naming_pid=
    if [ "$attempt" = 5 ]; then
      echo "naming service did not start (see $run_dir/naming/err.log)" >&2
      exit 2
    fi
  done
fi
echo "naming service on $naming_ref"

options=(-f "$top/etc/system.conf" -o "corba.nameservers: $naming_ref"
  -o "system.c_root: $c_root"
  -o "AdditionalDataStore0.conf.default.import_on_first_start: aerial, crawler")
for prog in AdditionalDataStoreComp MapDataStoreComp ParquetaComp; do
  # The tile component writes its working image "resize.jpg" in its current folder.
  (cd "$run_dir" && exec "$bin/$prog" "${options[@]}") >"$run_dir/logs/$prog.log" 2>&1 &
  pids+=($!)
  echo "$prog started (log: $run_dir/logs/$prog.log)"
done

# Operation 1 (make tiles) for the aerial robot (kind 1) and plan 1 ("field-survey"),
# over the sample area (north-west 36.085, 140.095; south-east 36.045, 140.115), at
# zoom level 20 (photographs taken from 70 to 89 m).
request=(1 1 1 36.085 140.095 36.045 140.115 20)
echo "make-tiles ${request[*]}"
set +e
"$bin/fvclient" -n "$naming_ref" --timeout 120 make-tiles "${request[@]}"
result=$?
set -e

# fvclient prints Parqueta0's notice as "notice = <result>, <operation>": result 0 done or
# 1 failed, for the request's operation (1 make tiles), so "notice = 0, 1" is success.
case "$result" in
  0) echo "  (result 0 = done, for operation 1 = make tiles: the tile set is made and registered)" ;;
  1) echo "  (result 1 = failed, for operation 1 = make tiles: see $run_dir/logs/ParquetaComp.log)" ;;
esac

metadata="$c_root/workspace/tmp/MapData.Json"
tile_sets=$(find "$c_root/DBRelateData/MapData/Tile" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sort)
if [ "$result" -eq 0 ]; then
  echo "tile set:      ${tile_sets:-none}"
  echo "tiles:         $(find "$c_root/DBRelateData/MapData/Tile" -name '*.png' | wc -l) PNG files"
  echo "metadata file: $metadata"
  "$bin/fvstore" "${options[@]}" maps
else
  # fvclient's exit statuses are listed in README.md and in "fvclient --help".
  echo "the make-tiles request failed (fvclient exit $result); logs in $run_dir/logs/" >&2
fi
# Standard-map tiles: the shipped sample set (data/std-tiles/) placed beside the new tile
# set of plan "field-survey", so the map change has tiles to show.
if [ "$result" -eq 0 ]; then
  map_no=$("$bin/fvstore" "${options[@]}" maps | sed -n 's/^map = \([0-9]*\),name = field-survey,.*/\1/p' | head -n 1)
  set +e
  "$bin/fvtiles" "${options[@]}" import "${map_no:-1}" "$top/data/std-tiles/sample-std.mbtiles" --zoom 20
  result=$?
  set -e
  if [ "$result" -eq 0 ]; then
    echo "std tiles:     $(find "$c_root/DBRelateData/MapData/Tile" -path '*/std/*' -name '*.png' | wc -l) PNG files"
  else
    echo "the standard-map import failed (fvtiles exit $result)" >&2
  fi
fi
exit "$result"
