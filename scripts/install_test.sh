#!/usr/bin/env bash
# Installs a configured build into a staging folder (DESTDIR), checks what was
# installed and what the shared library exports, then builds the example client
# against the staged installation through pkg-config and through find_package
# and converts a sample image with each build.
# Usage: bash scripts/install_test.sh [build folder (build)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || { echo "configure the build first: $build" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target ravelpix veldan veldan_shared >/dev/null

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cache CMAKE_INSTALL_PREFIX)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
case $libdir in /*) ;; *) libdir=$prefix/$libdir ;; esac

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/root" cmake --install "$build" >/dev/null
root=$stage/root$prefix
lib=$stage/root$libdir

fail() { echo "install check: $*" >&2; exit 1; }
# Output is searched once complete: with pipefail, "cmd | grep -q" fails when grep
# quits at its match while cmd is still writing (SIGPIPE), which a loaded machine does.
has() { grep -q -- "$1" <<<"$2"; }

for f in bin/ravelpix share/man/man1/ravelpix.1 include/veldan.h; do
  [ -f "$root/$f" ] || fail "missing $prefix/$f"
done
for f in libveldan.a libveldan.so.7 libveldan.so pkgconfig/veldan.pc cmake/veldan/veldanConfig.cmake \
         cmake/veldan/veldanConfigVersion.cmake cmake/veldan/veldanTargets.cmake; do
  [ -e "$lib/$f" ] || fail "missing $libdir/$f"
done
has '^Usage: ravelpix' "$("$root/bin/ravelpix")" || fail "the installed tool prints no usage text"

# The SONAME, and exports limited to the API, the exception helpers and their exception type.
has 'SONAME.*\[libveldan\.so\.7\]' "$(readelf -d "$lib/libveldan.so")" || fail "SONAME is not libveldan.so.7"
exports=$(nm -D --defined-only --demangle "$lib/libveldan.so" | cut -d' ' -f3- | sed 's/@@VELDAN_7$//')
others=$(grep -v -E '^(PDF_[a-z0-9_]+\(.*\)|pdf_(jbuf|exit_try|catch|rethrow|throw)\(PDF\*.*\)|typeinfo (name )?for pdc_unwind|VELDAN_7)$' <<<"$exports" || true)
[ -z "$others" ] || fail "exported beyond the API: $others"
grep -qx 'PDF_new()' <<<"$exports" || fail "PDF_new is not exported"
grep -qx 'pdf_catch(PDF\*)' <<<"$exports" || fail "pdf_catch is not exported"

# Converts the sample with one build of the example and checks the PDF with qpdf.
convert() {
  local exe=$1 out=$stage/$(basename "$1").pdf
  "$exe" samples/sample1.jpg "$out" || fail "$exe failed"
  qpdf --check "$out" >/dev/null || fail "$exe wrote a damaged PDF"
  [ "$(pdfimages -list "$out" | tail -n +3 | wc -l)" = 1 ] || fail "$exe wrote no image"
}

# pkg-config, with the prefix moved to the staging folder.
pc="pkg-config --define-variable=prefix=$root"
export PKG_CONFIG_PATH=$lib/pkgconfig
$pc --exists veldan || fail "pkg-config does not find veldan"
g++ -std=c++17 -Wall -Wextra -Werror examples/image_to_pdf.cpp $($pc --cflags --libs veldan) \
    -o "$stage/pkgconfig_example"
has "$lib/libveldan.so.7" "$(LD_LIBRARY_PATH=$lib ldd "$stage/pkgconfig_example")" ||
  fail "the pkg-config build does not use the installed shared library"
LD_LIBRARY_PATH=$lib convert "$stage/pkgconfig_example"

# find_package: the shared library (the build tree gets its run path) and the archive.
cmake -S examples -B "$stage/cmake_example" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$stage/cmake_example" >/dev/null
has "$lib/libveldan.so.7" "$(ldd "$stage/cmake_example/image_to_pdf")" ||
  fail "the find_package build does not use the installed shared library"
convert "$stage/cmake_example/image_to_pdf"
if has libveldan "$(ldd "$stage/cmake_example/image_to_pdf_static")"; then
  fail "the static example needs the shared library"
fi
convert "$stage/cmake_example/image_to_pdf_static"

echo "install check: passed ($prefix, DESTDIR install; example through pkg-config and find_package)"
