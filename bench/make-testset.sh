#!/usr/bin/env bash
# Makes the benchmark pictures in bench/testset (or $1): 50 noisy 4000x3000 JPEGs at
# quality 90 and 10 noisy 2000x1500 PNGs, from ImageMagick's plasma fractal with blur
# and noise, each from a fixed seed so every machine gets the same set.
set -euo pipefail
out=${1:-$(dirname "$0")/testset}
mkdir -p "$out"
make_one() {
    local kind=$1 seed=$2 size=$3 file=$4
    [ -s "$file" ] && return 0
    local quality=90
    [ "$kind" = png ] && quality=95 # zlib level 9 with adaptive filtering
    convert -seed "$seed" -size "$size" plasma:fractal -blur 0x1.5 \
        -attenuate 0.6 +noise Gaussian -depth 8 -quality "$quality" \
        "$file.part.$kind" && mv "$file.part.$kind" "$file"
}
export -f make_one
jobs=()
for i in $(seq -w 1 50); do
    jobs+=("jpg $((1000 + 10#$i)) 4000x3000 $out/photo$i.jpg")
done
for i in $(seq -w 1 10); do
    jobs+=("png $((2000 + 10#$i)) 2000x1500 $out/picture$i.png")
done
printf '%s\n' "${jobs[@]}" | xargs -P 2 -L 1 bash -c 'make_one "$@"' _
ls "$out" | wc -l | xargs echo "pictures in $out:"
