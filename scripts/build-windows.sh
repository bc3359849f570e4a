#!/usr/bin/env bash
# Cross-builds ravelpix.exe for 64-bit Windows, runs the unit tests and the
# end-to-end tests of the Windows build under wine, and writes
# dist/ravelpix-<version>-win64.zip.
#
# The static libraries (libjpeg-turbo, Little CMS 2, Nettle, GoogleTest) are
# built once from Debian's source packages into a cache folder outside the
# tree: $RAVELPIX_WIN_CACHE, by default ~/.cache/ravelpix-win64.
#
#   bash scripts/build-windows.sh            # everything
#   bash scripts/build-windows.sh --no-test  # build and package only
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

run_tests=1
[ "${1:-}" = "--no-test" ] && run_tests=0

triple=x86_64-w64-mingw32
cache=${RAVELPIX_WIN_CACHE:-$HOME/.cache/ravelpix-win64}
prefix=$cache/prefix
build=$top/build-win64
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 \
        --no-install-recommends "$@" >/dev/null
}

bash scripts/setup.sh --test
apt_install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev wine wine64 nasm m4 dpkg-dev zip googletest

# Source packages need a deb-src line; add one beside each deb line of the
# system's own sources when there is none.
have_deb_src() {
    grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
fetch_source() {
    local pkg=$1
    if ! ls -d "$cache/src/$pkg"-*/ >/dev/null 2>&1; then
        if ! have_deb_src; then
            echo "adding deb-src entries" >&2
            local f=/etc/apt/sources.list.d/ravelpix-deb-src.sources
            if [ -f /etc/apt/sources.list.d/debian.sources ]; then
                sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
                    "${sudo_cmd[@]}" tee "$f" >/dev/null
            else
                grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
                    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/ravelpix-deb-src.list >/dev/null
            fi
            "${sudo_cmd[@]}" apt-get update -qq >&2
        fi
        mkdir -p "$cache/src"
        (cd "$cache/src" && apt-get source -qq "$pkg" >/dev/null 2>&1)
    fi
    ls -d "$cache/src/$pkg"-*/ | head -n1
}

cross_env=(CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib)

build_libjpeg() {
    [ -f "$prefix/lib/libjpeg.a" ] && return 0
    local src; src=$(fetch_source libjpeg-turbo)
    cmake -S "$src" -B "$cache/b-jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF \
        -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DCMAKE_ASM_NASM_COMPILER=nasm \
        -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
    cmake --build "$cache/b-jpeg" -j "$jobs" >/dev/null
    cmake --install "$cache/b-jpeg" >/dev/null
}

# Packages built by their configure scripts: the library alone, installed with
# its headers and pkg-config file. Patched sources can look newer than their
# generated files, so the autotools are never rerun.
configure_pkg() { # package, configure options; prints the build folder
    local pkg=$1; shift
    local src; src=$(fetch_source "$pkg")
    rm -rf "$cache/b-$pkg" && mkdir -p "$cache/b-$pkg"
    (cd "$cache/b-$pkg" && env "${cross_env[@]}" "$src/configure" --host=$triple --prefix="$prefix" \
        --disable-shared --enable-static "$@" >/dev/null)
    echo "$cache/b-$pkg"
}
mk() { make AUTOHEADER=: AUTOCONF=: ACLOCAL=: AUTOMAKE=: "$@" >/dev/null; }

build_lcms2() {
    [ -f "$prefix/lib/liblcms2.a" ] && return 0
    local b; b=$(configure_pkg lcms2 --without-jpeg --without-tiff --without-zlib)
    mk -C "$b/src" -j "$jobs" && mk -C "$b/src" install && mk -C "$b/include" install &&
        mk -C "$b" install-pkgconfigDATA
}

build_nettle() {
    [ -f "$prefix/lib/libnettle.a" ] && return 0
    local b; b=$(configure_pkg nettle --disable-public-key --disable-documentation \
        --disable-openssl --disable-mini-gmp)
    mk -C "$b" -j "$jobs" libnettle.a && mk -C "$b" install-headers install-static install-pkgconfig
}

build_gtest() {
    [ -f "$prefix/lib/libgtest.a" ] && return 0
    cmake -S /usr/src/googletest -B "$cache/b-gtest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$cache/b-gtest" -j "$jobs" >/dev/null
    cmake --install "$cache/b-gtest" >/dev/null
}

export RAVELPIX_WIN_PREFIX=$prefix
mkdir -p "$prefix"
echo "== dependencies ($cache) =="
build_libjpeg
build_lcms2
build_nettle
build_gtest

# The end-to-end test compares with the native build of the same tree.
if [ $run_tests = 1 ] && [ ! -x build/ravelpix ]; then
    echo "== native build (for comparison) =="
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs" --target ravelpix
fi

echo "== cross build =="
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$cache/wine}
# no .NET or HTML engine: the prefix is made quickly and without dialogs
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELPIX_WERROR=ON -DRAVELPIX_TESTS=ON \
    -DRAVELPIX_NATIVE_BINARY="$top/build/ravelpix" >/dev/null
cmake --build "$build" -j "$jobs"

# Only system DLLs: everything else is linked in.
deps=$($triple-objdump -p "$build/ravelpix.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "DLLs: $(echo $deps)"
for d in $deps; do
    case $d in
    kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | shell32.dll | user32.dll | ucrtbase.dll | \
        api-ms-win-crt-*.dll) ;;
    *) echo "ravelpix.exe needs a DLL that Windows does not ship: $d" >&2; exit 1 ;;
    esac
done

if [ $run_tests = 1 ]; then
    echo "== tests under wine =="
    # one wine server for all the runs, ended with the script
    wineboot -i >/dev/null 2>&1 || true
    wineserver -p 2>/dev/null || true
    trap 'wineserver -k 2>/dev/null || true' EXIT
    ctest --test-dir "$build" -j "$jobs" --output-on-failure
fi

echo "== package =="
version=$(sed -n 's/^project(ravelpix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$build/zip/ravelpix-$version-win64
rm -rf "$build/zip" && mkdir -p "$stage/licenses"
cp "$build/ravelpix.exe" "$stage/"
$triple-strip "$stage/ravelpix.exe"
cp README.md "$stage/README.md"
cp "$(fetch_source libjpeg-turbo)/LICENSE.md" "$stage/licenses/libjpeg-turbo.md"
cp "$(fetch_source lcms2)/COPYING" "$stage/licenses/lcms2.txt"
cp "$(fetch_source nettle)/COPYING.LESSERv3" "$stage/licenses/nettle-LGPLv3.txt"
cp "$(fetch_source nettle)/COPYINGv3" "$stage/licenses/nettle-GPLv3.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licenses/zlib.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-runtime.txt"
mkdir -p dist
rm -f "dist/ravelpix-$version-win64.zip"
(cd "$build/zip" && zip -qr "$top/dist/ravelpix-$version-win64.zip" "ravelpix-$version-win64")
echo "dist/ravelpix-$version-win64.zip"
