#!/usr/bin/env bash
# cmake --install into a scratch prefix, then run the installed program on the installed tour.
source "$(dirname "$0")/lib.sh"
build="$1"

cmake --install "$build" --prefix "$SCRATCH/prefix" > /dev/null
for file in bin/tagloom share/man/man1/tagloom.1 share/doc/tagloom/tour.txt share/doc/tagloom/TAGLOOM.INI; do
  [ -f "$SCRATCH/prefix/$file" ] || fail "$file was not installed"
done
check_tour_conversion "$SCRATCH/prefix/bin/tagloom" "$SCRATCH/prefix/share/doc/tagloom/tour.txt"
echo "installed program converts the tour"
