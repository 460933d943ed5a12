#!/usr/bin/env bash
# Times adding the 50 benchmark photos (4000x3000 JPEGs, 12 MP) to the main window
# with TMainForm::AddFolder against decoding the same files with djpeg, and measures
# how long the interface thread went without events during the add and the memory
# that 10,000 added entries take.
# Usage: bench/addfolder_compare.sh [BUILD_DIR] [TESTSET_DIR]
#
# Ours:  bench_addfolder --throughput DIR: the window (offscreen) adds the folder of the
#        50 photos; the time is that of AddFolder alone, the window already shown.
# Peer:  two concurrent shell loops, one per half of the photos, each running
#        djpeg -scale 1/8 -outfile /dev/null on its files in turn; the wall time of both.
# Goals: ours at least 0.9x the peer's throughput (peer time / our time >= 0.9); no gap
#        between the interface thread's events longer than 50 ms; at most 126 KiB of
#        resident memory per entry after adding $MEMORY_COUNT (default 10000) distinct
#        files, hard links to the 50 photos in turn.
# The times are the best of $RUNS rounds (default 3); in a round each side runs once,
# in turn. The gaps are the worst seen in any round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
set_dir=${2:-$here/testset}
runs=${RUNS:-3}
count=${MEMORY_COUNT:-10000}
bench=$build/bin/bench_addfolder

"$here/../scripts/install-deps" --bench
[ -x "$bench" ] || { echo "addfolder_compare.sh: build $bench first" >&2; exit 1; }
"$here/make-testset.sh" "$set_dir" >/dev/null

mapfile -t photos < <(ls "$set_dir"/photo*.jpg)
for f in "${photos[@]}"; do
    size=$(identify -ping -format '%m %wx%h' "$f")
    if [ "$size" != "JPEG 4000x3000" ]; then
        echo "addfolder_compare.sh: $f is $size, not a 4000x3000 JPEG" >&2
        exit 1
    fi
done
n=${#photos[@]}
half=$(( (n + 1) / 2 ))

# The folder AddFolder adds holds the photos alone (the set has PNGs beside them):
# hard links where the file system allows, copies otherwise.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/photos"
for f in "${photos[@]}"; do
    ln "$f" "$scratch/photos/" 2>/dev/null || cp "$f" "$scratch/photos/"
done

djpeg_half() { local f; for f in "$@"; do djpeg -scale 1/8 -outfile /dev/null "$f"; done; }
djpeg_two() {
    djpeg_half "${photos[@]:0:$half}" & local a=$!
    djpeg_half "${photos[@]:$half}" & local b=$!
    wait "$a" && wait "$b"
}
seconds_of() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
# the value of key=value in a line of bench_addfolder's output
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
smaller() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
larger() { if [ -z "$1" ] || (( $(echo "$2 > $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
meets() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }

echo "adding $n JPEG photos (4000x3000) from $set_dir, best of $runs; $(nproc) cores," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
t_peer="" t_ours="" gap_max="" gap_p99=""
for _ in $(seq "$runs"); do
    t_peer=$(smaller "$t_peer" "$(seconds_of djpeg_two)")
    out=$("$bench" --throughput "$scratch/photos" 2>"$scratch/err") || {
        cat "$scratch/err" >&2
        exit 1
    }
    t_ours=$(smaller "$t_ours" "$(field "$out" seconds)")
    gap_max=$(larger "$gap_max" "$(field "$out" ui_gap_max_ms)")
    gap_p99=$(larger "$gap_p99" "$(field "$out" ui_gap_p99_ms)")
done
ratio=$(printf '%.3f' "$(echo "$t_peer / $t_ours" | bc -l)")
printf '%-50s %8.3f s\n' "2 x djpeg -scale 1/8, one per half" "$t_peer"
printf '%-50s %8.3f s   throughput %sx the peer (goal >= 0.9: %s)\n' \
    "AddFolder in the main window" "$t_ours" "$ratio" "$(meets "$ratio >= 0.9")"
printf '%-50s %8.1f ms  (goal <= 50: %s); 99th percentile %.2f ms\n' \
    "longest gap between interface events" "$gap_max" "$(meets "$gap_max <= 50")" "$gap_p99"

echo "memory: adding $count hard links to the photos (this takes a while)"
out=$("$bench" --memory "$scratch/photos" "$count" 2>"$scratch/err") || {
    cat "$scratch/err" >&2
    exit 1
}
first=$(head -1 <<<"$out")
per=$(field "$first" kib_per_entry)
printf '%-50s %8.1f KiB per entry (goal <= 126: %s)\n' \
    "resident growth over $count entries" "$per" "$(meets "$per <= 126")"
printf '  %s\n' "$first"
tail -n +2 <<<"$out" | sed 's/^/  /'
