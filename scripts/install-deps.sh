#!/bin/sh
# Installs the Debian packages the build and the tests need, when some are missing.
set -eu

packages="build-essential cmake pkg-config qt6-base-dev qt6-svg-dev libgl-dev libgtest-dev
libgmock-dev libbenchmark-dev xvfb xauth xclip fonts-dejavu-core locales clang-14 libclang-rt-14-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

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
