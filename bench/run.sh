#!/usr/bin/env bash
# Measures tagloom against the tools a user could reach for and prints one
# table: throughput (MB/s), ratios to tr, GNU sed and cat, peak memory, and
# whether each target is met. Then it runs the translator micro-benchmarks.
#
#   bench/run.sh [--runs N] [--size MB] [--worst-size MB] [--keep] [--differential ROUNDS]
#
#   --runs N              timed runs per command (default 5; 3 for the slow tools)
#   --size MB             size of the big inputs (default 256)
#   --worst-size MB       size of each worst-case input (default 16; one per
#                         variant of lines full of codes, see tests/support/worst_lines.h)
#   --keep                keep the generated inputs (in $TAGLOOM_BENCH_DIR)
#   --differential ROUNDS also run the differential test that long (random
#                         tables; the test suite runs 40), before measuring
#
# Inputs go to $TAGLOOM_BENCH_DIR (default /tmp/tagloom-bench), never into the
# repository. Timings are medians of whole-process runs by hyperfine; take
# them on a quiet machine (see uptime) and compare ratios from one run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RUNS=5
SIZE_MB=256
WORST_MB=16
KEEP=0
DIFFERENTIAL=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --size) SIZE_MB="$2"; shift 2 ;;
    --worst-size) WORST_MB="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --differential) DIFFERENTIAL="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
SLOW_RUNS=$(( RUNS < 3 ? RUNS : 3 ))
SED_MB=16  # GNU sed is slow: it runs on a prefix of this size, and its MB/s is compared

ensure_packages g++ cmake make libbenchmark-dev hyperfine cmark time sed coreutils
if [ "$DIFFERENTIAL" -gt 0 ]; then ensure_packages libgtest-dev libgmock-dev; fi

BUILD="$ROOT/build/bench"
TESTS=OFF
if [ "$DIFFERENTIAL" -gt 0 ]; then TESTS=ON; fi
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_BENCH=ON -DTAGLOOM_TLOOM=ON -DTAGLOOM_TESTS="$TESTS" \
  > /dev/null
cmake --build "$BUILD" -j "$JOBS" > /dev/null
TAGLOOM="$BUILD/hosts/console/tagloom"
TLOOM="$BUILD/tloom/tloom"
GENERATE="$BUILD/bench/tagloom_generate"

if [ "$DIFFERENTIAL" -gt 0 ]; then
  echo "Differential test, $DIFFERENTIAL rounds:"
  TAGLOOM_DIFFERENTIAL_ROUNDS="$DIFFERENTIAL" "$BUILD/tests/tagloom_unit_tests" --gtest_filter='Differential*' \
    | grep -E '^\[( +OK|  FAILED|  PASSED) '
fi

DIR="${TAGLOOM_BENCH_DIR:-/tmp/tagloom-bench}"
mkdir -p "$DIR/ini"
cleanup() {
  rm -f "$DIR"/out.* "$DIR"/*.csv
  if [ "$KEEP" -eq 0 ]; then
    rm -f "$DIR"/source-*.txt "$DIR"/source-*.htm "$DIR"/worst-*.txt "$DIR"/worst-*.htm "$DIR"/markdown-*.md \
      "$DIR"/one-line.txt "$DIR"/table.sed "$DIR"/ini/TAGLOOM.INI
    rmdir "$DIR/ini" "$DIR" 2> /dev/null || true
  fi
}
trap cleanup EXIT

# Inputs: the same seed gives the same bytes every time.
BIG="$DIR/source-${SIZE_MB}M.txt"
[ -f "$BIG" ] || "$GENERATE" source "${SIZE_MB}M" 1 > "$BIG"
[ -f "$DIR/source-1M.txt" ] || "$GENERATE" source 1M 1 > "$DIR/source-1M.txt"
[ -f "$DIR/source-${SED_MB}M.txt" ] || "$GENERATE" source "${SED_MB}M" 1 > "$DIR/source-${SED_MB}M.txt"
WORST_VARIANTS="mixed dense apart sparse upper user"
for variant in $WORST_VARIANTS; do
  [ -f "$DIR/worst-$variant-${WORST_MB}M.txt" ] || "$GENERATE" worst "${WORST_MB}M" 2 "$variant" > "$DIR/worst-$variant-${WORST_MB}M.txt"
done
[ -f "$DIR/markdown-${SIZE_MB}M.md" ] || "$GENERATE" markdown "${SIZE_MB}M" 3 > "$DIR/markdown-${SIZE_MB}M.md"
"$GENERATE" ini > "$DIR/ini/TAGLOOM.INI"
"$GENERATE" sed > "$DIR/table.sed"
"$GENERATE" oneline > "$DIR/one-line.txt"
# The HTML documents for /REV and /CLEANUP are the forward conversions of the sources.
HTML="$DIR/source-${SIZE_MB}M.htm"
[ -f "$HTML" ] || (cd "$DIR" && "$TAGLOOM" "$BIG" "$HTML" > /dev/null)
(cd "$DIR" && "$TAGLOOM" source-1M.txt source-1M.htm > /dev/null)
# The user variant is converted with the generated TAGLOOM.INI, the others without.
worst_dir() { if [ "$1" = user ]; then echo "$DIR/ini"; else echo "$DIR"; fi; }
for variant in $WORST_VARIANTS; do
  [ -f "$DIR/worst-$variant-${WORST_MB}M.htm" ] ||
    (cd "$(worst_dir "$variant")" && "$TAGLOOM" "$DIR/worst-$variant-${WORST_MB}M.txt" "$DIR/worst-$variant-${WORST_MB}M.htm" > /dev/null)
done

size_of() { stat -c %s "$1"; }

# median_seconds NAME RUNS COMMAND: times COMMAND with hyperfine, prints its median in seconds.
# Every run starts after sync, so that no run pays for writing back what an
# earlier one wrote.
median_seconds() {
  local name="$1" runs="$2" command="$3"
  hyperfine --style none --warmup 1 --runs "$runs" --prepare sync --export-csv "$DIR/$name.csv" "$command" \
    > /dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$DIR/$name.csv"
}

# peak_kb COMMAND...: the maximum resident set of one run, in KB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1; }

declare -A SECONDS_OF BYTES_OF
time_case() {  # KEY RUNS INPUT COMMAND
  SECONDS_OF[$1]=$(median_seconds "$1" "$2" "$4")
  BYTES_OF[$1]=$(size_of "$3")
}

cd "$DIR"
time_case dd "$RUNS" "$BIG" "dd if=$BIG of=$DIR/out.dd bs=1M status=none"
time_case tr "$RUNS" "$BIG" "tr a-z A-Z < $BIG > $DIR/out.tr"
time_case sed "$SLOW_RUNS" "$DIR/source-${SED_MB}M.txt" "LC_ALL=C sed -f $DIR/table.sed $DIR/source-${SED_MB}M.txt > $DIR/out.sed"
time_case cmark "$SLOW_RUNS" "$DIR/markdown-${SIZE_MB}M.md" "cmark $DIR/markdown-${SIZE_MB}M.md > $DIR/out.cmark"
time_case forward "$RUNS" "$BIG" "$TAGLOOM $BIG $DIR/out.htm"
time_case user "$RUNS" "$BIG" "cd $DIR/ini && $TAGLOOM $BIG $DIR/out.htm"
time_case reverse "$RUNS" "$HTML" "$TAGLOOM $HTML $DIR/out.txt /REV"
time_case cleanup "$RUNS" "$HTML" "$TAGLOOM $HTML $DIR/out.txt /CLEANUP"
time_case autofull "$RUNS" "$BIG" "$TAGLOOM $BIG $DIR/out.htm /AUTOFULL /LB+"
for variant in $WORST_VARIANTS; do
  source_file="$DIR/worst-$variant-${WORST_MB}M.txt"
  html_file="$DIR/worst-$variant-${WORST_MB}M.htm"
  in_dir="cd $(worst_dir "$variant") &&"
  time_case "worst-$variant" "$SLOW_RUNS" "$source_file" "$in_dir $TAGLOOM $source_file $DIR/out.htm"
  time_case "worst-$variant-rev" "$SLOW_RUNS" "$html_file" "$in_dir $TAGLOOM $html_file $DIR/out.txt /REV"
  time_case "worst-$variant-clean" "$SLOW_RUNS" "$source_file" "$in_dir $TAGLOOM $source_file $DIR/out.txt /CLEANUP"
  time_case "worst-$variant-clean-html" "$SLOW_RUNS" "$html_file" "$in_dir $TAGLOOM $html_file $DIR/out.txt /CLEANUP"
  # tloom on the same lines, which it keeps whole (the user rows from the same file).
  config=""
  if [ "$variant" = user ]; then config="--config $DIR/ini/TAGLOOM.INI"; fi
  time_case "tloom-worst-$variant" "$SLOW_RUNS" "$source_file" "$TLOOM -q $config < $source_file > $DIR/out.tloom"
  time_case "tloom-worst-$variant-rev" "$SLOW_RUNS" "$html_file" "$TLOOM -q -r $config < $html_file > $DIR/out.tloom"
  time_case "tloom-worst-$variant-clean" "$SLOW_RUNS" "$source_file" "$TLOOM -q -c $config < $source_file > $DIR/out.tloom"
  time_case "tloom-worst-$variant-clean-html" "$SLOW_RUNS" "$html_file" "$TLOOM -q -c $config < $html_file > $DIR/out.tloom"
done

# Start-up: a one-line source as a whole process, against cat on the same file.
hyperfine -N --style none --warmup 20 --runs 300 --export-csv "$DIR/startup.csv" \
  "cat $DIR/one-line.txt" "$TAGLOOM $DIR/one-line.txt $DIR/out.one" > /dev/null 2>&1
CAT_ONE=$(awk -F, 'NR == 2 { print $4 }' "$DIR/startup.csv")
TAGLOOM_ONE=$(awk -F, 'NR == 3 { print $4 }' "$DIR/startup.csv")

RSS_SMALL=$(peak_kb "$TAGLOOM" "$DIR/source-1M.txt" "$DIR/out.htm")
RSS_BIG=$(peak_kb "$TAGLOOM" "$BIG" "$DIR/out.htm")
RSS_REV_SMALL=$(peak_kb "$TAGLOOM" "$DIR/source-1M.htm" "$DIR/out.txt" /REV)
RSS_REV_BIG=$(peak_kb "$TAGLOOM" "$HTML" "$DIR/out.txt" /REV)
RSS_CLEAN_SMALL=$(peak_kb "$TAGLOOM" "$DIR/source-1M.htm" "$DIR/out.txt" /CLEANUP)
RSS_CLEAN_BIG=$(peak_kb "$TAGLOOM" "$HTML" "$DIR/out.txt" /CLEANUP)
RSS_TR=$(peak_kb sh -c "tr a-z A-Z < $BIG > $DIR/out.tr")
RSS_CMARK=$(peak_kb cmark "$DIR/markdown-${SIZE_MB}M.md")

mbps() { awk -v b="${BYTES_OF[$1]}" -v s="${SECONDS_OF[$1]}" 'BEGIN { printf "%.0f", b / 1048576 / s }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == "<=") ? (v <= t) : (op == "<") ? (v < t) : (v >= t); print ok ? "yes" : "**no**" }'; }
# Ratio of a tagloom run's time to tr's, both per byte (the inputs differ a little in size).
time_per_byte_ratio() {
  awk -v s="${SECONDS_OF[$1]}" -v b="${BYTES_OF[$1]}" -v ts="${SECONDS_OF[tr]}" -v tb="${BYTES_OF[tr]}" \
    'BEGIN { printf "%.2f", (s / b) / (ts / tb) }'
}

FWD_TR=$(time_per_byte_ratio forward)
USER_TR=$(time_per_byte_ratio user)
REV_TR=$(time_per_byte_ratio reverse)
CLEAN_TR=$(time_per_byte_ratio cleanup)
AUTO_TR=$(time_per_byte_ratio autofull)
FWD_SED=$(ratio "$(mbps forward)" "$(mbps sed)")
USER_SED=$(ratio "$(mbps user)" "$(mbps sed)")
START=$(ratio "$TAGLOOM_ONE" "$CAT_ONE")
RSS_MAX=$(printf '%s\n' "$RSS_SMALL" "$RSS_BIG" "$RSS_REV_SMALL" "$RSS_REV_BIG" "$RSS_CLEAN_SMALL" "$RSS_CLEAN_BIG" | sort -n | tail -n 1)
RSS_SPREAD=$(( RSS_BIG > RSS_SMALL ? RSS_BIG - RSS_SMALL : RSS_SMALL - RSS_BIG ))

echo
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo); $(uname -sr); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Sources: ${SIZE_MB} MB generated with seed 1 (GNU sed: the ${SED_MB} MB one), worst cases ${WORST_MB} MB each with seed 2;" \
  "medians of $RUNS runs ($SLOW_RUNS for sed, cmark, worst cases)"
echo
echo "| Measurement | Input | Median | MB/s | Ratio | Target | Met |"
echo "|---|---|---|---|---|---|---|"
echo "| dd bs=1M (I/O floor) | source | $(ms "${SECONDS_OF[dd]}") | $(mbps dd) | $(time_per_byte_ratio dd)× tr time | | |"
echo "| tr a-z A-Z (one-pass byte filter) | source | $(ms "${SECONDS_OF[tr]}") | $(mbps tr) | 1.00× tr time | | |"
echo "| GNU sed -f (table as s///gI, C locale) | source ${SED_MB} MB | $(ms "${SECONDS_OF[sed]}") | $(mbps sed) | | | |"
echo "| cmark | Markdown ${SIZE_MB} MB | $(ms "${SECONDS_OF[cmark]}") | $(mbps cmark) | $(time_per_byte_ratio cmark)× tr time | | |"
echo "| tagloom | source | $(ms "${SECONDS_OF[forward]}") | $(mbps forward) | ${FWD_TR}× tr time, ${FWD_SED}× sed MB/s | ≤ 0.6× tr, ≥ 20× sed | $(verdict "$FWD_TR" "<=" 0.6) / $(verdict "$FWD_SED" ">=" 20) |"
echo "| tagloom, 20 user rows (TAGLOOM.INI) | source | $(ms "${SECONDS_OF[user]}") | $(mbps user) | ${USER_TR}× tr time, ${USER_SED}× sed MB/s | | |"
echo "| tagloom /REV | HTML of source | $(ms "${SECONDS_OF[reverse]}") | $(mbps reverse) | ${REV_TR}× tr time | ≤ 1× tr | $(verdict "$REV_TR" "<=" 1) |"
echo "| tagloom /CLEANUP | HTML of source | $(ms "${SECONDS_OF[cleanup]}") | $(mbps cleanup) | ${CLEAN_TR}× tr time | ≤ 1× tr | $(verdict "$CLEAN_TR" "<=" 1) |"
echo "| tagloom /AUTOFULL /LB+ | source | $(ms "${SECONDS_OF[autofull]}") | $(mbps autofull) | ${AUTO_TR}× tr time | | |"
worst_row() {  # KEY LABEL INPUT [PROGRAM]
  local r
  r=$(time_per_byte_ratio "$1")
  echo "| ${4:-tagloom}, worst case $2 | $3 | $(ms "${SECONDS_OF[$1]}") | $(mbps "$1") | ${r}× tr time | ≤ 3× tr | $(verdict "$r" "<=" 3) |"
}
for variant in $WORST_VARIANTS; do
  worst_row "worst-$variant" "$variant" "worst $variant ${WORST_MB} MB"
  worst_row "worst-$variant-rev" "$variant /REV" "its HTML"
  worst_row "worst-$variant-clean" "$variant /CLEANUP" "worst $variant ${WORST_MB} MB"
  worst_row "worst-$variant-clean-html" "$variant /CLEANUP" "its HTML"
done
for variant in $WORST_VARIANTS; do
  worst_row "tloom-worst-$variant" "$variant" "worst $variant ${WORST_MB} MB" tloom
  worst_row "tloom-worst-$variant-rev" "$variant -r" "its HTML" tloom
  worst_row "tloom-worst-$variant-clean" "$variant -c" "worst $variant ${WORST_MB} MB" tloom
  worst_row "tloom-worst-$variant-clean-html" "$variant -c" "its HTML" tloom
done
echo "| peak RSS tagloom (forward, /REV, /CLEANUP) | 1 MB | $RSS_SMALL, $RSS_REV_SMALL, $RSS_CLEAN_SMALL KB | | | < 4 MB | $(verdict "$RSS_MAX" "<" 4096) |"
echo "| peak RSS tagloom (forward, /REV, /CLEANUP) | ${SIZE_MB} MB | $RSS_BIG, $RSS_REV_BIG, $RSS_CLEAN_BIG KB | | forward differs by $RSS_SPREAD KB | same as 1 MB | $(verdict "$RSS_SPREAD" "<=" 256) |"
echo "| peak RSS tr / cmark | ${SIZE_MB} MB | $RSS_TR / $RSS_CMARK KB | | | | |"
echo "| cat, one-line file | one line | $(awk -v s="$CAT_ONE" 'BEGIN { printf "%.2f ms", s * 1000 }') | | | | |"
echo "| tagloom, one-line source | one line | $(awk -v s="$TAGLOOM_ONE" 'BEGIN { printf "%.2f ms", s * 1000 }') | | ${START}× cat | ≤ 3× cat | $(verdict "$START" "<=" 3) |"
echo
echo "Translator micro-benchmarks (per line; /0 through the code matcher, /1 the plain way):"
"$BUILD/bench/tagloom_micro_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median|^Benchmark|^-' || true

# tloom against tagloom, on inputs of the same size (bench/tloom.sh).
"$ROOT/bench/tloom.sh" --runs "$RUNS" --size "$SIZE_MB"
