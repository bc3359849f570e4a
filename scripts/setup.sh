#!/usr/bin/env bash
# Installs the packages that building, testing and the demo need, when missing.
# Debian 12; uses sudo when not run as root.
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config zlib1g-dev libjpeg62-turbo-dev liblcms2-dev
            nettle-dev libgtest-dev)
test_pkgs=(qpdf poppler-utils libjpeg-turbo-progs mupdf-tools python3 python3-pikepdf
           python3-pil libopenjp2-tools liblcms2-utils imagemagick
           libgs10-common procps groff-base locales clang-format)

# clang and its libFuzzer runtime for the fuzz build only
fuzz_pkgs=(clang libclang-rt-14-dev)

want=("${build_pkgs[@]}")
if [ "${1:-}" = "--test" ]; then want+=("${test_pkgs[@]}"); fi
if [ "${1:-}" = "--fuzz" ]; then want+=("${fuzz_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
