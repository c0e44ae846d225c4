# Helpers for the packaging tests: fail with a message, scratch directories.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/tagloom-pkg-XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT

# Converts the tour with the given program and checks the result.
check_tour_conversion() {
  local program="$1" tour="$2"
  (cd "$SCRATCH" && "$program" "$tour" tour.htm /AUTOFULL > console.txt) || fail "$program exited with $?"
  grep -q "lines processed." "$SCRATCH/console.txt" || fail "no count line from $program"
  grep -q "<H1>A tour of TAGLOOM</H1>" "$SCRATCH/tour.htm" || fail "tour.htm lacks the converted heading"
  grep -q "^</HTML>" "$SCRATCH/tour.htm" || fail "tour.htm lacks the document frame"
}

# Converts the tour with tloom in a pipe and checks the HTML5 page.
check_tloom() {
  local program="$1" tour="$2"
  "$program" --html5 < "$tour" > "$SCRATCH/tour5.htm" || fail "$program exited with $?"
  grep -q "^<!DOCTYPE html>" "$SCRATCH/tour5.htm" || fail "no HTML5 page from $program"
  grep -q "<H1>A tour of TAGLOOM</H1>" "$SCRATCH/tour5.htm" || fail "the page lacks the converted heading"
}
