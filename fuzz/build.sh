#!/bin/sh
# Compiles the conversion library and the stand-ins it calls with clang, coverage and the sanitizers
# into one archive under build-fuzz/, then links each fuzz target against it.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz/fuzz"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
mkdir -p "$out/obj"
for src in "$root"/dataconv/*.cpp "$root"/platform/os/*.cpp "$root"/platform/env/*.cpp "$root"/platform/icu/*.cpp; do
  echo "$src"
done | xargs -P3 -I{} sh -c 'clang++-14 '"$flags"' -fsanitize=fuzzer-no-link -fvisibility=hidden \
  -I"'"$root"'/include" -I"'"$root"'/dataconv" -c {} -o "'"$out"'/obj/$(basename {} .cpp).o"'
rm -f "$out/libdataconv_fuzz.a" && ar rcs "$out/libdataconv_fuzz.a" "$out"/obj/*.o
for target in datetime unicode numeric; do
  clang++-14 $flags -fsanitize=fuzzer -I"$root/include" "$root/fuzz/${target}_fuzz.cpp" \
    "$out/libdataconv_fuzz.a" -licuuc -ldl -o "$out/${target}_fuzz"
done
