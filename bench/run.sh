#!/bin/sh
# Builds the transcoding benchmark against the library of a build directory,
# makes the corpus once and runs it.
#   bench/run.sh [BUILD_DIR] [CORPUS_DIR] [COUNT]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
corpus=${2:-$build/bench-corpus}
count=${3:-20}

[ -f "$build/libveldan.a" ] || { echo "no $build/libveldan.a: build the project first" >&2; exit 1; }
[ -d "$corpus" ] || /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$count"

c++ -std=c++20 -O2 -I"$root/pdcore" -I"$root/pdfgen" "$here/transcode_bench.cpp" \
    "$build/libveldan.a" -ljpeg -lz $(pkg-config --libs lcms2 nettle) \
    -o "$build/transcode_bench"
"$build/transcode_bench" -r 3 "$corpus"/*.jpg
