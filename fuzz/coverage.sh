#!/bin/sh
# What the fuzz targets reach: replays each target's inputs through the coverage build of
# fuzz/build.sh (run `fuzz/build.sh coverage` first) and prints llvm-cov's per-function report.
#
#   fuzz/coverage.sh [corpus-root] [function-regex]
#
# corpus-root holds <name>_fuzz/ folders (default fuzz/corpus, the seeds in the repo; a folder of
# fuzzing results reaches further). Only functions whose names match the regex are listed (default
# all); a function with 0 of its regions covered is never reached.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/fuzz/corpus}
filter=${2:-.}
out="$root/build-fuzz/coverage"
rm -rf "$out/profiles" && mkdir -p "$out/profiles"
objects=""
for program in "$out"/*_fuzz; do
  name=$(basename "$program")
  [ -d "$corpus/$name" ] || { echo "no corpus for $name" >&2; continue; }
  LLVM_PROFILE_FILE="$out/profiles/$name.profraw" "$program" "$corpus/$name" >/dev/null
  if [ -z "$objects" ]; then objects="$program"; else objects="$objects -object=$program"; fi
done
llvm-profdata-14 merge -sparse "$out"/profiles/*.profraw -o "$out/profiles/all.profdata"
# shellcheck disable=SC2086
llvm-cov-14 report --show-functions -instr-profile="$out/profiles/all.profdata" $objects \
  "$root"/dataconv "$root"/common "$root"/errors "$root"/providers "$root"/adapter "$root"/platform/parser \
  "$root"/lds "$root"/platform/oci \
  | grep -E "^(Filename|-|[^ ].*\.cpp)|$filter"
