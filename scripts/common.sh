# Shared helpers for the project's scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Installs the named Debian packages that are not installed yet, without
# their recommended packages unless the first word is --with-recommends.
ensure_packages() {
  local recommends="--no-install-recommends"
  if [ "${1:-}" = "--with-recommends" ]; then recommends=""; shift; fi
  local missing=()
  for package in "$@"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != *"install ok installed"* ]]; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then return 0; fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $recommends "${missing[@]}"
}

# A desktop of its own for the scripts that show a window: Xvfb on a free
# display (it tells which on a FIFO in the given scratch folder) and openbox.
# Sets DISPLAY, XVFB_PID and WM_PID; stop_private_desktop ends both.
start_private_desktop() {
  local work="$1" number
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> /dev/null &
  XVFB_PID=$!
  read -r -t 20 number < "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  openbox > /dev/null 2>&1 &
  WM_PID=$!
  for _ in $(seq 500); do xdotool get_num_desktops > /dev/null 2>&1 && break; sleep 0.02; done
}

stop_private_desktop() {
  if [ -n "${WM_PID:-}" ]; then kill "$WM_PID" 2> /dev/null || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2> /dev/null || true; fi
}
