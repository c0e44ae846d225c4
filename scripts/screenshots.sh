#!/usr/bin/env bash
# Takes the pictures of tagloomw that README shows: its window with the code
# listing, and the error box over it. Each is a screenshot of a private Xvfb
# desktop with openbox, cut to the window's corner of the screen.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages g++ cmake make libfltk1.3-dev fonts-dejavu-core xvfb xdotool openbox imagemagick
cmake -S "$ROOT" -B "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=OFF -DTAGLOOM_WINDOWED=ON > /dev/null
cmake --build "$ROOT/build/release" --target tagloomw -j "$JOBS" > /dev/null
WINDOWED="$ROOT/build/release/hosts/windowed/tagloomw"

WORK="$(mktemp -d)"
XVFB_PID=""
WM_PID=""
cleanup() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2> /dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2> /dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

mkfifo "$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$WORK/display" 2> /dev/null &
XVFB_PID=$!
read -r -t 20 NUMBER < "$WORK/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$NUMBER"
openbox > /dev/null 2>&1 &
WM_PID=$!
for _ in $(seq 500); do xdotool get_num_desktops > /dev/null 2>&1 && break; sleep 0.02; done

window_titled() {
  for _ in $(seq 1000); do
    xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1 | grep . && return 0
    sleep 0.02
  done
  echo "no window titled $1" >&2
  exit 1
}

shot() {
  sleep 1  # everything painted
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop 680x560+0+0 +repage "$ROOT/docs/$1"
}

mkdir -p "$ROOT/docs"
cd "$WORK"

"$WINDOWED" /CODE &
pid=$!
window=$(window_titled '^TagLoom v1\.00$')
shot tagloomw-code-listing.png
xdotool windowactivate --sync "$window" key space
wait "$pid"

"$WINDOWED" nope.txt nope.htm &
pid=$!
box=$(window_titled '^Error$')
shot tagloomw-error-box.png
xdotool windowactivate --sync "$box" key Return
window=$(window_titled '^\(Inactive TagLoom v1\.00\)$')
xdotool windowactivate --sync "$window" key alt+F4
wait "$pid" || true  # exit code 1 after an error
echo "Written: docs/tagloomw-code-listing.png docs/tagloomw-error-box.png"
