#!/usr/bin/env bash
# Runs the program's picture paths and the peer tools on the same pictures in one
# run and prints the ratios. Usage: bench/compare.sh [BUILD_DIR] [TESTSET_DIR]
# Each figure is the best of $RUNS runs (default 3) of the whole batch.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
set_dir=${2:-$here/testset}
runs=${RUNS:-3}
paths=$build/bin/bench_paths

"$here/../scripts/install-deps" --bench
[ -x "$paths" ] || { echo "compare.sh: build $paths first (scripts/build)"; exit 1; }
"$here/make-testset.sh" "$set_dir" >/dev/null

mapfile -t jpegs < <(ls "$set_dir"/photo*.jpg)
mapfile -t all < <(ls "$set_dir"/photo*.jpg "$set_dir"/picture*.png)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# best SECONDS of $runs runs of a command
best() {
    local best_time=""
    for _ in $(seq "$runs"); do
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best_time" ] || (( $(echo "$t < $best_time" | bc -l) )); then best_time=$t; fi
    done
    echo "$best_time"
}

djpeg_each() { local scale=$1; shift; for f in "$@"; do djpeg $scale "$f" >/dev/null; done; }
djpeg_scaled() { djpeg_each "-scale 1/8" "${jpegs[@]}"; }
djpeg_full() { djpeg_each "" "${jpegs[@]}"; }
vips_two() {
    local half=$(( (${#all[@]} + 1) / 2 ))
    vipsthumbnail --size 100 -o "$scratch/%s.jpg" "${all[@]:0:$half}" &
    vipsthumbnail --size 100 -o "$scratch/%s.jpg" "${all[@]:$half}" &
    wait
}
convert_album() {
    for f in "${jpegs[@]}"; do
        convert "$f" -filter Hermite -resize 1024x768 -quality 90 -write "$scratch/a.jpg" \
            -resize 160x160 "$scratch/t.jpg"
    done
}

ratio() { echo "scale=3; $1 / $2" | bc -l; }
line() { printf '%-58s %8.3f s  %8.3f s  ratio %6.3f  (goal %s)\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"; }

echo "pictures: ${#jpegs[@]} JPEG 4000x3000, $(( ${#all[@]} - ${#jpegs[@]} )) PNG 2000x1500; best of $runs"
printf '%-58s %10s  %10s\n' "path" "ours" "peer"

ours1=$(best "$paths" preview --threads 1 "${jpegs[@]}")
peer=$(best djpeg_scaled)
line "adding images, 1 thread vs djpeg -scale 1/8 (time)" "$ours1" "$peer" "<= 1.05"

ours2=$(best "$paths" preview --threads 2 "${all[@]}")
ours1all=$(best "$paths" preview --threads 1 "${all[@]}")
peer=$(best vips_two)
line "adding images, 2 threads vs 2 vipsthumbnail (time)" "$ours2" "$peer" "<= 0.909"
printf '%-58s %8.3f s  %8.3f s  speed-up %5.3f  (goal >= 1.85)\n' \
    "adding images, 2 threads vs our 1 thread" "$ours2" "$ours1all" "$(ratio "$ours1all" "$ours2")"

ours=$(best "$paths" album --threads 1 "${jpegs[@]}")
peer=$(best djpeg_full)
line "album path vs djpeg full decode (time)" "$ours" "$peer" "<= 1.6"
peer=$(best convert_album)
line "album path vs convert -filter Hermite -resize (time)" "$ours" "$peer" "<= 0.4"

"$paths" memory 10000 "${jpegs[0]}"
