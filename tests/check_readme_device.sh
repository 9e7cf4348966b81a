#!/usr/bin/env bash
# Runs the README's steps for a device build of libwend_picc as they stand, as a new user would, in
# a fresh clone of the tree: the build with a platform library of the device, its installation, a
# program for the device built against it and run under the emulator, and then the emulator's own
# build, which must keep the stand-in.
#   tests/check_readme_device.sh
# The device's platform library is played by the stand-in's source, built for ARM under a name of
# its own. The program meets the stand-in daemon on the daemon's own queue, in an IPC namespace of
# its own, so that it meets no other run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme=$root/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/device" "$work/app"
git clone --quiet "$root" "$work/tree"
tree=$work/tree

# The README's indented lines from the line that matches the first pattern to the next line that
# matches the second, without their comments.
block() {
  sed -n "/$1/,/$2/{s/^    //p}" "$readme" | sed 's/ \{2,\}#.*//'
}
run() {
  (cd "$1" && NORVIK=$tree timeout 900 bash -euo pipefail -c "$2")
}

# A platform library as a device has one: found by its path, with a name of its own.
platform=$work/device/libdevice_platform.so
arm-linux-gnueabihf-g++ -std=c++20 -O2 -shared -fPIC -pthread -I"$root/inc" \
  "$root/services/picc/platform/platform.cpp" -Wl,-soname,libdevice_platform.so \
  -o "$platform" -lrt

# The device build, with that library in place of the README's example paths.
build=$(block '^A device build needs' '^Those libraries')
grep -q '"/path/to/[^"]*"' <<<"$build"
run "$tree" "${build//\"\/path\/to\/libevents.so;\/path\/to\/libconfig.so\"/\"$platform\"}"

# Installed, and a program for the device built against it as the README says.
cp "$root/tests/picc/cycle.c" "$work/app/app.c"
run "$work/app" "$(block '^To install the device build' '^For the platform libraries')"
readelf -h "$work/app/a.out" | grep -q 'Machine: *ARM'

# The program runs under the emulator on the device's libraries, against the stand-in daemon.
installed=$tree/build/armhf-device-root/lib
unshare --ipc python3 "$root/tests/picc/run_cycle.py" --queue /piccdCmdQ \
  "$root/simulator/piccd.py" qemu-arm -L /usr/arm-linux-gnueabihf \
  -E "LD_LIBRARY_PATH=$installed:$work/device" "$work/app/a.out" >/dev/null

# The README's later emulator steps build the preset's folder with the stand-in.
run "$tree" "$(block '^## libwend_picc without a device' '^A program of your own')" >/dev/null
needed=$(readelf -d "$tree/build/armhf/services/picc/libwend_picc.so")
grep -q 'libwend_platform' <<<"$needed" && ! grep -q 'libdevice_platform' <<<"$needed"
echo "The README's steps for a device build ran as written."
