#!/usr/bin/env bash
# Builds the console program if needed and converts the bundled tour:
# examples/tour.txt becomes tour.htm in the current directory.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages g++ cmake make
cmake -S "$ROOT" -B "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=OFF > /dev/null
cmake --build "$ROOT/build/release" --target tagloom -j "$JOBS" > /dev/null
"$ROOT/build/release/hosts/console/tagloom" "$ROOT/examples/tour.txt" tour.htm /AUTOFULL
