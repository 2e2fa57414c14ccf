#!/bin/sh
# Builds the Debian package of this tree into OUT-FOLDER (default build/deb) and checks it:
# lintian with no error and no warning, the desktop entry and the AppStream metadata
# validated, the files in their Debian places (the document readers' module among them, its
# libraries depended on, the program linking none of them), and the unpacked program answering
# --version and --help without a display. Ends with a summary; exits non-zero on any failure.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build/deb}
app_id=test.quorvix.Quorvix

"$root/scripts/build-deb.sh" "$out"
out=$(cd "$out" && pwd)
set -- "$out"/quorvix_*.deb
deb=$1
[ -f "$deb" ] || { echo "check-package: no quorvix_*.deb in $out" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
summary=""
pass() { summary="$summary
check-package: ok      $1"; }
fail() {
    summary="$summary
check-package: FAILED  $1"
    failures=$((failures + 1))
}

echo "==== check-package: lintian"
# Lintian's own exit status only reports errors by default; warnings fail here too.
if lintian --fail-on error,warning --display-info "$out"/*.deb; then
    pass "lintian: no error, no warning ($(find "$out" -maxdepth 1 -name "*.deb" | wc -l) packages)"
else
    fail "lintian reported errors or warnings"
fi

echo "==== check-package: unpacking $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
tree=$work/root

for path in \
    usr/bin/quorvix \
    usr/share/applications/$app_id.desktop \
    usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    usr/share/icons/hicolor/16x16/apps/$app_id.png \
    usr/share/icons/hicolor/22x22/apps/$app_id.png \
    usr/share/icons/hicolor/24x24/apps/$app_id.png \
    usr/share/icons/hicolor/32x32/apps/$app_id.png \
    usr/share/icons/hicolor/48x48/apps/$app_id.png \
    usr/share/icons/hicolor/64x64/apps/$app_id.png \
    usr/share/icons/hicolor/128x128/apps/$app_id.png \
    usr/share/icons/hicolor/256x256/apps/$app_id.png \
    usr/share/man/man1/quorvix.1.gz \
    usr/share/man/ru/man1/quorvix.1.gz \
    usr/share/doc/quorvix/copyright; do
    if [ -f "$tree/$path" ]; then
        pass "/$path"
    else
        fail "/$path is missing"
    fi
done
if [ -x "$tree/usr/bin/quorvix" ]; then
    pass "/usr/bin/quorvix is executable"
else
    fail "/usr/bin/quorvix is not executable"
fi

echo "==== check-package: the document readers' module"
# Where the installed program loads it from, with its one entry.
multiarch=$(dpkg-architecture -a "$(dpkg-deb -f "$deb" Architecture)" -qDEB_HOST_MULTIARCH 2>/dev/null)
module=usr/lib/$multiarch/quorvix/quorvix-documents.so
if [ -f "$tree/$module" ]; then
    pass "/$module"
else
    fail "/$module is missing"
fi
exported=$(nm -D --defined-only "$tree/$module" 2>/dev/null | awk '{ print $3 }' | sort | tr '\n' ' ')
# The entry's name is the one the module's version script lets out, which carries its version.
entry=$(sed -n 's/^ *\(quorvix_document_readers_[0-9]*\);$/\1/p' "$root/src/documents/ReaderModule.map")
if [ -n "$entry" ] && [ "$exported" = "$entry " ]; then
    pass "the module exports its entry alone"
else
    fail "the module exports '$exported'"
fi
# Its libraries are the program's no longer: the package must still pull them in.
needed=$(readelf -d "$tree/usr/bin/quorvix" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case " $needed" in
*" libpoppler"* | *" libgsf"* | *" libzip"* | *" libexpat"*)
    fail "the program itself links a reader's library: $needed" ;;
*) pass "the program links no reader's library" ;;
esac

echo "==== check-package: icon sizes"
for size in 16 22 24 32 48 64 128 256; do
    png=$tree/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
    # A PNG's width and height are the two big-endian words at bytes 16 and 20.
    measured=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
        awk '{ printf "%dx%d", ($1*16777216)+($2*65536)+($3*256)+$4, ($5*16777216)+($6*65536)+($7*256)+$8 }')
    if [ "$measured" = "${size}x$size" ]; then
        pass "icon ${size}x$size is ${measured}"
    else
        fail "icon ${size}x$size is '${measured}'"
    fi
done

echo "==== check-package: desktop entry"
desktop=$tree/usr/share/applications/$app_id.desktop
if desktop-file-validate "$desktop"; then
    pass "desktop-file-validate $app_id.desktop"
else
    fail "desktop-file-validate $app_id.desktop"
fi
for line in 'Exec=quorvix %F' "Icon=$app_id" 'StartupWMClass=quorvix'; do
    if grep -qxF "$line" "$desktop"; then
        pass "desktop entry: $line"
    else
        fail "desktop entry lacks $line"
    fi
done

# "Open with Quorvix" is offered for text files and every document kind the program reads; the
# desktop entry and the AppStream metadata list the same types.
mime_line=$(grep -m1 '^MimeType=' "$desktop" || true)
metainfo=$tree/usr/share/metainfo/$app_id.metainfo.xml
for type in text/plain \
    application/vnd.openxmlformats-officedocument.wordprocessingml.document \
    application/vnd.openxmlformats-officedocument.wordprocessingml.template \
    application/vnd.ms-word.document.macroEnabled.12 \
    application/vnd.ms-word.template.macroEnabled.12 \
    application/vnd.openxmlformats-officedocument.spreadsheetml.sheet \
    application/vnd.openxmlformats-officedocument.presentationml.presentation \
    application/vnd.oasis.opendocument.text \
    application/vnd.oasis.opendocument.spreadsheet \
    application/vnd.oasis.opendocument.presentation \
    application/vnd.oasis.opendocument.text-flat-xml \
    application/vnd.oasis.opendocument.spreadsheet-flat-xml \
    application/vnd.oasis.opendocument.presentation-flat-xml \
    application/rtf text/rtf application/pdf application/msword; do
    case "$mime_line;" in
    "MimeType=$type;"* | *";$type;"*) pass "desktop entry: MimeType has $type" ;;
    *) fail "desktop entry: MimeType lacks $type" ;;
    esac
    if grep -qF "<mediatype>$type</mediatype>" "$metainfo"; then
        pass "AppStream: provides $type"
    else
        fail "AppStream: does not provide $type"
    fi
done

echo "==== check-package: AppStream"
# Nothing above the info level: a warning or an error fails.
validate() {
    report=$("$@" 2>&1) || true
    printf '%s\n' "$report"
    if printf '%s\n' "$report" | grep -qE '^[[:space:]]*[EW]: |Validation failed'; then
        return 1
    fi
    printf '%s\n' "$report" | grep -q 'Validation was successful'
}
if validate appstreamcli validate --no-net "$tree/usr/share/metainfo/$app_id.metainfo.xml"; then
    pass "appstreamcli validate --no-net"
else
    fail "appstreamcli validate --no-net"
fi
if validate appstreamcli validate-tree --no-net "$tree"; then
    pass "appstreamcli validate-tree --no-net (metadata, desktop entry and icon together)"
else
    fail "appstreamcli validate-tree --no-net"
fi

echo "==== check-package: the unpacked program"
# No display of any kind: --version and --help must not need one.
program=$tree/usr/bin/quorvix
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version </dev/null) &&
    status=0 || status=$?
expected="quorvix $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')"
if [ "$status" -eq 0 ] && [ "$version" = "$expected" ]; then
    pass "quorvix --version: $version"
else
    fail "quorvix --version gave '$version' (exit $status), not '$expected'"
fi
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help </dev/null) &&
    status=0 || status=$?
if [ "$status" -eq 0 ] && printf '%s\n' "$help" | grep -q '^Usage: quorvix \[FILE\]'; then
    pass "quorvix --help: $(printf '%s\n' "$help" | head -n 1)"
else
    fail "quorvix --help (exit $status): $help"
fi
if env -u DISPLAY -u WAYLAND_DISPLAY "$program" --no-such-option </dev/null >/dev/null 2>"$work/err"; then
    fail "quorvix --no-such-option exited 0"
else
    pass "quorvix --no-such-option: $(head -n 1 "$work/err")"
fi

echo "==== check-package: dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
# The readers' libraries come through their module, which dpkg-shlibdeps reads as it does the
# program.
for needed in libqt6widgets6 libqt6svg6 qt6-translations-l10n libpoppler-cpp0v5 libgsf-1-114 \
    libzip4 libexpat1; do
    case ", $depends," in
    *", $needed"[,\ ]*) pass "Depends: $needed" ;;
    *) fail "Depends lacks $needed: $depends" ;;
    esac
done
case ", $recommends," in
*", qt6-wayland"[,\ ]*) pass "Recommends: qt6-wayland" ;;
*) fail "Recommends lacks qt6-wayland: $recommends" ;;
esac

echo "==== check-package: summary"
printf '%s\n' "$summary" | sed '/^$/d'
if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) FAILED"
    exit 1
fi
echo "check-package: all checks passed for $(basename "$deb")"
