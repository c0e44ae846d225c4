#!/usr/bin/env bash
# Builds the .deb, checks that it holds what the configuration builds and
# declares what that needs, unpacks it into a scratch root and runs the
# packaged program; as root, also lets apt resolve it.
#   deb_test.sh BUILD WINDOWED STATIC
# WINDOWED: yes when tagloomw is built; STATIC: yes when tagloom is linked statically.
source "$(dirname "$0")/lib.sh"
build="$1" windowed="$2" static="$3"

(cd "$SCRATCH" && cpack -G DEB --config "$build/CPackConfig.cmake" > cpack.log 2>&1) ||
  { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
deb="$(ls "$SCRATCH"/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The listing is read whole first: grep -q stopping early would break the pipe.
contents="$(dpkg-deb -c "$deb")"
grep -q "usr/bin/tagloom$" <<< "$contents" || fail "no tagloom in the package"
if [ "$windowed" = yes ]; then
  grep -q "usr/bin/tagloomw$" <<< "$contents" || fail "no tagloomw in the package"
  grep -q "usr/share/applications/tagloomw.desktop" <<< "$contents" || fail "no desktop entry"
  grep -q "usr/share/man/man1/tagloomw.1" <<< "$contents" || fail "no manual page for tagloomw"
  for library in libc6 libstdc++6 libfltk1.3; do
    grep -q "$library" <<< "$depends" || fail "$library is not declared"
  done
else
  grep -q "usr/bin/tagloomw" <<< "$contents" && fail "tagloomw is packaged but not built"
  grep -q "tagloomw.desktop" <<< "$contents" && fail "a desktop entry for a tagloomw that is not built"
  if [ "$static" = yes ]; then
    [ -z "$depends" ] || fail "a static tagloom alone needs no library, yet the package declares: $depends"
  else
    for library in libc6 libstdc++6; do
      grep -q "$library" <<< "$depends" || fail "$library is not declared"
    done
  fi
fi

dpkg -x "$deb" "$SCRATCH/root"
[ -f "$SCRATCH/root/usr/share/man/man1/tagloom.1" ] || fail "no manual page in the package"
check_tour_conversion "$SCRATCH/root/usr/bin/tagloom" "$SCRATCH/root/usr/share/doc/tagloom/tour.txt"
for file in usr/share/bash-completion/completions/tagloom usr/share/zsh/vendor-completions/_tagloom; do
  [ -f "$SCRATCH/root/$file" ] || fail "$file is not in the package"
done
if grep -q "usr/bin/tloom" <<< "$contents"; then
  for file in usr/share/man/man1/tloom.1 usr/share/bash-completion/completions/tloom usr/share/zsh/vendor-completions/_tloom; do
    [ -f "$SCRATCH/root/$file" ] || fail "$file is not in the package"
  done
  check_tloom "$SCRATCH/root/usr/bin/tloom" "$SCRATCH/root/usr/share/doc/tagloom/tour.txt"
fi
if [ -f "$SCRATCH/root/usr/share/applications/tagloomw.desktop" ]; then
  desktop-file-validate "$SCRATCH/root/usr/share/applications/tagloomw.desktop" || fail "invalid desktop entry"
fi

if [ "$(id -u)" -eq 0 ]; then
  apt-get install --simulate -qq "$deb" > "$SCRATCH/apt.log" 2>&1 || { cat "$SCRATCH/apt.log"; fail "apt cannot install $deb"; }
fi
echo "package $(basename "$deb") unpacks and runs"
