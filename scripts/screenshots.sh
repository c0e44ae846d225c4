#!/usr/bin/env bash
# Takes the pictures of the windowed program that README shows: tagloomw's
# window with the code listing and the error box over it, and tagloomw.exe's
# window with the code listing under wine. Each is a screenshot of a private
# Xvfb desktop with openbox, cut to the window's corner of the screen.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages g++ cmake make libfltk1.3-dev fonts-dejavu-core xvfb xdotool openbox imagemagick
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
ensure_packages --with-recommends wine wine64
cmake -S "$ROOT" -B "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=OFF -DTAGLOOM_WINDOWED=ON > /dev/null
cmake --build "$ROOT/build/release" --target tagloomw -j "$JOBS" > /dev/null
WINDOWED="$ROOT/build/release/hosts/windowed/tagloomw"
cmake -S "$ROOT" -B "$ROOT/build/windows" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$ROOT/build/windows" --target tagloomw -j "$JOBS" > /dev/null
WINDOWED_EXE="$ROOT/build/windows/hosts/windowed/tagloomw.exe"
WINE_PREFIX="$ROOT/build/wine-prefix"

WORK="$(mktemp -d)"
cleanup() {
  "$ROOT/scripts/wine_prefix.sh" "$WINE_PREFIX" --stop
  stop_private_desktop
  rm -rf "$WORK"
}
trap cleanup EXIT

start_private_desktop "$WORK"

window_titled() {
  for _ in $(seq 1000); do
    xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1 | grep . && return 0
    sleep 0.02
  done
  echo "no window titled $1" >&2
  exit 1
}

# shot FILE [WIDTHxHEIGHT]: the screen's top-left corner, 680x560 unless given.
shot() {
  sleep 1  # everything painted
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${2:-680x560}+0+0" +repage "$ROOT/docs/$1"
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

"$ROOT/scripts/wine_prefix.sh" "$WINE_PREFIX" > /dev/null
WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine "$WINDOWED_EXE" /CODE &
pid=$!
window=$(window_titled '^TagLoom v1\.00$')
shot tagloomw-windows-code-listing.png 780x590
xdotool windowactivate --sync "$window" key space
wait "$pid"
echo "Written: docs/tagloomw-code-listing.png docs/tagloomw-error-box.png docs/tagloomw-windows-code-listing.png"
