#!/usr/bin/env bash
# Installs a build, and builds a C program outside the tree against it in both ways.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work/prefix" >/dev/null
cd "$work"

cat >main.c <<'SOURCE'
#include <NorvikSDK.h>
int main(void) { return SDK_Version()[0] != '1'; }
SOURCE

PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name NorvikSDK.pc)")
export PKG_CONFIG_PATH
read -ra flags < <(pkg-config --cflags --libs NorvikSDK)
cc -std=c99 main.c "${flags[@]}" -o with_pkg_config
LD_LIBRARY_PATH=$(pkg-config --variable=libdir NorvikSDK) ./with_pkg_config
readelf -d with_pkg_config | grep -F 'libNorvikSDK.so.1'

cat >picc.c <<'SOURCE'
#include <PICC.h>
int main(void) { return PICC_Status_String(0)[0] != 'S'; }
SOURCE
# The stand-in platform layer exports the platform's generic names; no library in the folder that
# programs are linked and loaded from may.
libdir=$(pkg-config --variable=libdir wend_picc)
for library in "$libdir"/lib*.so*; do
  if nm -D --defined-only "$library" | grep -wE 'CEvent_New|CFG_New|LogError'; then
    echo "$library exports the platform's names" >&2
    exit 1
  fi
done
read -ra flags < <(pkg-config --cflags --libs wend_picc)
cc -std=c99 -pedantic-errors picc.c "${flags[@]}" -o picc \
  -Wl,-rpath,"$(pkg-config --variable=libdir wend_picc)"
./picc

cat >CMakeLists.txt <<'SOURCE'
cmake_minimum_required(VERSION 3.16)
project(till C)
find_package(NorvikSDK 1.0 REQUIRED)
add_executable(with_cmake main.c)
target_link_libraries(with_cmake NorvikSDK::NorvikSDK)
SOURCE
cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build build
build/with_cmake
