#!/usr/bin/env bash
# Makes the shipped sample standard map, data/std-tiles/sample-std.mbtiles: the sample
# photograph the main job cuts at zoom level 20 (the first of the sample survey's flight in
# shooting order within the 70 to 89 m band, sample_zoom20_photo of scripts/lib-sample.sh,
# fg_irrcrop-europe.jpg) drawn as a map and cut into
# the same cells with the same tile codes as ParquetaComp cuts it with the shipped
# settings (scale 1, offsets 0 0, start codes 0 0). Run it again after changing any of
# these; FV_BIN names another folder of programs (default build/bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${FV_BIN:-$top/build/bin}"
# shellcheck source=lib-sample.sh
. "$top/scripts/lib-sample.sh"
mkdir -p "$top/data/std-tiles"
"$bin/fvtiles" render "$sample_zoom20_photo" 20 \
  "$top/data/std-tiles/sample-std.mbtiles" --start 0 0 --resize 1 --offset 0 0
