#!/usr/bin/env bash
# Runs the README's steps for trying both libraries without hardware, as they stand: the sale on the
# simulated reader, and libwend_picc against the stand-in daemon, natively and under the emulator.
# tests/check_readme_device.sh runs the steps of a device build.
#   tests/check_readme_without_hardware.sh
# The sale is built as under "Installing", against an installation of build/default into a staging
# folder in place of the system's. Lines that the README runs in the tree run in this tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme=$root/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/till"

# The README's indented lines from the line that matches the first pattern to the next line that
# matches the second, without their comments.
block() {
  sed -n "/$1/,/$2/{s/^    //p}" "$readme" | sed 's/ \{2,\}#.*//'
}
# Runs lines in a folder as a user would: a line stops the run when any of its commands fails.
run() {
  (cd "$1" && NORVIK=$root timeout 900 bash -euo pipefail -c "$2")
}
expect() {
  grep -qxF -- "$1" <<<"$2" || {
    printf 'expected the line "%s" in:\n%s\n' "$1" "$2" >&2
    exit 1
  }
}

# The sale, built against the installation, then run on the simulated reader.
sed -n '/^## A sale/,/^```$/p' "$readme" | sed '1,/^```c$/d;$d' >"$work/till/sale.c"
compile=$(block '^## Installing' '^This needs' | grep '^cc ')
simulated=$(block '^### Without a reader' '^## ')
printed=$(sed -n '/^### Without a reader/,/^## /p' "$readme" | grep -o '`;[^`]*`' | tr -d '`')
grep -q LD_PRELOAD <<<"$simulated" && [[ -n $printed ]]
cmake --install "$root/build/default" --prefix "$work/staging" >/dev/null
export PKG_CONFIG_PATH=$work/staging/lib/pkgconfig LD_LIBRARY_PATH=$work/staging/lib
run "$work/till" "$compile"
expect "$printed" "$(run "$work/till" "$simulated")"

# The stand-in daemon, natively and under the emulator, as the tree runs them.
cycles=$(run "$root" "$(block '^## libwend_picc without a device' '^A program of your own')")
for line in EVENT_PICC_POLL_COMPLETE 'card DE AD BE EF' 'answer 6F 00 90 00'; do
  expect "$line" "$cycles"
done
[[ $(grep -cx Success <<<"$cycles") == 2 ]]

echo "The README's steps without hardware ran as written."
