#!/usr/bin/env bash
# Makes the shipped sample standard map, data/std-tiles/sample-std.mbtiles: the sample
# photograph the main job cuts at zoom level 20 (the first of the sample area in shooting
# order within the 70 to 89 m band, fg_irrcrop-europe.jpg) drawn as a map and cut into
# the same cells with the same tile codes as ParquetaComp cuts it with the shipped
# settings (scale 1, offsets 0 0, start codes 0 0). Run it again after changing any of
# these; FV_BIN names another folder of programs (default build/bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${FV_BIN:-$top/build/bin}"
mkdir -p "$top/data/std-tiles"
"$bin/fvtiles" render "$top/data/samples/aerial/fg_irrcrop-europe.jpg" 20 \
  "$top/data/std-tiles/sample-std.mbtiles" --start 0 0 --resize 1 --offset 0 0
