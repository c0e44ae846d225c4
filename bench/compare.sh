#!/usr/bin/env bash
# Compares two tagloom programs (say, before and after a change) on the
# worst-case variants and the source, in one run, against tr. On a shared
# machine whole-process wall time mostly measures the load, so each row
# gives the CPU time (user + system, mean of hyperfine's runs) as well.
#
#   bench/compare.sh BEFORE AFTER [--size MB] [--runs N]
#
# Inputs come from tagloom_generate (built by bench/run.sh, or give
# GENERATE=path) into $TAGLOOM_BENCH_DIR (default /tmp/tagloom-bench/compare).
# Every output of AFTER is compared byte for byte with BEFORE's.
set -euo pipefail
BEFORE="$1"
AFTER="$2"
shift 2
SIZE_MB=8
RUNS=5
while [ $# -gt 0 ]; do
  case "$1" in
    --size) SIZE_MB="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GENERATE="${GENERATE:-$ROOT/build/bench/bench/tagloom_generate}"
DIR="${TAGLOOM_BENCH_DIR:-/tmp/tagloom-bench/compare}"
mkdir -p "$DIR/ini"
"$GENERATE" ini > "$DIR/ini/TAGLOOM.INI"
[ -f "$DIR/source.txt" ] || "$GENERATE" source "${SIZE_MB}M" 1 > "$DIR/source.txt"
(cd "$DIR" && "$BEFORE" source.txt source.htm > /dev/null)
VARIANTS="mixed dense apart sparse upper user"
in_dir() { if [ "$1" = user ]; then echo "$DIR/ini"; else echo "$DIR"; fi; }
for v in $VARIANTS; do
  [ -f "$DIR/worst-$v.txt" ] || "$GENERATE" worst "${SIZE_MB}M" 2 "$v" > "$DIR/worst-$v.txt"
  (cd "$(in_dir "$v")" && "$BEFORE" "$DIR/worst-$v.txt" "$DIR/worst-$v.htm" > /dev/null)
done

# seconds NAME COMMAND: prints "wall cpu" (median wall time, mean user + system).
seconds() {
  hyperfine -N --style none --warmup 1 --runs "$RUNS" --export-csv "$DIR/$1.csv" "$2" > /dev/null 2>&1
  awk -F, 'NR == 2 { printf "%s %s", $4, $5 + $6 }' "$DIR/$1.csv"
}
read -r TR_WALL TR_CPU <<< "$(seconds tr "sh -c 'tr a-z A-Z < $DIR/source.txt > $DIR/out.tr'")"
TR_BYTES=$(stat -c %s "$DIR/source.txt")
ratio() {  # SECONDS BYTES TR_SECONDS
  awk -v s="$1" -v b="$2" -v t="$3" -v tb="$TR_BYTES" 'BEGIN { printf "%.2f", (s / b) / (t / tb) }'
}

echo "Machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg); ${SIZE_MB} MB inputs, $RUNS runs each"
echo "tr: $TR_WALL s wall, $TR_CPU s CPU"
echo
echo "| Run | Input | Before: CPU × tr | After: CPU × tr | Before: wall × tr | After: wall × tr | Same output |"
echo "|---|---|---|---|---|---|---|"
row() {  # LABEL INPUT DIR OPTION
  local label="$1" input="$2" dir="$3" option="$4" bytes bw bc aw ac same
  bytes=$(stat -c %s "$input")
  read -r bw bc <<< "$(seconds before "sh -c 'cd $dir && $BEFORE $input $DIR/out.before $option > /dev/null'")"
  read -r aw ac <<< "$(seconds after "sh -c 'cd $dir && $AFTER $input $DIR/out.after $option > /dev/null'")"
  same=no
  if cmp -s "$DIR/out.before" "$DIR/out.after"; then same=yes; fi
  echo "| $label | $(basename "$input") | $(ratio "$bc" "$bytes" "$TR_CPU") | $(ratio "$ac" "$bytes" "$TR_CPU") |" \
    "$(ratio "$bw" "$bytes" "$TR_WALL") | $(ratio "$aw" "$bytes" "$TR_WALL") | $same |"
}
row forward "$DIR/source.txt" "$DIR" ""
row /REV "$DIR/source.htm" "$DIR" /REV
row /CLEANUP "$DIR/source.htm" "$DIR" /CLEANUP
for v in $VARIANTS; do
  row "worst $v" "$DIR/worst-$v.txt" "$(in_dir "$v")" ""
  row "worst $v /REV" "$DIR/worst-$v.htm" "$(in_dir "$v")" /REV
  row "worst $v /CLEANUP" "$DIR/worst-$v.txt" "$(in_dir "$v")" /CLEANUP
  row "worst $v /CLEANUP" "$DIR/worst-$v.htm" "$(in_dir "$v")" /CLEANUP
done
