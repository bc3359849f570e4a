#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs them.
#   scripts/fuzz.sh [TARGET] [SECONDS]
# TARGET: jpeg, jpx, icc, exif, optlist, textconv, resource, document, or all
# (the default); SECONDS per target, 30 by default. Each target starts from the
# generated seeds, its committed findings and what earlier runs kept in
# build-fuzz/corpus/TARGET. A crash, leak, timeout or memory blow-up is written
# to build-fuzz/findings/TARGET/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fuzz

all=(jpeg jpx icc exif optlist textconv resource document)
target=${1:-all}
seconds=${2:-30}
if [ "$target" = all ]; then targets=("${all[@]}"); else targets=("$target"); fi
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "unknown target: $t (one of: ${all[*]} all)" >&2; exit 2; }
done

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVELPIX_FUZZ=ON -DRAVELPIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers
rm -rf "$build/seeds"
"$build/fz_make_seeds" samples "$build/seeds"

# Inputs of the JPEG reader mixed with JPEG 2000 boxes: both dictionaries.
cat fuzz/dict/jpeg.dict fuzz/dict/jpx.dict > "$build/document.dict"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings"
  dict=fuzz/dict/$t.dict
  [ "$t" = document ] && dict=$build/document.dict
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
        -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  dirs=("$corpus" "$build/seeds/$t")
  [ -d "tests/fuzz/findings/$t" ] && dirs+=("tests/fuzz/findings/$t")
  echo "== fuzz $t: $seconds s =="
  log=$build/fuzz-$t.log
  if "$build/fuzz_$t" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
    grep -E 'ERROR|SUMMARY|==[0-9]+==|expectation failed|Test unit written' "$log" | head -20 || true
  fi
  start=$(grep -m1 -E '^#[0-9]+[[:space:]]+INITED' "$log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  end=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse)' "$log" | tail -1 |
        grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  echo "fuzz $t: $status, $runs executions, start ${start:-?}, end ${end:-?}"
done

echo "fuzz: $(( ${#targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
