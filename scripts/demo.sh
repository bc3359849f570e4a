#!/usr/bin/env bash
# Builds the tool and converts the bundled sample images three ways: one PDF per
# image, all images in one PDF, and one PDF encrypted with AES-128.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ravelpix

out=out/demo
log=$out/ravelpix.log
mkdir -p "$out/single" "$out/combined" "$out/encrypted"

# -om 1: a second demo run replaces the PDFs of the first.
./build/ravelpix -sd samples -dd "$out/single" -om 1 -logf "$log" -logm overwrite
./build/ravelpix -sd samples -dd "$out/combined" -bm 1 -df samples.pdf -om 1 \
  -dit "Sample images" -dia "ravelpix demo" -logf "$log"
# Opens with the password "reader"; "owner" lifts the print and copy restrictions.
./build/ravelpix -sd samples -dd "$out/encrypted" -bm 1 -df samples-aes.pdf -om 1 \
  -sl 2 -up reader -op owner -prtp 0 -coep 0 -logf "$log"

echo
echo "Log file: $log"
echo "PDF files:"
find "$out" -name '*.pdf' | sort | sed 's/^/  /'
[ -n "$(find "$out" -name '*.pdf')" ] || echo "  (none: the log tells why)"
