#!/usr/bin/env bash
# A Windows program of ours must run on a plain Windows: it may import only
# Windows' own DLLs, never the C++ runtime, libgcc or the thread library of
# mingw-w64. And it must be of its kind:
#   imports_test.sh OBJDUMP PROGRAM console   tagloom.exe: a console program, kernel32 and msvcrt
#   imports_test.sh OBJDUMP PROGRAM gui       tagloomw.exe: a GUI program (no console), also user32 and gdi32
set -euo pipefail
objdump="$1"
program="$2"
kind="$3"
case "$kind" in
  console) allowed="kernel32.dll msvcrt.dll"; subsystem="Windows CUI" ;;
  gui) allowed="kernel32.dll msvcrt.dll user32.dll gdi32.dll"; subsystem="Windows GUI" ;;
  *) echo "unknown kind $kind"; exit 2 ;;
esac
headers="$("$objdump" -p "$program")"
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers")"
[ -n "$imports" ] || { echo "no imports read from $program"; exit 1; }
status=0
while read -r dll; do
  if [[ " $allowed " == *" ${dll,,} "* ]]; then
    echo "imports $dll (Windows' own)"
  else
    echo "imports $dll, which a $kind program of ours must not"
    status=1
  fi
done <<< "$imports"
if grep -q "^Subsystem.*($subsystem)" <<< "$headers"; then
  echo "subsystem: $subsystem"
else
  echo "not a $subsystem program: $(grep '^Subsystem' <<< "$headers")"
  status=1
fi
exit $status
