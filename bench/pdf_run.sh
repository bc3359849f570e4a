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

# An existing build gets the benchmark added; a new one is an optimised build without tests.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DRAVELPIX_BENCH=ON >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELPIX_TESTS=OFF \
        -DRAVELPIX_BENCH=ON >/dev/null
fi
cmake --build "$build" --target pdf_bench >/dev/null
[ -d "$corpus" ] || /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$count"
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
