#!/usr/bin/env bash
# Writes the sample survey (scripts/lib-sample.sh) below a picture root, as a field team's
# folders: the drone's JPEGs with their EXIF, the crawler's first shot and the second shot
# the operator registers later. Usage: make-sample.sh PICTURE_ROOT
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 PICTURE_ROOT" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib-sample.sh
. "$top/scripts/lib-sample.sh"
mkdir -p "$1"
sample_make "$1"
echo "sample survey in $(cd "$1" && pwd):" \
  "$sample_drone_folder, $sample_crawler_folder, $sample_crawler_batch"
