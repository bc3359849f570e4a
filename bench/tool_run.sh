#!/bin/sh
# The tool over a photo corpus, one thread and two, transcoding and copying JPEG
# data (-jc 1), beside img2pdf (which copies JPEG bytes without transcoding):
# wall time, CPU time (user + system), peak memory and output size, as medians
# over ROUNDS rounds (default 5). Within a round the ways of one build mode run
# one after the other, so that a machine whose speed drifts treats them alike;
# the "-j 2 / -j 1" line is the median of the rounds' own wall-time ratios.
#   [ROUNDS=N] bench/tool_run.sh [BUILD_DIR] [CORPUS_DIR] [COUNT]
# Needs the Debian packages img2pdf and time.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
corpus=${2:-$build/bench-corpus}
count=${3:-20}
rounds=${ROUNDS:-5}

[ -x "$build/ravelpix" ] || { echo "no $build/ravelpix: build the project first" >&2; exit 1; }
for tool in img2pdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install img2pdf time" >&2; exit 1; }
done
[ -d "$corpus" ] || /usr/bin/python3 "$here/make_corpus.py" "$corpus" "$count"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# one run, appended to $scratch/runs as "round name|wall cpu peakKB outputbytes"
run() {
  round=$1; name=$2; out=$3; shift 3
  rm -rf "$scratch/out"; mkdir -p "$scratch/out"
  /usr/bin/time -f "%e %U %S %M" -o "$scratch/t" "$@" >/dev/null
  # shellcheck disable=SC2086 # out may be a pattern
  size=$(du -cb $out 2>/dev/null | tail -1 | cut -f1)
  awk -v r="$round" -v n="$name" -v size="$size" \
    '{ printf "%s %s|%.2f %.2f %d %d\n", r, n, $1, $2 + $3, $4, size }' "$scratch/t" >>"$scratch/runs"
}

# medians per way, in the order the ways first ran; then the ratios of -j 2 to -j 1
report() {
  awk -F'|' '
    function median(list,   n, a, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
      split($1, key, " "); round = key[1]; name = substr($1, length(round) + 2)
      split($2, v, " ")
      if (!(name in seen)) { seen[name] = 1; order[++ways] = name }
      wall[name] = wall[name] " " v[1]; cpu[name] = cpu[name] " " v[2]
      if (v[3] > peak[name]) peak[name] = v[3]
      bytes[name] = v[4]; at[round, name] = v[1]; rounds[round] = 1
    }
    END {
      for (i = 1; i <= ways; i++) {
        n = order[i]
        printf "%-30s %.2f %.2f %d %d\n", n, median(wall[n]), median(cpu[n]), peak[n], bytes[n]
      }
      for (m = 1; m >= 0; m--) {
        one = "ravelpix -bm " m " -j 1"; two = "ravelpix -bm " m " -j 2"; list = ""
        for (r in rounds) if (at[r, one] > 0) list = list " " at[r, two] / at[r, one]
        if (list != "") printf "-bm %d: -j 2 / -j 1 wall time %.3f (median of %d rounds)\n", m, median(list), split(list, x, " ")
      }
    }' "$scratch/runs"
}

echo "way                            wall-s cpu-s peak-RSS-KB output-bytes (medians of $rounds rounds)"
for round in $(seq "$rounds"); do
  for mode in 1 0; do
    if [ $mode = 1 ]; then out="$scratch/out/all.pdf"; else out="$scratch/out/*.pdf"; fi
    for way in "-j 1" "-j 2" "-jc 1 -j 1" "-jc 1 -j 2"; do
      # shellcheck disable=SC2086
      run "$round" "ravelpix -bm $mode $way" "$out" \
        "$build/ravelpix" -sd "$corpus" -dd "$scratch/out" -bm $mode -df all.pdf -bs 0 $way
    done
  done
  run "$round" "img2pdf (one PDF)" "$scratch/out/all.pdf" \
    img2pdf --pagesize A4 -o "$scratch/out/all.pdf" "$corpus"/*.jpg
  # shellcheck disable=SC2016 # expanded by the inner shell
  run "$round" "img2pdf (one PDF per image)" "$scratch/out/*.pdf" \
    sh -c 'for f in "$1"/*.jpg; do img2pdf --pagesize A4 -o "$2/${f##*/}.pdf" "$f"; done' \
    sh "$corpus" "$scratch/out"
done
report
echo "input bytes: $(du -cb "$corpus"/*.jpg | tail -1 | cut -f1)"
