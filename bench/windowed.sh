#!/usr/bin/env bash
# Times a conversion run of 100,000 lines in the console program (output to
# /dev/null) and in the windowed program (on a private Xvfb desktop with
# openbox), and prints the medians and their ratio. The windowed run gets
# one key typed as soon as its window is on the screen, so its end-of-run
# prompt ends at once. It also prints the CPU time (user + system) of each
# windowed run: unlike the elapsed time it hardly depends on the load of a
# shared machine or on the desktop's own work. RUNS=n sets the number of
# runs of each (default 5), LINES=n the number of lines (default 100,000).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RUNS="${RUNS:-5}"
LINES="${LINES:-100000}"
ensure_packages g++ cmake make libfltk1.3-dev fonts-dejavu-core xvfb xdotool openbox

BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=OFF -DTAGLOOM_WINDOWED=ON > /dev/null
cmake --build "$BUILD" --target tagloom tagloomw -j "$JOBS" > /dev/null
CONSOLE="$BUILD/hosts/console/tagloom"
WINDOWED="$BUILD/hosts/windowed/tagloomw"

WORK="$(mktemp -d)"
cleanup() {
  stop_private_desktop
  rm -rf "$WORK"
}
trap cleanup EXIT

# The tour's lines over and over: every kind of code, 100,000 lines.
awk -v lines="$LINES" '{ sub(/\r$/, "") } NF { l[n++] = $0 } END { for (i = 0; i < lines; i++) printf "%s\r\n", l[i % n] }' \
  "$ROOT/examples/tour.txt" > "$WORK/source.txt"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start_private_desktop "$WORK"

cd "$WORK"
for run in $(seq "$RUNS"); do
  start=$(now_ms)
  "$CONSOLE" source.txt console.htm /AUTO > /dev/null
  echo $(( $(now_ms) - start )) >> console.times

  start=$(now_ms)
  # The shell's "times" gives its child's CPU time to the millisecond.
  bash -c '"$@"; status=$?; times > windowed.cpu; exit $status' tagloomw \
    "$WINDOWED" source.txt windowed.htm /AUTO &
  pid=$!
  window=""
  # Only a mapped window can take the focus: a key typed before is lost.
  for _ in $(seq 2000); do
    window=$(xdotool search --onlyvisible --name '^TagLoom v1\.00$' 2> /dev/null) && break
    sleep 0.01
  done
  [ -n "$window" ] || { kill "$pid"; echo "no window" >&2; exit 1; }
  xdotool windowactivate --sync "$window" key space
  for _ in $(seq 6000); do kill -0 "$pid" 2> /dev/null || break; sleep 0.01; done
  if kill -0 "$pid" 2> /dev/null; then kill "$pid"; echo "tagloomw did not end" >&2; exit 1; fi
  wait "$pid" || { echo "tagloomw failed" >&2; exit 1; }
  echo $(( $(now_ms) - start )) >> windowed.times
  # Second line: the child's user and system time, as 0m0.034s 0m0.012s.
  awk -F '[ ms]+' 'NR == 2 { printf "%d\n", ($1 + $3) * 60000 + ($2 + $4) * 1000 }' windowed.cpu >> windowed.cpu_times
  cmp -s console.htm windowed.htm || { echo "the two targets differ" >&2; exit 1; }
done

console=$(median < console.times)
windowed=$(median < windowed.times)
echo "$LINES lines, median of $RUNS runs: console ${console} ms, windowed ${windowed} ms," \
  "ratio $(awk -v w="$windowed" -v c="$console" 'BEGIN { printf "%.2f", w / c }')"
echo "console runs:  $(tr '\n' ' ' < console.times)"
echo "windowed runs: $(tr '\n' ' ' < windowed.times)"
echo "windowed CPU time, median $(median < windowed.cpu_times) ms: $(tr '\n' ' ' < windowed.cpu_times)"
