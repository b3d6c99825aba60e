# shellcheck shell=bash disable=SC2034,SC2154
# The sample survey as a field team brings it back, made from the photographs in
# data/samples/ and the survey's description in data/samples/survey/. Source it after
# setting top (the project); then sample_make PICTURE_ROOT writes, below the picture root:
#
#   sample_drone_folder (圃場調査)   the drone's JPEGs, named as the drone names them, with
#                                   the position, height, heading and time of the flight
#                                   log (drone-flight.tsv) and the drone's name as camera
#                                   model in EXIF, and no manifest: the image store imports
#                                   them from EXIF and names the plan after the folder
#   sample_crawler_folder (地表撮影1) the crawler's first shot (crawler-shot1.json)
#   sample_crawler_batch (地表撮影2)  its second shot five minutes later, the batch the
#                                   operator registers during the day (crawler-shot2.json)
#
# The crawler's shots and its live track (crawler-track.txt) lie inside the field the
# drone photographed. Needs exiftool (Debian's libimage-exiftool-perl, installed by
# scripts/install-deps.sh): it writes the EXIF block and leaves the pictures as they are.

sample_dir="$top/data/samples"
sample_drone_folder="圃場調査"
sample_drone_name="ドローン1号"
sample_crawler_folder="地表撮影1"
sample_crawler_batch="地表撮影2"
sample_track="$sample_dir/survey/crawler-track.txt"
# The area the tile requests ask for: the surveyed field with a margin, north-west corner
# then south-east corner.
sample_area=(36.0656 140.1042 36.0644 140.1058)
# The photograph the first tile set (zoom level 20) is cut from: the first in shooting
# order of those taken from 70 to 89 m (drone-flight.tsv), as the image store answers.
sample_zoom20_photo="$sample_dir/aerial/fg_irrcrop-europe.jpg"

# sample_make PICTURE_ROOT: the three folders above, made afresh.
sample_make() {
  local root=$1
  if ! command -v exiftool >/dev/null 2>&1; then
    echo "sample: exiftool is missing (scripts/install-deps.sh installs it)" >&2
    return 1
  fi
  local drone="${root:?}/$sample_drone_folder"
  rm -rf "$drone" "${root:?}/$sample_crawler_folder" "${root:?}/$sample_crawler_batch"
  mkdir -p "$drone"
  local file source lat lon alt dir time
  while IFS=$'\t' read -r file source lat lon alt dir time; do
    [[ -z $file || $file == \#* ]] && continue
    # A drone writes its height above the take-off point as GPS altitude; the store takes
    # it as the height above the ground.
    exiftool -q -o "$drone/$file" -Model="$sample_drone_name" \
      -GPSLatitude="$lat" -GPSLatitudeRef=N -GPSLongitude="$lon" -GPSLongitudeRef=E \
      -GPSAltitude="$alt" -GPSAltitudeRef=0 -GPSImgDirection="$dir" -GPSImgDirectionRef=T \
      -DateTimeOriginal="$time" "$sample_dir/aerial/$source" || return 1
  done <"$sample_dir/survey/drone-flight.tsv"
  local folder n=1
  for folder in "$sample_crawler_folder" "$sample_crawler_batch"; do
    mkdir -p "$root/$folder"
    cp "$sample_dir"/crawler/*.jpg "$root/$folder/"
    cp "$sample_dir/survey/crawler-shot$n.json" "$root/$folder/manifest.json"
    n=$((n + 1))
  done
}
