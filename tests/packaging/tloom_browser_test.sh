#!/usr/bin/env bash
# tloom's --html5 pages in headless Chromium: rendered in standards mode
# (document.compatMode is CSS1Compat, not quirks), with the character set
# the page names and the title tloom gave it. A probe page loads each page
# in a frame and writes what the browser made of it into its own DOM.
#   tloom_browser_test.sh TLOOM
source "$(dirname "$0")/lib.sh"
program="$1"
cd "$SCRATCH"

# UTF-8, the title from the first heading; ISO-8859-1, the title given.
printf '\\h1Caf\xc3\xa9 & cr\xc3\xa8me\\h01\r\nSome \\b1bold\\b0 text.\r\n' | "$program" --html5 > utf8.htm ||
  fail "tloom failed on the UTF-8 page"
printf 'Gr\xfc\xdfe \\b1aus\\b0 Wien\r\n' > latin.txt
"$program" --html5 --charset iso-8859-1 --lang de --title "$(printf 'Gr\xfc\xdfe')" latin.txt ||
  fail "tloom failed on the ISO-8859-1 page"

cat > probe.html <<'PROBE'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title></head>
<body><pre id="found"></pre>
<iframe id="utf8" src="utf8.htm"></iframe><iframe id="latin" src="latin.htm"></iframe>
<script>
window.addEventListener("load", () => {
  const lines = [];
  for (const id of ["utf8", "latin"]) {
    const page = document.getElementById(id).contentDocument;
    lines.push([id, page.compatMode, page.characterSet, page.documentElement.lang, page.title,
                page.querySelector("b").textContent].join("|"));
  }
  document.getElementById("found").textContent = lines.join("\n");
});
</script>
</body></html>
PROBE

timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --allow-file-access-from-files \
  --user-data-dir="$SCRATCH/profile" --dump-dom "file://$SCRATCH/probe.html" > dom.html 2> chromium.log ||
  { cat chromium.log; fail "chromium could not render the probe"; }

expect() { grep -qF -- "$1" dom.html || fail "the browser did not find: $1 (found: $(grep -A2 '<pre' dom.html))"; }
expect "utf8|CSS1Compat|UTF-8|en|Café &amp; crème|bold"
expect "latin|CSS1Compat|windows-1252|de|Grüße|aus"
echo "Chromium renders tloom's HTML5 pages in standards mode with their character set and title"
