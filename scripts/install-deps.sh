#!/bin/sh
# Installs the Debian packages a build needs, when some are missing: with --test also what the
# whole test suite needs (the test tools, the package tools, and the other architectures'
# compilers, libraries and emulator).
set -eu

packages="build-essential cmake pkg-config qt6-base-dev qt6-svg-dev libgl-dev libhwy-dev
qt6-translations-l10n librsvg2-bin libgtest-dev libgmock-dev libbenchmark-dev
libexpat1-dev libzip-dev zlib1g-dev libpoppler-cpp-dev libgsf-1-dev libolecf-dev libbfio-dev"
if [ "${1:-}" = "--test" ]; then
    packages="$packages xvfb xauth xclip
fonts-dejavu-core locales clang-14 libclang-rt-14-dev qt6-wayland weston debhelper dpkg-dev
fakeroot lintian desktop-file-utils appstream"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing missing packages:$missing"
    if [ "$(id -u)" -eq 0 ]; then
        run=""
    elif command -v sudo >/dev/null 2>&1; then
        run="sudo"
    else
        echo "Missing packages:$missing; install them as root." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $run apt-get update -q
    # shellcheck disable=SC2086
    $run apt-get install -y -q --no-install-recommends $missing
fi

if [ "${1:-}" = "--test" ]; then
    exec "$(dirname "$0")/install-cross-deps.sh"
fi
