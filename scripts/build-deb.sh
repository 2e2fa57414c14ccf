#!/bin/sh
# Builds the binary packages of this working tree, committed or not, and puts the .deb files in
# OUT-FOLDER (default build/deb), which is emptied of older ones first.
#
# dpkg-buildpackage writes into the parent of the tree it builds and leaves its build folder
# inside it, so the build runs on a copy in a temporary folder: the files git tracks and the
# new ones it does not ignore, without build folders.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build/deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/quorvix-$upstream
mkdir "$tree"

# Paths relative to the root, one per line, build folders and git's own left out.
list_files() {
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$root" ls-files --cached --others --exclude-standard
    else
        (cd "$root" && find . -path ./.git -prune -o -type f -print | sed 's|^\./||')
    fi | grep -Ev '^(build[^/]*|\.git|obj-[^/]*|debian/(\.debhelper|quorvix|tmp)|debian/files$)(/|$)' ||
        true
}

# A file deleted but not yet committed is still listed by git: only what exists is copied.
list_files | (cd "$root" && while IFS= read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        printf '%s\0' "$path"
    fi
done) | (cd "$root" && xargs -0 -r cp --parents -P --preserve=mode -t "$tree")

jobs=$(nproc 2>/dev/null || echo 1)
echo "build-deb: building quorvix $version from a copy of $root in $work"
(cd "$tree" && dpkg-buildpackage -us -uc -b --jobs-try="$jobs" </dev/null)

rm -f "$out"/*.deb
found=0
for deb in "$work"/*.deb; do
    [ -e "$deb" ] || continue
    mv "$deb" "$out/"
    echo "build-deb: $out/$(basename "$deb")"
    found=1
done
if [ "$found" -eq 0 ]; then
    echo "build-deb: dpkg-buildpackage made no .deb file" >&2
    exit 1
fi
