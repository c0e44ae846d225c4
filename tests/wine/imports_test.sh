#!/usr/bin/env bash
# tagloom.exe must run on a plain Windows: it may import only Windows' own
# DLLs, never the C++ runtime, libgcc or the thread library of mingw-w64.
set -euo pipefail
objdump="$1"
program="$2"
imports="$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')"
[ -n "$imports" ] || { echo "no imports read from $program"; exit 1; }
status=0
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll) echo "imports $dll (Windows' own)" ;;
    *) echo "imports $dll, which Windows does not have"; status=1 ;;
  esac
done <<< "$imports"
exit $status
