#!/usr/bin/env bash
# Builds the Debian binary package of the tool, out/package/ravelpix_<version>_<arch>.deb,
# from a release build with Debian's hardening flags, and checks it with lintian
# (which must report no error). Install it with: apt-get install ./out/package/ravelpix_*.deb
# The maintainer field comes from DEB_MAINTAINER when set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

tools=(dpkg-dev lintian binutils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build-package
out=out/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DRAVELPIX_TESTS=OFF -DRAVELPIX_WERROR=ON \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ravelpix

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
maintainer=${DEB_MAINTAINER:-ravelpix developers <ravelpix@users.noreply.example.org>}
# Dates from the last commit, so that a tree packs the same way twice.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# The layout dpkg-shlibdeps expects: debian/control beside the package's tree,
# which holds its DEBIAN folder.
work=$build/deb
root=$work/debian/ravelpix
rm -rf "$work"
mkdir -p "$root/DEBIAN"
printf 'Source: ravelpix\n\nPackage: ravelpix\nArchitecture: any\n' >"$work/debian/control"
DESTDIR=$root cmake --install "$build" --component tool --strip >/dev/null
gzip -9n "$root/usr/share/man/man1/ravelpix.1"

doc=$root/usr/share/doc/ravelpix
install -d -m 0755 "$doc"
install -m 0644 packaging/copyright "$doc/copyright"
# A version without a Debian revision is a native package: its changelog is changelog.gz.
printf 'ravelpix (%s) unstable; urgency=medium\n\n  * Release %s of the tool.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# Dependencies from the shared libraries the program links.
depends=$(cd "$work" && dpkg-shlibdeps -O debian/ravelpix/usr/bin/ravelpix | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependency" >&2; exit 1; }

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/ravelpix"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
size=$(du -k -s --exclude=DEBIAN "$root" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@SIZE@|$size|" -e "s|@DEPENDS@|$depends|" packaging/control.in >"$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/ravelpix_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "built $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Version\|Depends\|Installed-Size\):/  \1:/p'

# lintian exits non-zero on errors; warnings are shown but accepted.
lintian --fail-on error --info "$deb"
echo "lintian: no error"
