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

. "$(dirname "$0")/packages.sh"
# shellcheck disable=SC2086
missing=$(missing_packages $packages)
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    install_packages packages $missing
fi

if [ "${1:-}" = "--test" ]; then
    exec "$(dirname "$0")/install-cross-deps.sh"
fi
