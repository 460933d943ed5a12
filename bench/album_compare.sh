#!/usr/bin/env bash
# Times making a web album of the 50 benchmark photos (4000x3000 JPEGs) with
# lumenbox-cli and the same resizing done by ImageMagick and by vipsthumbnail.
# Usage: bench/album_compare.sh [BUILD_DIR] [TESTSET_DIR]
#
# Ours:  lumenbox-cli album PHOTOS... --template data/templates/responsive-grid
#        --resize 6 (1024x768) --thumb 160x160 --format JPG --out DIR
#        (it also writes the page and copies the template's assets).
# Peers, two processes each (one per half of the photos) on the same files, the
# outputs being 1024x768 JPEGs at quality 90 and 160x120 thumbnails:
#  (a) ImageMagick: convert F -filter Hermite -resize 1024x768 -quality 90 -write IM
#      -resize 160x160 TH, one convert per photo, MAGICK_THREAD_LIMIT=1 so that the two
#      processes share the cores as ours does with its threads.
#  (b) vipsthumbnail --size 1024x768 over its half, then vipsthumbnail --size 160x160
#      over that half's 1024x768 outputs (the thumbnails are made from the resized
#      pictures, as our album does), Q=90, VIPS_CONCURRENCY=1 likewise.
# Goals: ours at least 2x as fast as (a), and at least as fast as (b).
# Each figure is the best of $RUNS rounds (default 3); in a round every tool runs once,
# in turn. Outputs are removed before each run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
set_dir=${2:-$here/testset}
runs=${RUNS:-3}
cli=$build/bin/lumenbox-cli
template=$here/../data/templates/responsive-grid

"$here/../scripts/install-deps" --bench
[ -x "$cli" ] || { echo "album_compare.sh: build $cli first" >&2; exit 1; }
[ -f "$template/template.xml" ] || { echo "album_compare.sh: no template in $template" >&2; exit 1; }
"$here/make-testset.sh" "$set_dir" >/dev/null

mapfile -t photos < <(ls "$set_dir"/photo*.jpg)
count=${#photos[@]}
half=$(( (count + 1) / 2 ))
first=("${photos[@]:0:$half}")
second=("${photos[@]:$half}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# seconds of one run of a command, the scratch folder emptied first
clean() { rm -rf "${scratch:?}"/*; mkdir -p "$scratch/im" "$scratch/vips" "$scratch/album"; }
once() {
    local start end
    clean
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$scratch.err" || { cat "$scratch.err" >&2; exit 1; }
    end=$(date +%s.%N)
    rm -f "$scratch.err"
    echo "$end - $start" | bc -l
}
smaller() { [ -n "$2" ] || exit 1; if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }

# every tool must leave $count pictures and $count thumbnails of the expected sizes
check() {
    local what=$1 pictures=$2 thumbs=$3 n m
    n=$(find "$scratch" -path "$pictures" | wc -l)
    m=$(find "$scratch" -path "$thumbs" | wc -l)
    if [ "$n" -ne "$count" ] || [ "$m" -ne "$count" ]; then
        echo "album_compare.sh: $what wrote $n pictures and $m thumbnails, not $count each" >&2
        exit 1
    fi
    local p t
    p=$(find "$scratch" -path "$pictures" | head -1)
    t=$(find "$scratch" -path "$thumbs" | head -1)
    sizes+=("$(printf '%-14s picture %s, thumbnail %s' "$what" \
        "$(identify -format '%wx%h' "$p")" "$(identify -format '%wx%h' "$t")")")
}

ours() {
    "$cli" album "${photos[@]}" --template "$template" --out "$scratch/album" \
        --resize 6 --thumb 160x160 --format JPG
}
im_half() {
    local f b
    for f in "$@"; do
        b=$(basename "$f" .jpg)
        MAGICK_THREAD_LIMIT=1 convert "$f" -filter Hermite -resize 1024x768 -quality 90 \
            -write "$scratch/im/im_$b.jpg" -resize 160x160 "$scratch/im/th_$b.jpg"
    done
}
im_two() {
    im_half "${first[@]}" & local a=$!
    im_half "${second[@]}" & local b=$!
    wait "$a" && wait "$b"
}
vips_half() {
    local f outputs=()
    VIPS_CONCURRENCY=1 vipsthumbnail --size 1024x768 -o "$scratch/vips/im_%s.jpg[Q=90]" "$@"
    for f in "$@"; do outputs+=("$scratch/vips/im_$(basename "$f" .jpg).jpg"); done
    VIPS_CONCURRENCY=1 vipsthumbnail --size 160x160 -o "$scratch/vips/th_%s.jpg[Q=90]" \
        "${outputs[@]}"
}
vips_two() {
    vips_half "${first[@]}" & local a=$!
    vips_half "${second[@]}" & local b=$!
    wait "$a" && wait "$b"
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
meets() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }

echo "album of $count JPEG photos from $set_dir, best of $runs; $(nproc) cores," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The tools take turns in each round, so that a change in the machine's load
# falls on all of them alike; each keeps its best time.
sizes=()
t_ours="" t_im="" t_vips=""
threads=$(nproc)
for round in $(seq "$runs"); do
    t_ours=$(smaller "$t_ours" "$(once ours)")
    [ "$round" -eq 1 ] && check "lumenbox-cli" "$scratch/album/images/im_*.jpg" "$scratch/album/images/th_*.jpg"
    t_im=$(smaller "$t_im" "$(once im_two)")
    [ "$round" -eq 1 ] && check "ImageMagick" "$scratch/im/im_*.jpg" "$scratch/im/th_*.jpg"
    t_vips=$(smaller "$t_vips" "$(once vips_two)")
    [ "$round" -eq 1 ] && check "vipsthumbnail" "$scratch/vips/im_*.jpg" "$scratch/vips/th_*.jpg"
done
printf '  %s\n' "${sizes[@]}"

r_im=$(ratio "$t_im" "$t_ours")
r_vips=$(ratio "$t_vips" "$t_ours")
printf '%-52s %8.2f s\n' "lumenbox-cli album (2 threads)" "$t_ours"
printf '%-52s %8.2f s   speed-up %5sx  (goal >= 2: %s)\n' \
    "(a) 2 x convert -filter Hermite -resize" "$t_im" "$r_im" "$(meets "$r_im >= 2")"
printf '%-52s %8.2f s   speed-up %5sx  (goal >= 1: %s)\n' \
    "(b) 2 x vipsthumbnail, thumbnails from the outputs" "$t_vips" "$r_vips" "$(meets "$r_vips >= 1")"
