#!/usr/bin/env bash
# Measures tloom against tagloom on the same inputs and prints one table:
# a large source through standard input and output (forward, -r, -c)
# against tagloom file to file, many small files with -j2 against a shell
# loop that starts tagloom once per file, and a source that is one single
# line against the same bytes in lines.
#
#   bench/tloom.sh [--runs N] [--size MB] [--files N] [--line MB] [--only line] [--keep]
#
#   --runs N    timed runs per command (default 5; 3 for the shell loop)
#   --size MB   size of the large source (default 256)
#   --files N   number of small files, 1 to 20 KB each (default 10000)
#   --line MB   size of the single line (default 100)
#   --only line only the single line against the same bytes in lines: the
#               large source and the small files are neither made nor timed
#   --keep      keep the generated inputs (in $TAGLOOM_BENCH_DIR/tloom)
#
# bench/run.sh calls it at its end. Timings are medians of whole-process runs
# by hyperfine; on a shared machine compare the ratios, which come from runs
# taken side by side.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RUNS=5
SIZE_MB=256
FILES=10000
LINE_MB=100
KEEP=0
ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --size) SIZE_MB="$2"; shift 2 ;;
    --files) FILES="$2"; shift 2 ;;
    --line) LINE_MB="$2"; shift 2 ;;
    --only)
      [ "$2" = line ] || { echo "--only takes: line" >&2; exit 2; }
      ONLY="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
LOOP_RUNS=$(( RUNS < 3 ? RUNS : 3 ))

ensure_packages g++ cmake make hyperfine libcli11-dev gawk

BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_BENCH=ON -DTAGLOOM_TLOOM=ON > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target tagloom tloom tagloom_generate > /dev/null
TAGLOOM="$BUILD/hosts/console/tagloom"
TLOOM="$BUILD/tloom/tloom"
GENERATE="$BUILD/bench/tagloom_generate"

DIR="${TAGLOOM_BENCH_DIR:-/tmp/tagloom-bench}/tloom"
mkdir -p "$DIR"
cleanup() {
  rm -f "$DIR"/out.* "$DIR"/*.csv
  rm -f "$DIR"/small/*.htm
  if [ "$KEEP" -eq 0 ]; then rm -rf "$DIR"; fi
}
trap cleanup EXIT

# Inputs: the same seed gives the same bytes every time.
BIG="$DIR/source-${SIZE_MB}M.txt"
HTML="$DIR/source-${SIZE_MB}M.htm"
if [ -z "$ONLY" ]; then
  [ -f "$BIG" ] || "$GENERATE" source "${SIZE_MB}M" 1 > "$BIG"
  [ -f "$HTML" ] || "$TAGLOOM" "$BIG" "$HTML" > /dev/null
fi
# One line: a generated source with every line end made a blank, so both
# files hold the same number of bytes and the same codes.
LINES="$DIR/lines-${LINE_MB}M.txt"
ONE_LINE="$DIR/one-line-${LINE_MB}M.txt"
[ -f "$LINES" ] || "$GENERATE" source "${LINE_MB}M" 1 > "$LINES"
[ -f "$ONE_LINE" ] || tr '\r\n' '  ' < "$LINES" > "$ONE_LINE"
# Small files: the lines of one generated source dealt out into files of 1
# to 20 KB, the sizes from a fixed seed.
if [ -z "$ONLY" ] && [ "$(find "$DIR/small" -name '*.txt' 2> /dev/null | wc -l)" -ne "$FILES" ]; then
  rm -rf "$DIR/small"
  mkdir -p "$DIR/small"
  "$GENERATE" source "$(( FILES * 11 / 1000 + 1 ))M" 4 |
    gawk -v dir="$DIR/small" -v files="$FILES" 'BEGIN { srand(4); n = 1; want = 1024 + int(rand() * 19456) }
      n <= files {
        sub(/\r$/, "")
        name = sprintf("%s/page%05d.txt", dir, n)
        printf "%s\r\n", $0 > name
        have += length($0) + 2
        if (have >= want) { close(name); n++; have = 0; want = 1024 + int(rand() * 19456) }
      }'
fi
if [ -z "$ONLY" ]; then SMALL_BYTES=$(cat "$DIR"/small/*.txt | wc -c); fi

# Times COMMAND; prints its median wall time and its mean processor time
# (user and system), which a busy machine disturbs less, in seconds.
median_seconds() {  # NAME RUNS COMMAND
  hyperfine --style none --warmup 1 --runs "$2" --prepare sync --export-csv "$DIR/$1.csv" "$3" > /dev/null 2>&1
  awk -F, 'NR == 2 { print $4, $5 + $6 }' "$DIR/$1.csv"
}

cd "$DIR"
declare -A T CPU
time_case() {  # KEY RUNS COMMAND
  local times
  times=$(median_seconds "$1" "$2" "$3")
  T[$1]=${times% *}
  CPU[$1]=${times#* }
}
if [ -z "$ONLY" ]; then
  time_case tagloom_fwd "$RUNS" "$TAGLOOM $BIG $DIR/out.htm"
  time_case tloom_fwd "$RUNS" "$TLOOM -q < $BIG > $DIR/out.tloom"
  time_case tagloom_rev "$RUNS" "$TAGLOOM $HTML $DIR/out.txt /REV"
  time_case tloom_rev "$RUNS" "$TLOOM -q -r < $HTML > $DIR/out.tloom"
  time_case tagloom_clean "$RUNS" "$TAGLOOM $HTML $DIR/out.txt /CLEANUP"
  time_case tloom_clean "$RUNS" "$TLOOM -q -c < $HTML > $DIR/out.tloom"
  time_case loop "$LOOP_RUNS" "for f in $DIR/small/*.txt; do $TAGLOOM \$f \${f%.txt}.htm > /dev/null; done"
  time_case tloom_many "$RUNS" "$TLOOM -q -j2 $DIR/small/*.txt"
fi
time_case tloom_lines "$RUNS" "$TLOOM -q < $LINES > $DIR/out.tloom"
time_case tloom_one_line "$RUNS" "$TLOOM -q < $ONE_LINE > $DIR/out.tloom"

s() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == "<=") ? (v <= t) : (v >= t); print ok ? "yes" : "**no**" }'; }

ONE=$(ratio "${T[tloom_one_line]}" "${T[tloom_lines]}")
ONE_CPU=$(ratio "${CPU[tloom_one_line]}" "${CPU[tloom_lines]}")

if [ -z "$ONLY" ]; then
  FWD=$(ratio "${T[tloom_fwd]}" "${T[tagloom_fwd]}")
  REV=$(ratio "${T[tloom_rev]}" "${T[tagloom_rev]}")
  CLEAN=$(ratio "${T[tloom_clean]}" "${T[tagloom_clean]}")
  MANY=$(ratio "${T[loop]}" "${T[tloom_many]}")
  FWD_CPU=$(ratio "${CPU[tloom_fwd]}" "${CPU[tagloom_fwd]}")
  REV_CPU=$(ratio "${CPU[tloom_rev]}" "${CPU[tagloom_rev]}")
  CLEAN_CPU=$(ratio "${CPU[tloom_clean]}" "${CPU[tagloom_clean]}")
  echo
  echo "tloom against tagloom: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg);" \
    "source ${SIZE_MB} MB (seed 1), one line of ${LINE_MB} MB, $FILES small files ($(( SMALL_BYTES / 1048576 )) MB); medians of $RUNS runs ($LOOP_RUNS for the loop)"
  echo
  echo "| Measurement | tagloom | tloom | Ratio | Processor time ratio | Target | Met |"
  echo "|---|---|---|---|---|---|---|"
  echo "| forward, tloom < source > out | $(s "${T[tagloom_fwd]}") | $(s "${T[tloom_fwd]}") | ${FWD}× | ${FWD_CPU}× | ≤ 1.1× | $(verdict "$FWD" "<=" 1.1) |"
  echo "| -r and /REV, HTML of source | $(s "${T[tagloom_rev]}") | $(s "${T[tloom_rev]}") | ${REV}× | ${REV_CPU}× | ≤ 1.1× | $(verdict "$REV" "<=" 1.1) |"
  echo "| -c and /CLEANUP, HTML of source | $(s "${T[tagloom_clean]}") | $(s "${T[tloom_clean]}") | ${CLEAN}× | ${CLEAN_CPU}× | ≤ 1.1× | $(verdict "$CLEAN" "<=" 1.1) |"
  echo "| $FILES small files: shell loop of tagloom, tloom -j2 | $(s "${T[loop]}") | $(s "${T[tloom_many]}") | ${MANY}× faster | | ≥ 3× | $(verdict "$MANY" ">=" 3) |"
else
  echo
  echo "tloom, one line against lines: $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg);" \
    "one line of ${LINE_MB} MB; medians of $RUNS runs"
fi
echo
echo "| Measurement | in lines | one line | Ratio | Processor time ratio | Target | Met |"
echo "|---|---|---|---|---|---|---|"
echo "| tloom forward, ${LINE_MB} MB as one line and in lines | $(s "${T[tloom_lines]}") | $(s "${T[tloom_one_line]}") | ${ONE}× | ${ONE_CPU}× | ≤ 2× | $(verdict "$ONE" "<=" 2) |"
