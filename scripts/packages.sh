# Sourced by the install scripts: which Debian packages are missing, and installing them with
# apt as root or through sudo.

# missing_packages PACKAGE...: those of them not installed, a space before each.
missing_packages() {
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$p"
        fi
    done
}

# install_packages WHAT PACKAGE...: installs them, saying they are WHAT; fails where neither
# root nor sudo can. $apt_options, when set, go to each apt-get.
install_packages() {
    what=$1
    shift
    echo "Installing missing $what: $*"
    if [ "$(id -u)" -eq 0 ]; then
        run=""
    elif command -v sudo >/dev/null 2>&1; then
        run="sudo"
    else
        echo "Missing $what: $*; install them as root." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    $run apt-get ${apt_options:-} -q update
    # shellcheck disable=SC2086
    $run apt-get ${apt_options:-} -q install -y --no-install-recommends "$@"
}
