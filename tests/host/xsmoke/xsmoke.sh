#!/usr/bin/env bash
# The program on a real X server, driven only by key and mouse events from
# outside the process (xdotool, through the X test extension), as a person
# drives it; what was stored is read back from the demo database.
#
#   tests/host/xsmoke/xsmoke.sh SCENARIO BUILD_DIR WORK_DIR
#
# Each run has a fresh demo installation and an X server of its own (Xvfb on
# a free display). On failure the screen is kept as WORK_DIR/failure.png.
set -euo pipefail

scenario="${1:?scenario}"
build="$(cd "${2:?build dir}" && pwd)"
work="${3:?work dir}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
"$root/scripts/demo-install" --fresh "$work/demo" "$build" >/dev/null
db="$work/demo/server/demo.sqlite"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# An X server on a free display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

fail() {
  echo "FAIL ($scenario): $*"
  import -window root "$work/failure.png" 2>/dev/null && echo "screen: $work/failure.png"
  echo "--- host output"; cat "$work/host.log" 2>/dev/null || true
  exit 1
}

# Starts the host as a person would and waits for its window:
#   start_host USER TITLE [HOST-ARGUMENT...]
start_host() {
  QT_QPA_PLATFORM=xcb PMV21_REGISTRY="$work/demo/registry.ini" \
    "$build/bin/pmv21-host" --user "$1" "${@:3}" >"$work/host.log" 2>&1 &
  pids+=($!)
  host_pid=$!
  window="$(timeout 60 xdotool search --sync --onlyvisible --name "$2" | head -1)" || fail "no window \"$2\""
  xdotool windowfocus --sync "$window"
  settle
}

settle() { sleep "${1:-0.4}"; }
key() { xdotool key --delay 60 "$@"; settle; }
typed() { xdotool type --delay 60 "$1"; settle; }
# A click of the left button at (x, y) of the window.
click_at() { xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"; settle; }
dclick_at() { xdotool mousemove --window "$window" "$1" "$2" click --repeat 2 --delay 80 1; settle; }
sql() { sqlite3 -batch -noheader "$db" "$1"; }
# The answer of a query, given the program up to 15 s to store it (a loaded
# machine is slow to handle the keys queued for it).
expect_sql() {
  local got _
  for _ in $(seq 30); do
    got="$(sql "$1")"
    [ "$got" = "$2" ] && return 0
    settle 0.5
  done
  fail "$1 gave \"$got\", not \"$2\""
}
# The window as a picture, when XSMOKE_SHOTS names a folder for them (the
# README's pictures of a record being keyed in come from there).
shot() { if [ -n "${XSMOKE_SHOTS:-}" ]; then import -window root -trim "$XSMOKE_SHOTS/$1.png"; fi; }
# Whether a top-level window with this title is shown (a dialog).
window_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

source "$root/tests/host/xsmoke/scenarios.sh"
"scenario_$scenario"
echo "ok ($scenario)"
