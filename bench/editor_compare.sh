#!/usr/bin/env bash
# The editor's full-picture operations on a 12-megapixel picture against the same
# operations in vips (libvips-tools, from scripts/install-deps --bench), and the
# editor's memory after twenty steps. CPU seconds, since the machine may be shared.
# Usage: bench/editor_compare.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VIPS_CONCURRENCY=1
vips gaussnoise "$work/n.v" 4000 3000 --mean 128 --sigma 40
vips cast "$work/n.v" "$work/g.v" uchar
vips bandjoin "$work/g.v $work/g.v $work/g.v" "$work/j.v"
vips copy "$work/j.v" "$work/rgb.v" --interpretation srgb
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.3f", $1 + $2}'; }
load=$(cpu vips copy "$work/rgb.v" "$work/out.v")
echo "vips load+save alone: ${load}s (subtracted below)"
for op in "grey:colourspace $work/rgb.v $work/out.v b-w" \
          "gamma:gamma $work/rgb.v $work/out.v --exponent 2.4" \
          "sharpen:sharpen $work/rgb.v $work/out.v" \
          "sepia:recomb $work/rgb.v $work/out.v $work/m.mat"; do
    name=${op%%:*}
    if [ "$name" = sepia ]; then
        printf '3 3\n0.393 0.769 0.189\n0.349 0.686 0.168\n0.272 0.534 0.131\n' > "$work/m.mat"
    fi
    # shellcheck disable=SC2086
    t=$(cpu vips ${op#*:})
    echo "vips $name: $(echo "$t - $load" | bc -l | xargs printf '%.3f')s"
done
"$build/bin/bench_editor" --benchmark_filter=BM_Full --benchmark_min_time=0.5
"$build/bin/bench_editor_memory"
