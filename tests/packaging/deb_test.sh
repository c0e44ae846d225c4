#!/usr/bin/env bash
# Builds the .deb, checks its declared dependencies, unpacks it into a scratch
# root and runs the packaged program; as root, also lets apt resolve it.
source "$(dirname "$0")/lib.sh"
build="$1"

(cd "$SCRATCH" && cpack -G DEB --config "$build/CPackConfig.cmake" > cpack.log 2>&1) ||
  { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
deb="$(ls "$SCRATCH"/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libstdc++6; do
  grep -q "$library" <<< "$depends" || fail "$library is not declared"
done
# The listing is read whole first: grep -q stopping early would break the pipe.
contents="$(dpkg-deb -c "$deb")"
if grep -q "usr/bin/tagloomw" <<< "$contents"; then
  grep -q "libfltk1.3" <<< "$depends" || fail "the windowed program's toolkit is not declared"
  grep -q "usr/share/applications/tagloomw.desktop" <<< "$contents" || fail "no desktop entry"
  grep -q "usr/share/man/man1/tagloomw.1" <<< "$contents" || fail "no manual page for tagloomw"
fi

dpkg -x "$deb" "$SCRATCH/root"
[ -f "$SCRATCH/root/usr/share/man/man1/tagloom.1" ] || fail "no manual page in the package"
check_tour_conversion "$SCRATCH/root/usr/bin/tagloom" "$SCRATCH/root/usr/share/doc/tagloom/tour.txt"
if [ -f "$SCRATCH/root/usr/share/applications/tagloomw.desktop" ]; then
  desktop-file-validate "$SCRATCH/root/usr/share/applications/tagloomw.desktop" || fail "invalid desktop entry"
fi

if [ "$(id -u)" -eq 0 ]; then
  apt-get install --simulate -qq "$deb" > "$SCRATCH/apt.log" 2>&1 || { cat "$SCRATCH/apt.log"; fail "apt cannot install $deb"; }
fi
echo "package $(basename "$deb") unpacks and runs"
