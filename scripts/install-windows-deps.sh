#!/bin/sh
# Installs what the Windows build needs, when some of it is missing: Debian's MinGW-w64 cross
# compiler (the posix thread model, for std::thread and std::filesystem), its zlib, Wine to run
# what is built, NSIS for the installer, and the tools that fetch and build Debian's source
# packages into the Windows toolchain (scripts/windows/build-toolchain.sh).
#   --check   only list what is missing (one package a line) and exit 1 if anything is.
set -eu

packages="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
libz-mingw-w64-dev wine wine64 nsis dpkg-dev xz-utils bzip2 patch python3 perl
cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools fonts-dejavu-core
librsvg2-bin icoutils qt6-translations-l10n xvfb xclip"

. "$(dirname "$0")/packages.sh"
# shellcheck disable=SC2086
missing=$(missing_packages $packages)

if [ "${1:-}" = "--check" ]; then
    [ -z "$missing" ] && exit 0
    for p in $missing; do echo "$p"; done
    exit 1
fi
[ -z "$missing" ] && exit 0

apt_options="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
install_packages "Windows build packages" $missing
