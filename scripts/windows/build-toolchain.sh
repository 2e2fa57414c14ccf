#!/bin/bash
# Builds the Windows toolchain: Qt and the libraries the program uses, cross-built with
# MinGW-w64 from Debian 12's own source packages into a prefix kept outside the tree, so a clean
# clone reuses it. The prefix is named by a key: a hash of the source packages' versions, the
# compilers' and host Qt's versions and the files that say how to build (this script, the
# toolchain file, the iconv), so any change builds a new prefix, and nothing else does.
#   build-toolchain.sh                  builds the prefix if it is missing; prints its path last
#   build-toolchain.sh --print-prefix   prints the path if the prefix is built, else fails
# The prefix is /var/cache/quorvix/windows-KEY for root, else
# ${XDG_CACHE_HOME:-~/.cache}/quorvix/windows-KEY; QUORVIX_WINDOWS_PREFIX names another place.
# It is built in a folder beside it and renamed when whole, so an interrupted build is never
# taken for one. JOBS sets the parallel jobs (all the processors by default).
#
# Sources come through apt with a state of its own (lists, cache, sources list under the cache
# folder): the system's package lists are neither read nor changed. Offline, the lists of the
# last update serve.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
triplet=x86_64-w64-mingw32
toolchain_file=$repo/cmake/$triplet.cmake
jobs=${JOBS:-$(nproc)}
given_prefix=${QUORVIX_WINDOWS_PREFIX:-}
mode=build
case "${1:-}" in
"") ;;
--print-prefix) mode=print ;;
*)
    echo "usage: $0 [--print-prefix]" >&2
    exit 2
    ;;
esac

# Google Benchmark builds in seconds and is kept, so the benchmarks can be built for Windows.
packages=(qt6-base highway googletest benchmark libzip expat freetype poppler libbfio libolecf)

if [ "$(id -u)" -eq 0 ]; then
    cache_root=/var/cache/quorvix
else
    cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quorvix
fi
apt_dir=$cache_root/apt
apt_options=(-q
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o Dir::Etc::SourceList="$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o Dir::Etc::PreferencesParts=/dev/null)
# apt's download user cannot write into a root-owned folder of its own choosing.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)

log() { echo "build-toolchain: $*" >&2; }

if [ "$mode" = build ]; then
    if ! missing=$("$repo/scripts/install-windows-deps.sh" --check); then
        log "missing packages: ${missing//$'\n'/ }; run scripts/install-windows-deps.sh"
        exit 1
    fi
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    if ! apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1; then
        log "apt-get update failed (see $apt_dir/update.log); the lists of the last update serve"
    fi
fi
if ! ls "$apt_dir/lists/"*_Sources* >/dev/null 2>&1; then
    log "no source lists in $apt_dir: run $0 once online"
    exit 1
fi

# The files apt would fetch, each with its checksum: the versions, and the sources themselves.
uris=$(cd /tmp &&
    apt-get "${apt_options[@]}" source --print-uris --download-only "${packages[@]}" |
    grep "^'" | sort)
versions=$(echo "$uris" | awk '{ print $2 }' | sed -n 's/\.dsc$//p')
if [ "$(echo "$versions" | wc -l)" -ne "${#packages[@]}" ]; then
    log "apt offers no source for some of: ${packages[*]}"
    exit 1
fi

key=$( (
    echo "$uris" | awk '{ print $2, $4 }'
    # This machine's own packages: another architecture's copy of one (qt6-base-dev:arm64 for
    # the cross builds) changes nothing here.
    dpkg-query -W -f='${Package} ${Version} ${Architecture}\n' g++-mingw-w64-x86-64-posix \
        gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev qt6-base-dev \
        qt6-base-dev-tools cmake ninja-build fonts-dejavu-core |
        awk -v arch="$(dpkg --print-architecture)" '$3 == arch || $3 == "all"'
    cat "$here/build-toolchain.sh" "$toolchain_file" "$here"/iconv/*
) | sha256sum | cut -c1-16)

prefix=${given_prefix:-$cache_root/windows-$key}
whole() { [ "$(cat "$prefix/quorvix-toolchain.key" 2>/dev/null)" = "$key" ]; }

if [ "$mode" = print ]; then
    whole || exit 1
    echo "$prefix"
    exit 0
fi
if whole; then
    log "reusing $prefix"
    echo "$prefix"
    exit 0
fi

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# Another build of the same key may have finished while this one waited.
if whole; then
    echo "$prefix"
    exit 0
fi
# What is left beside the prefix under its lock is from an interrupted build.
rm -rf "$prefix".build.*
work=$(mktemp -d "$prefix.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
stage=$work/prefix
mkdir -p "$stage/bin" "$stage/lib" "$stage/include" "$work/src" "$work/build"
log "building $prefix in $work ($jobs jobs)"

# apt checked each file against the signed index when it fetched it.
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only "${packages[@]}" >/dev/null)
for dsc in "$work"/src/*.dsc; do
    (cd "$work/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
upstream_of() { # package: its upstream version
    local version
    version=$(echo "$versions" | sed -n "s/^$1_//p")
    version=${version%-*}
    echo "${version#*:}"
}
source_of() { # package: the unpacked source folder
    echo "$work/src/$1-$(upstream_of "$1")"
}

export QUORVIX_WINDOWS_PREFIX=$stage
cmake_build() { # name source-folder options...
    local name=$1 source=$2 start=$SECONDS
    shift 2
    log "$name"
    cmake -G Ninja -S "$source" -B "$work/build/$name" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$stage" \
        -DBUILD_TESTING=OFF \
        -DQUORVIX_WINDOWS_NO_WINE=ON \
        "$@" >"$work/build/$name.log" 2>&1 ||
        {
            tail -40 "$work/build/$name.log" >&2
            exit 1
        }
    {
        cmake --build "$work/build/$name" -j "$jobs" &&
            cmake --install "$work/build/$name" --strip
    } >>"$work/build/$name.log" 2>&1 || {
        tail -40 "$work/build/$name.log" >&2
        exit 1
    }
    echo "$name $((SECONDS - start)) s" >>"$work/times"
}

autotools_build() { # name source-folder options...
    local name=$1 source=$2 start=$SECONDS
    shift 2
    log "$name"
    {
        (cd "$source" && PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH='' \
            ./configure --host=$triplet CC=$triplet-gcc-posix --prefix="$stage" \
            --disable-nls --without-libintl-prefix --without-libiconv-prefix "$@" &&
            make -j "$jobs" && make install-strip)
    } >"$work/build/$name.log" 2>&1 || {
        tail -40 "$work/build/$name.log" >&2
        exit 1
    }
    echo "$name $((SECONDS - start)) s" >>"$work/times"
}

# The MinGW runtime and zlib beside the libraries, so the prefix's bin is all a program needs.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
    $triplet-strip --strip-unneeded -o "$stage/bin/$dll" \
        "$($triplet-g++-posix -print-file-name=$dll)"
done

# MinGW has no iconv; Poppler's C++ wrapper converts UTF-8 and UTF-16 through one. Checked
# against glibc's here before it is taken.
log "iconv"
mkdir -p "$work/build/iconv"
(
    cd "$work/build/iconv"
    cc -O2 -Wall -Wextra -Werror -Diconv_open=shim_iconv_open -Diconv=shim_iconv \
        -Diconv_close=shim_iconv_close -c "$here/iconv/iconv.c" -o native.o
    cc -O2 -Wall -Wextra -Werror "$here/iconv/check.c" native.o -o check
    ./check >&2
    $triplet-gcc-posix -O2 -Wall -Wextra -Werror -c "$here/iconv/iconv.c" -o iconv.o
    $triplet-ar rcs "$stage/lib/libiconv.a" iconv.o
    cp "$here/iconv/iconv.h" "$stage/include/"
)

cmake_build freetype "$(source_of freetype)" -DBUILD_SHARED_LIBS=ON \
    -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

# Debian's security patches test `#if XML_DTD == 1`, and the CMake template defines it empty.
expat=$(source_of expat)/expat
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat/expat_config.h.cmake"
cmake_build expat "$expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
    -DEXPAT_DTD=ON -DEXPAT_NS=ON -DEXPAT_SHARED_LIBS=ON

cmake_build libzip "$(source_of libzip)" -DBUILD_SHARED_LIBS=ON -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

cmake_build googletest "$(source_of googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# Static: one copy in each program, no DLL export table to keep in step with the targets.
cmake_build highway "$(source_of highway)" -DBUILD_SHARED_LIBS=OFF \
    -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=ON \
    -DHWY_SYSTEM_GTEST=ON -DHWY_WARNINGS_ARE_ERRORS=OFF

# Its version comes from git, absent from the source package.
cmake_build benchmark "$(source_of benchmark)" -DGIT_VERSION="$(upstream_of benchmark)" \
    -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF

# Text only: no image decoders, colour management, network or signatures.
cmake_build poppler "$(source_of poppler)" -DBUILD_SHARED_LIBS=ON \
    -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
    -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
    -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_DCTDECODER=none -DENABLE_ZLIB=ON \
    -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_LIBTIFF=OFF -DENABLE_LIBPNG=OFF \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_NSS3=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Cairo=ON -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Gpgmepp=ON

# The compound-file reader and the file-io handle it reads through, as DLLs: each carries its own
# copies of the small support libraries (libcerror, libcthreads, ...) that both bundle, which as
# static archives would clash at the link. Their Windows code includes headers by names in
# another case than MinGW's files have.
for name in libbfio libolecf; do
    grep -rlE '#include <(Synchapi|Processthreadsapi|Threadpoolapiset)\.h>' "$(source_of $name)" |
        xargs -r sed -i -E 's/#include <(Synchapi|Processthreadsapi|Threadpoolapiset)\.h>/#include <\L\1.h>/'
done
autotools_build libbfio "$(source_of libbfio)" --enable-shared --disable-static
autotools_build libolecf "$(source_of libolecf)" --enable-shared --disable-static \
    --with-libbfio="$stage" --disable-python
# Its command-line tools are not wanted.
rm -f "$stage"/bin/olecf*.exe

# Core, Gui, Widgets and Test; the windows, offscreen and minimal platforms; the windowsvista
# style. Debian's repack removed wintab (so no tablet events); Direct2D off alone breaks the
# windows platform's link, so DirectWrite 3 goes with it; the offscreen platform draws text
# with FreeType.
cmake_build qtbase "$(source_of qt6-base)" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(uname -m)-linux-gnu/cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_qmake=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_jpeg=OFF

# Qt's offscreen platform on Windows draws with FreeType from the fonts in Qt's lib/fonts (the
# system's fonts are not asked), so the widget tests get the fonts the Linux ones see.
mkdir -p "$stage/lib/fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$stage/lib/fonts/"

# Every text file that names the build folder (pkg-config files, Qt's CMake and mkspecs files)
# names the prefix instead: the folder is renamed to it next.
grep -rlIF "$stage" "$stage" | while read -r file; do
    sed -i "s|$stage|$prefix|g" "$file"
done
{
    echo "key $key, built with $jobs jobs"
    cat "$work/times"
    echo "$uris" | awk '{ print $2, $4 }'
} >"$stage/quorvix-toolchain.txt"
echo "$key" >"$stage/quorvix-toolchain.key"

if [ -e "$prefix" ]; then
    mv "$prefix" "$work/old"
fi
mv "$stage" "$prefix"
# Prefixes of earlier keys are not used again.
if [ -z "$given_prefix" ]; then
    for old in "$cache_root"/windows-????????????????; do
        [ "$old" != "$prefix" ] && [ -d "$old" ] && rm -rf "$old" "$old.lock"
    done
fi
log "built $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
