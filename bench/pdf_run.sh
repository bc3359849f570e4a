#!/bin/sh
# Converting a photo corpus: the library writing one PDF (one page per image)
# against the floor of lossless transcoding (a bare libjpeg loop into memory)
# and a plain file copy. Each way runs in its own process, three times; the
# best time counts, and the peak memory is that process's own.
#   bench/pdf_run.sh [BUILD_DIR] [CORPUS_DIR] [COUNT]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
corpus=${2:-$build/bench-corpus}
count=${3:-20}

[ -f "$build/libveldan.a" ] || { echo "no $build/libveldan.a: build the project first" >&2; exit 1; }
[ -d "$corpus" ] || /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$count"

c++ -std=c++20 -O2 -I"$root/pdcore" -I"$root/pdfgen" "$here/pdf_bench.cpp" \
    "$build/libveldan.a" -ljpeg -lz $(pkg-config --libs lcms2 nettle) -o "$build/pdf_bench"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "mode  files  megapixels  seconds  MP/s  peak-RSS-KB"
for mode in copy floor pdf; do
  best=""
  for run in 1 2 3; do
    line=$("$build/pdf_bench" "$mode" "$scratch" "$corpus"/*.jpg)
    secs=$(echo "$line" | cut -d' ' -f4)
    if [ -z "$best" ] || [ "$(echo "$secs < $(echo "$best" | cut -d' ' -f4)" | bc)" = 1 ]; then
      best=$line
    fi
  done
  echo "$best"
  eval "$mode=\"\$best\""
done
ratio=$(echo "scale=3; $(echo "$pdf" | cut -d' ' -f4) / $(echo "$floor" | cut -d' ' -f4)" | bc)
mem=$(( $(echo "$pdf" | cut -d' ' -f6) - $(echo "$floor" | cut -d' ' -f6) ))
echo "library time / transcoding floor: $ratio (target at most 1.15)"
echo "library peak memory - floor peak memory: $mem KB (target at most 16384)"
