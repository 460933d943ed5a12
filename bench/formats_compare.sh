#!/usr/bin/env bash
# Times adding pictures of the formats read through their own libraries.
# Usage: bench/formats_compare.sh [BUILD_DIR] [TESTSET_DIR]
#
# HEIC:  the 50 benchmark photos (4000x3000 JPEGs) made into HEIC with heif-enc.
#        Ours:  bench_paths preview --threads 2 over them (the list pictures of adding).
#        Peer:  heif-convert of each into a small JPEG (quality 50), two at a time.
#        Goal:  ours at most 1.2x the peer's time.
# Raw:   20 DNGs of a 4000x3000 sensor with a 1600x1200 embedded preview
#        (bench_makedng).
#        Ours:  bench_paths preview --threads 2 (the embedded previews) against
#               bench_paths full --threads 2 (a full development of each).
#        Goal:  the previews at least 5x faster.
# The times are the best of $RUNS rounds (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
set_dir=${2:-$here/testset}
runs=${RUNS:-3}
paths=$build/bin/bench_paths
makedng=$build/bin/bench_makedng

"$here/../scripts/install-deps" --bench
for tool in "$paths" "$makedng"; do
    [ -x "$tool" ] || { echo "formats_compare.sh: build $tool first" >&2; exit 1; }
done
"$here/make-testset.sh" "$set_dir" >/dev/null

mkdir -p "$set_dir/heic" "$set_dir/raw"
ls "$set_dir"/photo*.jpg | xargs -P 2 -I{} sh -c \
    'out="$0/heic/$(basename "{}" .jpg).heic"; [ -s "$out" ] || heif-enc -q 80 "{}" -o "$out" >/dev/null' "$set_dir"
"$makedng" "$set_dir/raw" 20

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
seconds_of() { sed -n 's/.* seconds \([0-9.]*\)$/\1/p'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

ours=(); peer=(); preview=(); full=()
for _ in $(seq "$runs"); do
    ours+=("$("$paths" preview --threads 2 "$set_dir"/heic/*.heic | seconds_of)")
    start=$(date +%s.%N)
    ls "$set_dir"/heic/*.heic | xargs -P 2 -I{} sh -c \
        'heif-convert -q 50 "{}" "$0/$(basename "{}").jpg" >/dev/null' "$scratch"
    peer+=("$(echo "$(date +%s.%N) - $start" | bc)")
    preview+=("$("$paths" preview --threads 2 "$set_dir"/raw/*.dng | seconds_of)")
    full+=("$("$paths" full --threads 2 "$set_dir"/raw/*.dng | seconds_of)")
done
o=$(best "${ours[@]}"); p=$(best "${peer[@]}")
r=$(best "${preview[@]}"); f=$(best "${full[@]}")
echo "HEIC: ours ${o}s, heif-convert ${p}s, ratio $(echo "scale=2; $o / $p" | bc) (goal <= 1.2)"
echo "raw: previews ${r}s, full development ${f}s, speed-up $(echo "scale=1; $f / $r" | bc) (goal >= 5)"
