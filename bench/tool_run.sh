#!/bin/sh
# The tool over a photo corpus, one thread and two, transcoding and copying JPEG
# data (-jc 1), beside img2pdf (which copies JPEG bytes without transcoding):
# wall time, CPU time (user + system), peak memory and output size, best of three.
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

# best of three by wall time: "wall-seconds cpu-seconds peakKB outputbytes"
measure() {
  name=$1; out=$2; shift 2
  best=""
  for run in 1 2 3; do
    rm -rf "$scratch/out"; mkdir -p "$scratch/out"
    /usr/bin/time -f "%e %U %S %M" -o "$scratch/t" "$@" >/dev/null
    size=$(du -cb $out 2>/dev/null | tail -1 | cut -f1)
    line=$(awk -v size="$size" '{ printf "%.2f %.2f %d %d", $1, $2 + $3, $4, size }' "$scratch/t")
    if [ -z "$best" ] || [ "$(echo "$(echo "$line" | cut -d' ' -f1) < $(echo "$best" | cut -d' ' -f1)" | bc)" = 1 ]; then
      best=$line
    fi
  done
  printf '%-30s %s\n' "$name" "$best"
}

echo "way                            wall-s cpu-s peak-RSS-KB output-bytes"
for mode in 1 0; do
  if [ $mode = 1 ]; then out="$scratch/out/all.pdf"; else out="$scratch/out/*.pdf"; fi
  for way in "-j 1" "-j 2" "-jc 1 -j 1" "-jc 1 -j 2"; do
    # shellcheck disable=SC2086
    measure "ravelpix -bm $mode $way" "$out" \
      "$build/ravelpix" -sd "$corpus" -dd "$scratch/out" -bm $mode -df all.pdf -bs 0 $way
  done
done
measure "img2pdf (one PDF)" "$scratch/out/all.pdf" \
  img2pdf --pagesize A4 -o "$scratch/out/all.pdf" "$corpus"/*.jpg
measure "img2pdf (one PDF per image)" "$scratch/out/*.pdf" \
  sh -c 'for f in "$1"/*.jpg; do img2pdf --pagesize A4 -o "$2/${f##*/}.pdf" "$f"; done' \
  sh "$corpus" "$scratch/out"
echo "input bytes: $(du -cb "$corpus"/*.jpg | tail -1 | cut -f1)"
