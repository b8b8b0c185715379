#!/bin/sh
# Builds every fuzz target fuzz/<name>_fuzz.cpp with clang into build-fuzz/fuzz/:
#
#   fuzz/build.sh            libFuzzer programs with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz/build.sh coverage   the same targets with source-based coverage and the corpus replay main
#                            instead of libFuzzer, into build-fuzz/coverage/ (see fuzz/coverage.sh)
#
# The conversion library and the stand-ins it calls go into one archive; the providers, the parser,
# the adapter, the catalogue library and the common runtime are compiled once each and linked into the
# targets that need them. The hash library, which the e-mail provider loads at run time, is built
# beside the programs, where the OS layer looks for it.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-fuzz}
case "$mode" in
  fuzz)
    out="$root/build-fuzz/fuzz"
    flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
    objflags="-fsanitize=fuzzer-no-link"
    main="-fsanitize=fuzzer"
    ;;
  coverage)
    out="$root/build-fuzz/coverage"
    flags="-std=c++20 -g -O1 -fprofile-instr-generate -fcoverage-mapping"
    objflags=""
    main="$root/fuzz/replay_main.cpp"
    ;;
  *) echo "usage: $0 [fuzz|coverage]" >&2; exit 2 ;;
esac
mkdir -p "$out/obj" "$out/gen"

# compile <group> <include dirs> <sources...>: objects of one group under obj/<group>/
compile() {
  group=$1 incs=$2
  shift 2
  mkdir -p "$out/obj/$group"
  for src in "$@"; do echo "$src"; done | xargs -P3 -I{} sh -c 'clang++-14 '"$flags $objflags"' \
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
compile lds_oracle "-I$root/lds/oracle -I$root/common -I$root/platform/oci -I$root/platform/oci/include" \
  "$root"/lds/oracle/*.cpp "$root"/platform/oci/*.cpp
compile lds_mss "-I$root/lds/mss -I$root/common" "$root"/lds/mss/*.cpp

# The hash library, as the e-mail provider finds it beside the program that holds the OS layer.
clang++-14 -std=c++20 -O1 -g -shared -fPIC -fvisibility=hidden -DZEMA_BUILDING_LIBRARY=1 -I"$root/include" \
  "$root/platform/hash/zema_hash.cpp" -lcrypto -o "$out/libzema_hash.so.11.3"

# The objects a target links besides the conversion archive. The providers' entry points share a
# name with the catalogue library's (GetErrorMsg): no target links a provider with the catalogue.
objects() {
  case "$1" in
    email) echo "$out"/obj/email/*.o "$out"/obj/common/*.o ;;
    age) echo "$out"/obj/age/*.o "$out"/obj/common/*.o ;;
    parser) echo "$out"/obj/parser/*.o "$out"/obj/adapter/*.o "$out"/obj/errors/*.o "$out"/obj/common/*.o ;;
    message | copier) echo "$out"/obj/errors/*.o "$out"/obj/common/*.o ;;
    lds_oracle) echo "$out"/obj/lds_oracle/*.o "$out"/obj/common/*.o -lsqlite3 ;;
    # The target is the ODBC driver: it defines every SQL function the lookup source calls.
    lds_mss) echo "$out"/obj/lds_mss/*.o "$out"/obj/common/*.o -I"$root/lds/mss" ;;
    *) ;;
  esac
}

for source in "$root"/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  echo "linking $target"
  # shellcheck disable=SC2046
  clang++-14 $flags $main -I"$root/include" -I"$root/providers/age" "$source" $(objects "$name") \
    "$out/libdataconv_fuzz.a" -licuuc -ldl -o "$out/$target"
done
