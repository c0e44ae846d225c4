#!/usr/bin/env bash
# Prepares the wine prefix that the Windows program's tests run in, and keeps
# its wine server running while they do:
#   scripts/wine_prefix.sh DIR          create DIR as a prefix if needed, start the server
#   scripts/wine_prefix.sh DIR --stop   stop the server
# The prefix is a fresh 64-bit one without Mono and Gecko (nothing here needs
# them, and they would be downloaded); drive Z: is the Linux root, as usual.
set -euo pipefail
export WINEPREFIX="$(realpath -m "$1")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "${2:-}" = "--stop" ]; then
  wineserver -k 2>/dev/null || true
  exit 0
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  if ! wineboot --init > "$WINEPREFIX.log" 2>&1; then
    cat "$WINEPREFIX.log" >&2
    exit 1
  fi
  wineserver --wait
fi
[ -L "$WINEPREFIX/dosdevices/z:" ] || { echo "no drive Z: in $WINEPREFIX" >&2; exit 1; }
# The server stays up for the tests (one start instead of one per test) and
# goes by itself a minute after the last of them. It is only a saving: when
# it is already up (or cannot start), each wine run starts one as usual.
wineserver --persistent=60 < /dev/null > /dev/null 2>&1 || true
# The first program in a session starts wine's own services, which keep the
# standard output and error they inherit open: let them start here.
wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
echo "wine prefix ready: $WINEPREFIX"
