#!/usr/bin/env bash
# tloom's manual page lints clean, renders without warnings at 80 columns,
# has its sections, and describes every option that tloom --help lists.
#   tloom_manpage_test.sh PAGE TLOOM
source "$(dirname "$0")/lib.sh"
page="$1" program="$2"

lint="$(mandoc -Tlint "$page" 2>&1)" || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
warnings="$(MANWIDTH=80 man -l "$page" 2>&1 > "$SCRATCH/page.txt")" || fail "man -l failed"
[ -z "$warnings" ] || fail "man -l: $warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS TARGETS CHECK "EXIT STATUS" ENVIRONMENT FILES NOTES EXAMPLES; do
  grep -q "^$section" "$SCRATCH/page.txt" || fail "section $section missing"
done
help="$("$program" --help)"
options="$(grep -oE -- '--[a-z0-9-]+' <<< "$help" | sort -u)"
[ -n "$options" ] || fail "no options read from tloom --help"
while read -r option; do
  grep -qF -- "$option" "$SCRATCH/page.txt" || fail "the page does not describe $option"
done <<< "$options"
echo "tloom's manual page lints clean and describes all $(wc -l <<< "$options") options"
