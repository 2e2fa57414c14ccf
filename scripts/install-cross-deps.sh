#!/bin/bash
# Installs what the arm64 and s390x test builds need, when some of it is missing: the cross
# compilers, qemu-user, and the other architectures' libraries beside this machine's own.
#   --check   only list what is missing (one package a line) and exit 1 if anything is.
# It never fails the build that called it: what it cannot install it names, and
# scripts/test-cross.sh then refuses to run.
set -u

foreign="arm64 s390x"
host_packages="qemu-user crossbuild-essential-arm64 crossbuild-essential-s390x"
# The core and its tests on every architecture; the window and its tests on arm64 alone.
core_packages="libgtest-dev libgmock-dev libhwy-dev"
# The document readers' libraries: s390x builds leave the readers out, as Debian's s390x archive
# lags behind the security updates of those libraries that this machine has.
arm64_packages="qt6-base-dev qt6-svg-dev libgl-dev libexpat1-dev libzip-dev zlib1g-dev
libgsf-1-dev libpoppler-cpp-dev"

wanted_for() {
    case "$1" in
    host) echo "$host_packages" ;;
    arm64) for p in $core_packages $arm64_packages; do echo "$p:arm64"; done ;;
    *) for p in $core_packages; do echo "$p:$1"; done ;;
    esac
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing_of() {
    for p in $(wanted_for "$1"); do
        installed "$p" || echo "$p"
    done
}

all_missing() {
    for group in host $foreign; do
        missing_of "$group"
    done
}

missing=$(all_missing)
if [ "${1:-}" = "--check" ]; then
    [ -z "$missing" ] && exit 0
    echo "$missing"
    exit 1
fi
[ -z "$missing" ] && exit 0

report_left() {
    left=$(all_missing)
    if [ -n "$left" ]; then
        echo "install-cross-deps: COULD NOT INSTALL: ${left//$'\n'/ }" >&2
        echo "install-cross-deps: scripts/test-cross.sh will fail until they are installed." >&2
    fi
    exit 0
}

echo "Installing missing cross-build packages: ${missing//$'\n'/ }"
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif command -v sudo >/dev/null 2>&1; then
    run="sudo"
else
    echo "install-cross-deps: not root and no sudo." >&2
    report_left
fi
export DEBIAN_FRONTEND=noninteractive
apt_options=(-q -o DPkg::Lock::Timeout=600)
apt_get() {
    $run apt-get "${apt_options[@]}" "$@"
}

for arch in $foreign; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $run dpkg --add-architecture "$arch"
    fi
done
apt_get update

# Multi-Arch: same packages (libc6, libstdc++6, zlib1g, ...) must carry one version on every
# architecture, and the archives lag each other (one may offer a security update of libc6 the
# other has not built yet): left to itself apt then finds no solution, or would move this
# machine's own libraries. So apt is run with pins: each such package the other architectures
# may need, on every architecture, at the version installed here, or, where an archive does not
# offer that one, at the newest version every architecture offers (an update here). Pins choose
# versions only; they install nothing.
host_arch=$(dpkg --print-architecture)
declare -A host_version needed_on offered
while read -r name version; do
    host_version[$name]=$version
done < <(dpkg-query -W \
    -f='${db:Status-Abbrev} ${Architecture} ${Multi-Arch} ${Package} ${Version}\n' |
    awk -v arch="$host_arch" '$1 == "ii" && $2 == arch && $3 == "same" { print $4, $5 }')
for arch in $foreign; do
    # shellcheck disable=SC2046
    for name in $(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $(wanted_for "$arch") 2>/dev/null |
        sed -n "s/^\([^ <][^ ]*\):$arch\$/\1/p" | sort -u); do
        [ -n "${host_version[$name]:-}" ] && needed_on[$name]+=" $arch"
    done
done
while IFS='|' read -r pkg version _; do
    pkg=${pkg// /}
    # madison leaves this machine's architecture unnamed.
    [ "${pkg#*:}" = "$pkg" ] && pkg=$pkg:$host_arch
    offered[$pkg]+=" ${version// /}"
done < <(for name in "${!needed_on[@]}"; do
    for arch in $host_arch ${needed_on[$name]}; do echo "$name:$arch"; done
done | xargs -r apt-cache madison 2>/dev/null)

offered_on_all() { # name version architectures...
    local name=$1 version=$2 arch
    shift 2
    for arch in "$@"; do
        case " ${offered[$name:$arch]:-} " in *" $version "*) ;; *) return 1 ;; esac
    done
}

pins=$(mktemp -d)
trap 'rm -rf "$pins"' EXIT
cp /etc/apt/preferences.d/* "$pins"/ 2>/dev/null
unmatched=""
for name in "${!needed_on[@]}"; do
    version=${host_version[$name]}
    archs=${needed_on[$name]}
    # shellcheck disable=SC2086
    if ! offered_on_all "$name" "$version" $archs; then
        installed_version=$version
        version=""
        # madison lists the newest first.
        for candidate in ${offered[$name:$host_arch]:-}; do
            # shellcheck disable=SC2086
            if offered_on_all "$name" "$candidate" $archs &&
                dpkg --compare-versions "$candidate" gt "$installed_version"; then
                version=$candidate
                break
            fi
        done
        if [ -z "$version" ]; then
            unmatched="$unmatched  $name: $installed_version here;"
            for arch in $archs; do
                unmatched="$unmatched $arch offers${offered[$name:$arch]:- nothing};"
            done
            unmatched="$unmatched"$'\n'
            continue
        fi
    fi
    printf 'Package:%s\nPin: version %s\nPin-Priority: 990\n\n' \
        "$(for arch in $host_arch $archs; do printf ' %s:%s' "$name" "$arch"; done)" "$version"
done > "$pins/quorvix-cross"

apt_options+=(-o Dir::Etc::PreferencesParts="$pins")

# All at once first; if apt finds no solution, each group alone, so one architecture's
# lagging archive does not keep the other's packages out.
# shellcheck disable=SC2086
if ! apt_get install -y --no-install-recommends $missing; then
    for group in host $foreign; do
        group_missing=$(missing_of "$group")
        [ -n "$group_missing" ] || continue
        # shellcheck disable=SC2086
        apt_get install -y --no-install-recommends $group_missing ||
            echo "install-cross-deps: installing the $group packages failed." >&2
    done
fi
if [ -n "$unmatched" ] && [ -n "$(all_missing)" ]; then
    echo "install-cross-deps: no version offered on every architecture for:" >&2
    printf '%s' "$unmatched" >&2
fi
report_left
