#!/usr/bin/env bash
# The manual page lints clean and renders without warnings at 80 columns.
source "$(dirname "$0")/lib.sh"
page="$1"

lint="$(mandoc -Tlint "$page" 2>&1)" || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
warnings="$(MANWIDTH=80 man -l "$page" 2>&1 > "$SCRATCH/page.txt")" || fail "man -l failed"
[ -z "$warnings" ] || fail "man -l: $warnings"
for section in NAME SYNOPSIS DESCRIPTION NOTATION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" "$SCRATCH/page.txt" || fail "section $section missing"
done
for code in '\\i1' '\\h06' '\\linklab1' '\\lst0' '\\ULIST1' '\\AUTONL0' 'TAGLOOM.INI'; do
  grep -q -- "$code" "$SCRATCH/page.txt" || fail "$code missing from the rendered page"
done
echo "manual page lints clean and renders"
