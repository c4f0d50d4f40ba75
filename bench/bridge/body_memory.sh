#!/usr/bin/env bash
# What a large request body costs the served program: its peak and held resident memory around
# one authenticated request, for each body below, against other builds given as arguments.
#
#   bench/bridge/body_memory.sh [OTHER_PROGRAM...]
#
# Bodies (made once in a temporary folder): "paths" is a delete_paths of 100,000 paths of 250
# bytes (about 25 MB, the largest real request, every path absent so nothing moves); "most" is
# one of as many short paths as the bridge takes, about 1,000,000 in 26 MB; "tiny" is one of
# empty strings filling 31 MiB, the shape that costs the most per byte; "big" is the same 63 MiB
# long, above the bridge's limit; "16 most" sends sixteen of "most" at once, which the bridge's
# budget of bodies in flight bounds. Each program runs without a display on a home
# of its own; the peak is read from VmHWM (reset through clear_refs before each request), the
# held memory from VmRSS a second after the answer. Environment: BUILD (build folder, default
# build). Never part of the test suite.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=$(mktemp -d /tmp/seekwell-body-memory.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import json, sys
work = sys.argv[1]
def write(name, paths):
    with open(f"{work}/{name}.json", "w") as f:
        json.dump({"paths": paths}, f, separators=(",", ":"))
write("paths", ["/nonexistent-seekwell-bench/" + ("d%03d/" % (i % 1000)) * 36 + "f%06d" % i for i in range(100_000)])
write("tiny", [""] * (31 * 1024 * 1024 // 3))
write("most", ["/nonexistent-sw/%07d" % i for i in range(999_990)])
write("big", [""] * (63 * 1024 * 1024 // 3))
PY

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }

measure() {
  local program=$1 home="$WORK/home-$RANDOM"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" "$program" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [[ -s $home/run/seekwell/url ]] && break; sleep 0.1; done
  local url port secret
  url=$(cat "$home/run/seekwell/url")
  port=${url#http://127.0.0.1:}; port=${port%%/*}
  secret=${url##*s=}
  sleep 1
  printf '%s (idle %d MiB)\n' "$program" $(($(kib VmRSS $pid) / 1024))
  post() {
    curl -s -o /dev/null -w '%{http_code}' -H "X-Seekwell-Secret: $secret" \
      -H "Origin: http://127.0.0.1:$port" -H 'Content-Type: application/json' \
      --data-binary "@$WORK/$1.json" "http://127.0.0.1:$port/invoke/delete_paths"
  }
  for body in paths most tiny big; do
    echo 5 >"/proc/$pid/clear_refs"
    local status
    status=$(post $body)
    sleep 1
    printf '  %-8s %5d MiB body  HTTP %s  peak %5d MiB  held %5d MiB\n' "$body" \
      $(($(stat -c %s "$WORK/$body.json") >> 20)) "$status" \
      $(($(kib VmHWM $pid) / 1024)) $(($(kib VmRSS $pid) / 1024))
  done
  echo 5 >"/proc/$pid/clear_refs"
  local answers=()
  for i in $(seq 16); do post most >"$WORK/status-$i" & answers+=($!); done
  wait "${answers[@]}"
  sleep 1
  printf '  16 most  %5d MiB body  HTTP %s  peak %5d MiB  held %5d MiB\n' \
    $((16 * $(stat -c %s "$WORK/most.json") >> 20)) "$(sort -u "$WORK"/status-* | tr '\n' ' ')" \
    $(($(kib VmHWM $pid) / 1024)) $(($(kib VmRSS $pid) / 1024))
  kill -TERM $pid
  wait $pid || true
}

cmake --build "$BUILD" --target seekwell >/dev/null
for program in "$BUILD/src/main/seekwell" "$@"; do measure "$program"; done
