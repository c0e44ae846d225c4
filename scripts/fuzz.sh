#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and UBSan on)
# and runs each for the given number of seconds (default 20). Each starts
# from the cases of tests/cases written as its seeds (tagloom_cases
# --fuzz-corpus) and from what fuzz/corpus keeps for it. A crash, hang or
# broken property fails the script and leaves the input in build/fuzz/artifacts/.
#   scripts/fuzz.sh          a short run, as the test command does
#   scripts/fuzz.sh 3600     an hour per harness
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds="${1:-20}"

ensure_packages clang libclang-rt-14-dev cmake make g++ libgtest-dev
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAGLOOM_FUZZ=ON -DTAGLOOM_TESTS=OFF -DTAGLOOM_WERROR=ON > /dev/null
cmake --build "$ROOT/build/fuzz" -j "$JOBS" > /dev/null

# The seeds, written by the cases driver of a plain build.
cmake -S "$ROOT" -B "$ROOT/build/seeds" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=ON -DTAGLOOM_WINDOWED=OFF \
  -DTAGLOOM_WERROR=ON > /dev/null
cmake --build "$ROOT/build/seeds" -j "$JOBS" --target tagloom_cases > /dev/null
seeds="$ROOT/build/fuzz/seeds"
rm -rf "$seeds"
"$ROOT/build/seeds/tests/tagloom_cases" --fuzz-corpus "$seeds"

artifacts="$ROOT/build/fuzz/artifacts"
mkdir -p "$artifacts"
for harness in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
  name="$(basename "$harness" | sed 's/^fuzz_//')"
  corpora=()
  for corpus in "$seeds/$name" "$ROOT/fuzz/corpus/$name"; do
    if [ -d "$corpus" ]; then corpora+=("$corpus"); fi
  done
  work="$(mktemp -d)"
  echo "fuzzing $name for ${seconds}s from ${corpora[*]#"$ROOT/"}"
  if ! "$harness" "$work" "${corpora[@]}" -dict="$ROOT/fuzz/codes.dict" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" > "$work.log" 2>&1; then
    tail -40 "$work.log"
    echo "FAIL: $name" >&2
    rm -rf "$work"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$work.log" | tr '\n' ' '; echo
  rm -rf "$work" "$work.log"
done
echo "fuzzing passed"
