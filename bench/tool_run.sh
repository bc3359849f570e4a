#!/bin/sh
# The tool over a photo corpus, beside img2pdf (which copies JPEG bytes without
# transcoding, so it is expected to be faster) and the transcoding floor of
# pdf_run.sh: wall time, peak memory and output size, best of three.
#   bench/tool_run.sh [BUILD_DIR] [CORPUS_DIR] [COUNT]
# Needs the Debian packages img2pdf and time.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
corpus=${2:-$build/bench-corpus}
count=${3:-20}

[ -x "$build/ravelpix" ] || { echo "no $build/ravelpix: build the project first" >&2; exit 1; }
for tool in img2pdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install img2pdf time" >&2; exit 1; }
done
[ -d "$corpus" ] || /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$count"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# best of three: "seconds peakKB outputbytes"
measure() {
  name=$1; out=$2; shift 2
  best=""
  for run in 1 2 3; do
    rm -rf "$scratch/out"; mkdir -p "$scratch/out"
    /usr/bin/time -f "%e %M" -o "$scratch/t" "$@" >/dev/null
    size=$(du -cb $out 2>/dev/null | tail -1 | cut -f1)
    line="$(cat "$scratch/t") $size"
    if [ -z "$best" ] || [ "$(echo "$(echo "$line" | cut -d' ' -f1) < $(echo "$best" | cut -d' ' -f1)" | bc)" = 1 ]; then
      best=$line
    fi
  done
  printf '%-22s %s\n' "$name" "$best"
}

echo "way                    seconds peak-RSS-KB output-bytes"
measure "ravelpix -bm 1" "$scratch/out/all.pdf" \
  "$build/ravelpix" -sd "$corpus" -dd "$scratch/out" -bm 1 -df all.pdf -bs 0
measure "ravelpix -bm 0" "$scratch/out/*.pdf" \
  "$build/ravelpix" -sd "$corpus" -dd "$scratch/out" -bm 0 -bs 0
measure "img2pdf (one PDF)" "$scratch/out/all.pdf" \
  img2pdf --pagesize A4 -o "$scratch/out/all.pdf" "$corpus"/*.jpg
echo "input bytes: $(du -cb "$corpus"/*.jpg | tail -1 | cut -f1)"
