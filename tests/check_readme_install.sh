#!/usr/bin/env bash
# Runs the README's install block as it stands, in a copy of the tree, with no make to be found,
# then builds the README's sale against what it installed and runs it on the simulated reader.
#   tests/check_readme_install.sh [BUILD]
# BUILD is a build with the tests (build/default unless given), which has the simulated reader.
# The installation goes into a staging folder in place of the system's; sudo installs there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preload=$(realpath "${1:-$root/build/default}")/simulator/libdemo_reader.so
[[ -f $preload ]] || {
  echo "$preload is missing: build the tests first" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
staging=$work/staging
mkdir "$work/bin" "$work/src" "$work/till"

# The README's shell lines under "Installing", and its C program under "A sale".
sed -n '/^## Installing/,/^This needs/{s/^    //p}' "$root/README.md" | sed 's/ \{2,\}#.*//' \
  >"$work/install.sh"
sed -n '/^## A sale/,/^```$/p' "$root/README.md" | sed '1,/^```c$/d;$d' >"$work/till/sale.c"
grep -q 'cmake --install' "$work/install.sh" && grep -q 'main(void)' "$work/till/sale.c"

# Every name under which CMake looks for make, found before any other, fails as a missing one.
for make in make gmake smake; do
  printf '#!/bin/sh\necho "%s is not one of the build tools" >&2\nexit 127\n' "$make" >"$work/bin/$make"
  chmod +x "$work/bin/$make"
done
# sudo stages what it installs and refreshes the loader's links in the staging folder only.
cat >"$work/bin/sudo" <<'SUDO'
#!/bin/sh
if [ "$1" = ldconfig ]; then exec ldconfig -n "$DESTDIR/usr/local/lib"; fi
exec "$@"
SUDO
chmod +x "$work/bin/sudo"

tar -C "$root" --exclude=./build --exclude=./.git -c . | tar -C "$work/src" -x
cd "$work/src"
# The sale's line is run from the folder that holds sale.c; everything before it from the tree.
# A line stops the run when any of its commands fails, as it stops a user.
sed -n '/^cc /!s/$/ || exit 1/p' "$work/install.sh" >"$work/build.sh"
sed -n '/^cc /s/$/ || exit 1/p' "$work/install.sh" >"$work/till/compile.sh"
PATH=$work/bin:$PATH DESTDIR=$staging bash -euo pipefail "$work/build.sh"

# What a program finds in the system's folders, found here in the staging folder.
libdir=$staging/usr/local/lib
export PKG_CONFIG_PATH=$libdir/pkgconfig
cd "$work/till"
PATH=$work/bin:$PATH bash -euo pipefail compile.sh
LD_LIBRARY_PATH=$libdir LD_PRELOAD=$preload timeout 60 ./a.out
