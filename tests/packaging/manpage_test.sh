#!/usr/bin/env bash
# A manual page lints clean, renders without warnings at 80 columns, has the
# usual sections, and shows every further text given after its name.
#   manpage_test.sh PAGE [TEXT...]
source "$(dirname "$0")/lib.sh"
page="$1"
shift

lint="$(mandoc -Tlint "$page" 2>&1)" || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
warnings="$(MANWIDTH=80 man -l "$page" 2>&1 > "$SCRATCH/page.txt")" || fail "man -l failed"
[ -z "$warnings" ] || fail "man -l: $warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^$section" "$SCRATCH/page.txt" || fail "section $section missing"
done
for text in "$@"; do
  grep -q -- "$text" "$SCRATCH/page.txt" || fail "$text missing from the rendered page"
done
echo "manual page $(basename "$page") lints clean and renders"
