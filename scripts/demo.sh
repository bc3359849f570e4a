#!/usr/bin/env bash
# Builds the tool and runs it on the bundled sample images.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELPIX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target ravelpix
mkdir -p out/demo
./build/ravelpix -sd samples -dd out/demo -logf out/demo/ravelpix.log -logm overwrite
echo
echo "Log file: out/demo/ravelpix.log"
cat out/demo/ravelpix.log
