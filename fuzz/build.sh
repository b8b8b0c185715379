#!/bin/sh
# Compiles the conversion library and the stand-ins it calls with clang, coverage and the sanitizers
# into one archive under build-fuzz/, then links each fuzz target against it. The targets of the
# providers, the parser and the adapter link their own sources and the common runtime directly too;
# the hash library, which the e-mail provider loads at run time, is built beside them.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz/fuzz"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
mkdir -p "$out/obj" "$out/gen"

# compile <group> <include dirs> <sources...>: objects of one group under obj/<group>/
compile() {
  group=$1 incs=$2
  shift 2
  mkdir -p "$out/obj/$group"
  for src in "$@"; do echo "$src"; done | xargs -P3 -I{} sh -c 'clang++-14 '"$flags"' -fsanitize=fuzzer-no-link \
    -fvisibility=hidden -DZEMA_BUILDING_LIBRARY=1 -I"'"$root"'/include" '"$incs"' -c {} \
    -o "'"$out"'/obj/'"$group"'/$(basename {} .cpp).o"'
}

python3 "$root/errors/gen_catalogue.py" "$root/errors/catalogue.txt" "$root/include/zema/tokens.h" \
  "$out/gen/catalogue_table.cpp"

compile base "-I$root/dataconv" "$root"/dataconv/*.cpp "$root"/platform/os/*.cpp "$root"/platform/env/*.cpp \
  "$root"/platform/icu/*.cpp
rm -f "$out/libdataconv_fuzz.a" && ar rcs "$out/libdataconv_fuzz.a" "$out"/obj/base/*.o
compile common "-I$root/common" "$root"/common/*.cpp
compile errors "-I$root/errors -I$root/common" "$root"/errors/*.cpp "$out/gen/catalogue_table.cpp"
compile email "-I$root/providers/email -I$root/common" "$root"/providers/email/*.cpp
compile age "-I$root/providers/age -I$root/common" "$root"/providers/age/*.cpp
compile parser "" "$root"/platform/parser/*.cpp
compile adapter "-I$root/adapter -I$root/common" "$root"/adapter/*.cpp

# The hash library, as the e-mail provider finds it beside the program that holds the OS layer.
clang++-14 -std=c++20 -O1 -g -shared -fPIC -fvisibility=hidden -DZEMA_BUILDING_LIBRARY=1 -I"$root/include" \
  "$root/platform/hash/zema_hash.cpp" -lcrypto -o "$out/libzema_hash.so.11.3"

for target in datetime unicode numeric; do
  clang++-14 $flags -fsanitize=fuzzer -I"$root/include" "$root/fuzz/${target}_fuzz.cpp" \
    "$out/libdataconv_fuzz.a" -licuuc -ldl -o "$out/${target}_fuzz"
done
# The providers' entry points share a name with the catalogue library's (GetErrorMsg): only the parser's
# target, whose adapter formats from the catalogue, links it.
link() {
  target=$1
  shift
  clang++-14 $flags -fsanitize=fuzzer -I"$root/include" -I"$root/providers/age" "$root/fuzz/${target}_fuzz.cpp" \
    "$@" "$out"/obj/common/*.o "$out/libdataconv_fuzz.a" -licuuc -ldl -o "$out/${target}_fuzz"
}
link email "$out"/obj/email/*.o
link age "$out"/obj/age/*.o
link parser "$out"/obj/parser/*.o "$out"/obj/adapter/*.o "$out"/obj/errors/*.o
