#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# once in a release build, which also cross-builds tagloom.exe and tests it
# under wine, once under AddressSanitizer and UBSan, the unit tests under
# ThreadSanitizer, then a short run of every fuzzing harness.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages g++ cmake make libgtest-dev libgmock-dev
# tloom reads its command line with CLI11 (header-only, also for the Windows build).
ensure_packages libcli11-dev
# The windowed program and its tests on a private X desktop.
ensure_packages libfltk1.3-dev fonts-dejavu-core xvfb xdotool openbox x11-utils
# The manual pages, the package, the browser that renders a converted page,
# and the shells whose completion is tested.
ensure_packages mandoc man-db dpkg-dev desktop-file-utils chromium zsh
# The Windows program, cross-built and run under wine; wine's recommended
# packages bring its fonts and the X libraries its display driver loads.
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
ensure_packages --with-recommends wine wine64

run_suite() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" "$@" > /dev/null
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

run_suite "$ROOT/build/test" -DCMAKE_BUILD_TYPE=Release -DTAGLOOM_TESTS=ON -DTAGLOOM_WERROR=ON \
  -DTAGLOOM_WINDOWED=ON -DTAGLOOM_TLOOM=ON -DTAGLOOM_WINE_TESTS=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$ROOT/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DTAGLOOM_TESTS=ON -DTAGLOOM_WERROR=ON \
  -DTAGLOOM_SANITIZE=ON -DTAGLOOM_WINDOWED=ON -DTAGLOOM_TLOOM=ON
# The reader's preparing thread and tloom's jobs, with ThreadSanitizer:
# the unit tests, which run both.
cmake -S "$ROOT" -B "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGLOOM_TESTS=ON -DTAGLOOM_WERROR=ON \
  -DTAGLOOM_TSAN=ON -DTAGLOOM_TLOOM=ON > /dev/null
cmake --build "$ROOT/build/tsan" -j "$JOBS" --target tagloom_unit_tests tloom_unit_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$ROOT/build/tsan" -L unit --output-on-failure -j "$JOBS"
"$ROOT/scripts/fuzz.sh" 10
echo "All tests passed."
