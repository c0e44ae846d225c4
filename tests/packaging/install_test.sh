#!/usr/bin/env bash
# cmake --install into a scratch prefix, then run the installed program on the installed tour.
source "$(dirname "$0")/lib.sh"
build="$1"

cmake --install "$build" --prefix "$SCRATCH/prefix" > /dev/null
for file in bin/tagloom share/man/man1/tagloom.1 share/doc/tagloom/tour.txt share/doc/tagloom/TAGLOOM.INI; do
  [ -f "$SCRATCH/prefix/$file" ] || fail "$file was not installed"
done
check_tour_conversion "$SCRATCH/prefix/bin/tagloom" "$SCRATCH/prefix/share/doc/tagloom/tour.txt"
for file in share/bash-completion/completions/tagloom share/zsh/vendor-completions/_tagloom; do
  [ -f "$SCRATCH/prefix/$file" ] || fail "$file was not installed"
done
if [ "${2:-}" = with-tloom ]; then
  for file in bin/tloom share/man/man1/tloom.1 share/bash-completion/completions/tloom share/zsh/vendor-completions/_tloom; do
    [ -f "$SCRATCH/prefix/$file" ] || fail "$file was not installed"
  done
  check_tloom "$SCRATCH/prefix/bin/tloom" "$SCRATCH/prefix/share/doc/tagloom/tour.txt"
fi
echo "installed programs convert the tour"
