#!/usr/bin/env bash
# Times making the web album of the 50 benchmark photos (4000x3000 JPEGs) from one
# project: through the album dialog (bench_album_dialog, offscreen, from the click on
# Make Album to the end of the run) and with lumenbox-cli album --project (the whole
# process). Both read the same stored settings: template responsive-grid, 1024x768,
# thumbnails 160x160, JPG. Also prints the window's longest pause during the run.
# Goal: the dialog takes at most 1.05x the command line's time.
# Usage: bench/album_dialog_compare.sh [BUILD_DIR] [TESTSET_DIR]
# Each figure is the best of $RUNS rounds (default 3), the two taking turns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
set_dir=${2:-$here/testset}
runs=${RUNS:-3}
cli=$build/bin/lumenbox-cli
dialog=$build/bin/bench_album_dialog
for program in "$cli" "$dialog"; do
    [ -x "$program" ] || { echo "album_dialog_compare.sh: build $program first" >&2; exit 1; }
done
"$here/make-testset.sh" "$set_dir" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
template=$("$cli" album --list-templates | awk -F'\t' '$3 ~ /responsive-grid\/?$/ {print $1}')
[ -n "$template" ] || { echo "album_dialog_compare.sh: no responsive-grid template" >&2; exit 1; }

project=$scratch/album.lbp
python3 - "$project" "$template" "$set_dir"/photo*.jpg <<'PY'
import sys
import xml.etree.ElementTree as ET
path, template, photos = sys.argv[1], sys.argv[2], sys.argv[3:]
root = ET.Element("Lumenbox_Project")
album = ET.SubElement(root, "Album")
for name, text in (("name", template), ("version", ""), ("output", ""),
                   ("output-images", "images")):
    ET.SubElement(album, name).text = text
images = ET.SubElement(album, "images")
for name, text in (("resize", '17"Screen (1024x768)'), ("thumbnail", "160x160"),
                   ("format", "JPG")):
    ET.SubElement(images, name).text = text
listed = ET.SubElement(root, "Images")
for order, photo in enumerate(photos, 1):
    image = ET.SubElement(listed, "Image")
    ET.SubElement(image, "Path").text = photo
    ET.SubElement(image, "Order").text = str(order)
ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)
PY
count=$(ls "$set_dir"/photo*.jpg | wc -l)

smaller() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
t_cli="" t_dialog="" pause=0
for round in $(seq "$runs"); do
    rm -rf "$scratch/cli" "$scratch/dialog"
    start=$(date +%s.%N)
    "$cli" album --project "$project" --out "$scratch/cli" >/dev/null
    end=$(date +%s.%N)
    t_cli=$(smaller "$t_cli" "$(echo "$end - $start" | bc -l)")
    read -r seconds longest < <("$dialog" "$project" "$scratch/dialog/" 2>/dev/null)
    t_dialog=$(smaller "$t_dialog" "$seconds")
    (( longest > pause )) && pause=$longest
    n=$(ls "$scratch/dialog/images" | wc -l)
    [ "$n" -eq $((2 * count)) ] || { echo "album_dialog_compare.sh: the dialog wrote $n files" >&2; exit 1; }
done

ratio=$(printf '%.3f' "$(echo "$t_dialog / $t_cli" | bc -l)")
echo "album of $count photos, best of $runs; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %8.2f s\n' "lumenbox-cli album --project" "$t_cli"
printf '%-44s %8.2f s   ratio %sx  (goal <= 1.05: %s)\n' "album dialog, Make Album to done" \
    "$t_dialog" "$ratio" "$( (( $(echo "$ratio <= 1.05" | bc -l) )) && echo met || echo MISSED)"
printf '%-44s %8d ms\n' "longest pause of the dialog's window" "$pause"
