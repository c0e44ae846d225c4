#!/usr/bin/env bash
# The Windows .zip that cpack makes from the cross-built tree: one folder
# with the three programs, README.md and the examples; and the packed, stripped
# tagloom.exe still is the program (its /LIST under wine equals the build's).
#   zip_test.sh WINDOWS_BUILD_DIR WINE WINE_PREFIX
set -euo pipefail
build="$(realpath "$1")"
wine="$2"
export WINEPREFIX="$(realpath "$3")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
zips=("$work"/package/*.zip)
[ -f "${zips[0]}" ] && [ "${#zips[@]}" -eq 1 ] || { echo "cpack made no single .zip"; cat "$work/cpack.log"; exit 1; }
zip="${zips[0]}"
top="$(basename "$zip" .zip)"
echo "package: $(basename "$zip")"

listing="$(cd "$work" && cmake -E tar tf "$zip")"
status=0
for entry in tagloom.exe tagloomw.exe tloom.exe README.md examples/tour.txt examples/TAGLOOM.INI; do
  if grep -qx "$top/$entry" <<< "$listing"; then
    echo "has $top/$entry"
  else
    echo "missing $top/$entry"
    status=1
  fi
done
if grep -v -e "^$top/" <<< "$listing"; then
  echo "entries outside $top/ (above)"
  status=1
fi
[ $status -eq 0 ] || { echo "the .zip holds:"; echo "$listing"; exit 1; }

(cd "$work" && cmake -E tar xf "$zip")
# Into files, not pipes: services that wine starts may keep a pipe open.
for which in packed built; do
  program="$work/$top/tagloom.exe"
  [ "$which" = built ] && program="$build/hosts/console/tagloom.exe"
  if ! (cd "$work" && timeout 60 "$wine" "$program" /LIST > "$which.out" 2> "$which.err"); then
    echo "the $which tagloom.exe failed:"
    cat "$work/$which.err"
    exit 1
  fi
done
[ -s "$work/packed.out" ] || { echo "the packed tagloom.exe wrote nothing"; exit 1; }
cmp "$work/packed.out" "$work/built.out" || { echo "the packed and the built tagloom.exe differ in /LIST"; exit 1; }
echo "the packed tagloom.exe lists the codes as the built one does"
printf '\\b1x\\b0\r\n' > "$work/x.txt"
(cd "$work" && timeout 60 "$wine" "$work/$top/tloom.exe" --fragment x.txt > tloom.out 2>&1) || { cat "$work/tloom.out"; exit 1; }
[ "$(cat "$work/x.htm")" = "$(printf '<B>x</B>\r')" ] || { echo "the packed tloom.exe converts wrongly: $(od -c "$work/x.htm")"; exit 1; }
echo "the packed tloom.exe converts"
