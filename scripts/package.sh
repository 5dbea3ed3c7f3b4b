#!/usr/bin/env bash
# Builds the Debian package and the Windows installer into dist/:
#   dist/mutfaknotgonder_<version>_amd64.deb
#   dist/mutfaknotgonder-<version>-setup.exe
# The version is the one CMakeLists.txt gives the project.
#   scripts/package.sh [deb|exe]   both by default, or the one named
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh package >/dev/null
version=$(bash scripts/version.sh)
mkdir -p dist
which=${1:-both}

if [ "$which" != exe ]; then
  # The Debian package, compiled with Debian's own hardening flags.
  CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CXXFLAGS LDFLAGS
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DAGENT_BUILD_TESTS=OFF -DAGENT_DEBIAN_PACKAGE=ON >/dev/null
  cmake --build build-package -j"$(nproc)" >/dev/null
  (cd build-package && cpack -G DEB >/dev/null)
  deb="dist/mutfaknotgonder_${version}_amd64.deb"
  cp "build-package/mutfaknotgonder_${version}_amd64.deb" "$deb"
  unset CXXFLAGS LDFLAGS
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
  echo "package: $deb"
fi
[ "$which" = deb ] && exit 0

# The Windows installer around the cross-built program: the Windows test
# build's own program when there is one (the same Release build), else one
# built here.
windows=build-windows
if [ ! -f "$windows/CMakeCache.txt" ]; then
  windows=build-windows-package
  pugixml=$(bash scripts/pugixml_source.sh "$windows/deps")
  cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DAGENT_BUILD_TESTS=OFF -DPUGIXML_SOURCE_DIR="$pugixml" >/dev/null
fi
cmake --build "$windows" -j"$(nproc)" --target mutfaknotgonder >/dev/null
setup="dist/mutfaknotgonder-${version}-setup.exe"
makensis -V2 -DVERSION="$version" -DPROGRAM="$PWD/$windows/mutfaknotgonder.exe" \
  -DOUTFILE="$PWD/$setup" packaging/windows/mutfaknotgonder.nsi

echo "package: $setup"
