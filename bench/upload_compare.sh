#!/usr/bin/env bash
# Compares the upload engine (bench_upload) with curl on the same pictures and the same
# local endpoint, and prints the ratios. Usage: bench/upload_compare.sh [BUILD_DIR]
#
#   rate        8 uploads at once, SMALL_COUNT (200) of the small and LARGE_COUNT (60)
#               of the large picture: our uploads/s over those of
#               `xargs -P8 curl -s -o /dev/null -F file=@FILE URL`         goal >= 1.2
#   single      one large upload: our time over that of
#               `curl -H 'Expect:' -F file=@FILE URL`                      goal <= 1.1
#   memory      growth of our peak resident memory per upload in flight, 8 at once
#                                                                goal <= payload + 256 KiB
#
# Each figure is the best of $RUNS runs (default 3; the single upload: $SINGLE_RUNS,
# default 9). Times: ours from bench_upload (start of the first upload to the end of the
# last, in the process, after one untimed upload); curl's rate is the wall time of the
# whole xargs batch, its single upload curl's own time_total.
#
# The engine decodes each picture and encodes it again (JPEG, quality 90) before it
# sends it, as the program does; curl sends the file as it is. The pictures are made so
# that the re-encoded picture is close to the target size; both payloads are printed.
#
# ENDPOINT=raw (default): a minimal keep-alive HTTP server started here, which reads
# each body and answers a fixed address. ENDPOINT=imagehost: the test image host's
# /echo, which parses and records every request and is itself the slowest part.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${RUNS:-3}
single_runs=${SINGLE_RUNS:-9}
small_count=${SMALL_COUNT:-200}
large_count=${LARGE_COUNT:-60}
parallel=8
endpoint=${ENDPOINT:-raw}
driver=$build/bin/bench_upload

"$here/../scripts/install-deps" --bench
[ -x "$driver" ] || { echo "upload_compare.sh: build $driver first (scripts/build)"; exit 1; }
command -v curl >/dev/null || { echo "upload_compare.sh: curl is needed"; exit 1; }

scratch=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
# No stored settings of the user, and no proxy between the clients and the endpoint.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export LUMENBOX_HOME=$scratch/program no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$LUMENBOX_HOME"

cat >"$scratch/rawhost.py" <<'EOF'
# Reads each request with its Content-Length body and answers a fixed address;
# keeps connections alive and answers "Expect: 100-continue".
import socket, threading

def serve(conn, answer):
    view = memoryview(bytearray(1 << 20))
    pending = b""
    with conn:
        while True:
            while b"\r\n\r\n" not in pending:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                pending += chunk
            head, _, pending = pending.partition(b"\r\n\r\n")
            headers = {}
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip().lower()
            if headers.get(b"transfer-encoding", b"identity") != b"identity":
                conn.sendall(b"HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
                return
            remaining = int(headers.get(b"content-length", b"0"))
            if headers.get(b"expect") == b"100-continue":
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            taken = min(len(pending), remaining)
            pending, remaining = pending[taken:], remaining - taken
            while remaining > 0:
                n = conn.recv_into(view, min(remaining, len(view)))
                if n == 0:
                    return
                remaining -= n
            conn.sendall(answer)
            if headers.get(b"connection") == b"close":
                return

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(128)
base = "http://127.0.0.1:%d" % listener.getsockname()[1]
body = (base + "/files/upload.jpg").encode()
answer = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s" % (
    len(body), body)
print("READY " + base, flush=True)
while True:
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=serve, args=(conn, answer), daemon=True).start()
EOF

case $endpoint in
raw) python3 "$scratch/rawhost.py" >"$scratch/host.out" & ;;
imagehost)
    python3 "$here/../tests/fixtures/imagehost/imagehost.py" --port 0 >"$scratch/host.out" &
    ;;
*) echo "upload_compare.sh: ENDPOINT must be raw or imagehost"; exit 2 ;;
esac
server_pid=$!
for _ in $(seq 100); do grep -q '^READY ' "$scratch/host.out" && break; sleep 0.1; done
base=$(awk '/^READY /{print $2}' "$scratch/host.out")
[ -n "$base" ] || { echo "upload_compare.sh: the endpoint did not start"; exit 1; }
case $endpoint in
raw) url=$base/upload ;;
imagehost) url=$base/echo ;;
esac
# The image host keeps every request body; forget them between runs.
forget() {
    if [ "$endpoint" = imagehost ]; then curl -s -o /dev/null -X POST "$base/_reset"; fi
}

# Noisy JPEGs at quality 90 with 4:2:0 chroma, as the engine writes them, from fixed seeds.
make_jpeg() {
    convert -seed "$1" -size "$2" plasma:fractal -blur 0x1.5 -attenuate 0.6 +noise Gaussian \
        -depth 8 -sampling-factor 2x2 -quality 90 "$3"
}
small=$scratch/small.jpg
large=$scratch/large.jpg
make_jpeg 11 912x684 "$small"
make_jpeg 11 3424x2568 "$large"

size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
kib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1024 }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a > b) ? a : b }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
now() { date +%s.%N; }
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }'; }

# ours COUNT PARALLEL FILE: best uploads/s of $runs runs; leaves the best run's line in $ours_line
ours_rate() {
    local best="" line rate
    for _ in $(seq "$runs"); do
        forget
        line=$("$driver" "$url" "$1" "$2" "$3")
        rate=$(field uploads/s <<<"$line")
        if [ "$(max "$rate" "$best")" = "$rate" ]; then best=$rate; ours_line=$line; fi
    done
    echo "$best" >"$scratch/rate"
}

# curl COUNT FILE: best uploads/s of $runs runs of xargs -P8 curl
curl_rate() {
    local best="" start end
    for _ in $(seq "$runs"); do
        forget
        start=$(now)
        yes "$url" | head -n "$1" |
            xargs -P "$parallel" -n 1 curl --fail -s -o /dev/null -F "file=@$2"
        end=$(now)
        best=$(max "$(awk -v n="$1" -v s="$start" -v e="$end" 'BEGIN { print n / (e - s) }')" \
            "$best")
    done
    echo "$best"
}

echo "endpoint: $endpoint ($url); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "pictures: small $(identify -format '%wx%h' "$small") $(size_of "$small") bytes," \
    "large $(identify -format '%wx%h' "$large") $(size_of "$large") bytes (as curl sends them)"

declare -A body growth
printf '%-44s %12s %12s %8s  %s\n' "rate, $parallel at once (uploads/s)" ours curl ratio goal
for kind in small large; do
    file=${!kind}
    count=$small_count
    [ "$kind" = large ] && count=$large_count
    ours_rate "$count" "$parallel" "$file"
    ours=$(cat "$scratch/rate")
    body[$kind]=$(field body <<<"$ours_line")
    growth[$kind]=$(field flight <<<"$ours_line")
    [ "$(field failed <<<"$ours_line")" = 0 ] || { echo "uploads failed: $ours_line"; exit 1; }
    peer=$(curl_rate "$count" "$file")
    printf '%-44s %12.1f %12.1f %8s  >= 1.2\n' "$count x $kind" "$ours" "$peer" \
        "$(ratio "$ours" "$peer")"
done

printf '\n%-44s %12s %12s %8s  %s\n' "one large upload (ms)" ours curl ratio goal
ours_best=""
peer_best=""
peer_process=""
for _ in $(seq "$single_runs"); do
    forget
    line=$("$driver" "$url" 1 1 "$large")
    ours_best=$(min "$(field seconds <<<"$line")" "$ours_best")
    start=$(now)
    t=$(curl --fail -s -o /dev/null -w '%{time_total}' -H 'Expect:' -F "file=@$large" "$url")
    end=$(now)
    peer_best=$(min "$t" "$peer_best")
    peer_process=$(min "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" "$peer_process")
done
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
printf '%-44s %12s %12s %8s  <= 1.1\n' "upload (curl: time_total)" "$(ms "$ours_best")" \
    "$(ms "$peer_best")" "$(ratio "$ours_best" "$peer_best")"
printf '%-44s %12s %12s\n' "curl's whole process, for reference" "" "$(ms "$peer_process")"

printf '\n%-44s %12s %12s %8s  %s\n' "memory per upload in flight (KiB)" growth budget ratio goal
for kind in small large; do
    budget=$(( ${body[$kind]} / 1024 + 256 ))
    printf '%-44s %12s %12s %8s  <= 1.0\n' "$kind, body $(kib "${body[$kind]}") KiB + 256 KiB" \
        "${growth[$kind]}" "$budget" "$(ratio "${growth[$kind]}" "$budget")"
done
