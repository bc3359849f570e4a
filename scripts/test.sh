#!/usr/bin/env bash
# Checks every C++ source against .clang-format, builds the whole project
# twice, plain and with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test in both builds; then the library and its threads test with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test

echo "== format check (.clang-format) =="
find bench examples front fuzz include pdcore pdfgen tests -name '*.cpp' -o -name '*.h' |
  sort | xargs clang-format --dry-run --Werror

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELPIX_WERROR=ON -DRAVELPIX_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== plain build =="
run_suite build
echo "== sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DRAVELPIX_SANITIZE=ON
echo "== thread sanitizer build (the library and its threads test) =="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELPIX_WERROR=ON \
  -DRAVELPIX_TESTS=ON -DRAVELPIX_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target threads_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure
