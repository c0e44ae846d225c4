#!/usr/bin/env bash
# Converts the tour with /AUTOFULL and lets headless Chromium render it: the
# parsed DOM must hold the title, headings, lists, link, bold and italic text.
# Leaves a screenshot of the rendered page at $3 (README's picture comes from it).
source "$(dirname "$0")/lib.sh"
program="$1" tour="$2" screenshot="$3"

check_tour_conversion "$program" "$tour"
chrome() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$SCRATCH/profile" "$@" 2> "$SCRATCH/chromium.log"
}
chrome --dump-dom "file://$SCRATCH/tour.htm" > "$SCRATCH/dom.html" ||
  { cat "$SCRATCH/chromium.log"; fail "chromium could not render the page"; }

expect() { grep -qF -- "$1" "$SCRATCH/dom.html" || fail "rendered DOM lacks: $1"; }
expect "<title>"
expect "Replace this text with your document's DESCRIPTIVE TITLE"
expect "<h1>A tour of TAGLOOM</h1>"
expect "<h2>Text styles</h2>"
expect "<h6>Links, labels and images</h6>"
expect "<ul>"
expect "<li> an item of an unordered list"
expect "<ol>"
expect "<li> Numbered automatically"
expect '<a href="other.htm">another document</a>'
expect "<b>bold</b>"
expect "<i>in italics</i>"
expect '<img src="logo.gif" alt="The TAGLOOM logo">'
[ "$(grep -o "<li>" "$SCRATCH/dom.html" | wc -l)" -ge 8 ] || fail "fewer list items than the tour has"

chrome --screenshot="$screenshot" --window-size=900,1000 --hide-scrollbars "file://$SCRATCH/tour.htm" > /dev/null ||
  fail "no screenshot"
[ -s "$screenshot" ] || fail "empty screenshot"
echo "Chromium renders the converted tour; screenshot at $screenshot"
