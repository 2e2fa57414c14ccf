#!/bin/bash
# Installs Quorvix with its installer, silently and for one user, into a Wine prefix of its own;
# has the installed program count a document and a folder; checks the "Open with" keys and that
# no file type was taken over; uninstalls it silently; and checks that no file, folder or key of
# it is left and that another program's keys are as they were.
# The portable zip must hold the same files, and its program count the same.
#   test-installer.sh WINE_PREFIX SETUP ZIP EXTENSIONS TEST_DATA
# EXTENSIONS is the installer's list of them (extensions.nsh). The programs run without the
# toolchain's folder on their path, so a DLL the packages left out fails the count.
set -u

if [ $# -ne 5 ]; then
    echo "usage: $0 WINE_PREFIX SETUP ZIP EXTENSIONS TEST_DATA" >&2
    exit 2
fi
export WINEPREFIX=$1
setup=$(realpath "$2")
zip=$(realpath "$3")
extensions_nsh=$4
test_data=$5

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# No Mono or Gecko to offer, and no menu entries made on this machine's desktop for the
# Start menu's shortcuts.
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# A prefix as new as a user's first start, so what the installer leaves shows against it.
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
if ! DISPLAY='' "$wine" wineboot --init >/dev/null 2>&1 || ! "$wineserver" -w; then
    echo "Wine could not make $WINEPREFIX" >&2
    exit 2
fi
work=$(mktemp -d)
# The prefix goes too: it takes some 700 MB, and each run makes its own.
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work" "$WINEPREFIX"' EXIT

run() { "$wine" "$@" 2>/dev/null; }
reg() { run reg "$@" >/dev/null; }
# A Windows folder's Unix path, from the variable of the user's environment that names it.
folderOf() { run winepath -u "$(run cmd /c echo "%$1%" | tr -d '\r')" | tr -d '\r'; }
# The keys under HKCU, one a line, and the whole of it as text, to tell what changed; but
# Wine's own (HKCU\Software\Wine), which it changes as programs run.
exportKeys() {
    rm -f "$work/export.reg"
    run reg export HKCU 'Z:'"${work//\//\\}"'\export.reg' /y >/dev/null
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' >"$2"
    grep '^\[' "$2" | grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine[]\\]' | LC_ALL=C sort >"$1"
}
# What is in the user's folders. In the temporary files' folder, the uninstaller's copy of
# itself stays (Windows deletes it at the next start), and it alone.
listFiles() {
    (cd "$WINEPREFIX/drive_c/users" && find . -path './*/Temp/~nsu*.tmp' -prune -o -print |
        LC_ALL=C sort) >"$1"
}

# Another program's association and "Open with" entry, which must outlive ours.
reg add 'HKCU\Software\Classes\.txt' /ve /d txtfile /f
reg add 'HKCU\Software\Classes\.rtf\OpenWithList\wordpad.exe' /f
local_app_data=$(folderOf LOCALAPPDATA)
app_data=$(folderOf APPDATA)
installed="$local_app_data/Programs/Quorvix"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Quorvix.lnk"
exportKeys "$work/keys-before" "$work/registry-before"
listFiles "$work/files-before"

if run "$setup" /S; then ok "the installer ran silently"; else fail "the installer failed"; fi
for file in quorvix.exe quorvix-documents.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
    uninstall.exe; do
    [ -f "$installed/$file" ] || fail "$file is not in $installed"
done
[ -f "$shortcut" ] && ok "the Start menu has Quorvix" || fail "no $shortcut"

# "Open with" offers the program for every extension it reads; none of them opens with it.
application='HKCU\Software\Classes\Applications\quorvix.exe'
command=$(run reg query "$application\\shell\\open\\command" /ve | tr -d '\r')
windows_installed=$(run winepath -w "$installed" | tr -d '\r')
if grep -qF "\"$windows_installed\\quorvix.exe\" \"%1\"" <<<"$command"; then
    ok "the open command names the installed program"
else
    fail "the open command is: $command"
fi
extensions=$(sed -n 's/.*!insertmacro `${macro}` \(\.[a-z0-9]*\)$/\1/p' "$extensions_nsh")
[ -n "$extensions" ] || fail "no extensions in $extensions_nsh"
supported=$(run reg query "$application\\SupportedTypes" | tr -d '\r')
for extension in $extensions; do
    grep -qiE "^ +\\$extension +REG_SZ" <<<"$supported" || fail "SupportedTypes lacks $extension"
    reg query "HKCU\\Software\\Classes\\$extension\\OpenWithList\\quorvix.exe" ||
        fail "$extension has no OpenWithList entry"
    default=$(run reg query "HKCU\\Software\\Classes\\$extension" /ve | tr -d '\r' |
        sed -n 's/^ *(Default) *REG_SZ *//p' | sed 's/^(value not set)$//')
    expected=$([ "$extension" = .txt ] && echo txtfile)
    [ "$default" = "$expected" ] || fail "$extension opens with '$default' by default"
done
ok "open with checked for: $(echo $extensions)"

# The installed program counts as the Linux one does.
mkdir -p "$work/job/notes"
cp "$test_data/office/letter.docx" "$work/job/letter.docx"
printf 'Переводчик считает знаки.\r\n' >"$work/job/one.txt"
printf 'two  words' >"$work/job/notes/two words.txt"
job=$(run winepath -w "$work/job" | tr -d '\r')
count() {
    local label=$1 program=$2 what=$3 expected=$4
    shift 4
    local out
    out=$(cd "$work" && "$wine" "$program/quorvix.exe" --count "$@" 2>"$work/err"; echo "exit $?")
    if [ "$out" = "$expected" ]; then
        ok "the $label program counts $what"
    else
        fail "the $label program counts $what as:"
        printf '%s\n' "$out" "(standard error:)" "$(cat "$work/err")" | sed 's/^/    /'
    fi
}
# The portable program, unpacked as a user would, beside the installed one.
mkdir -p "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$zip") || fail "$zip cannot be unpacked"
(cd "$work/portable/Quorvix" && find . -type f | LC_ALL=C sort) >"$work/zip-files"
(cd "$installed" && find . -type f ! -name uninstall.exe | LC_ALL=C sort) >"$work/installed-files"
if diff -u "$work/installed-files" "$work/zip-files" >"$work/zip.diff"; then
    ok "the zip holds the $(wc -l <"$work/zip-files") files installed"
else
    fail "the zip's files differ from those installed:"
    sed 's/^/    /' "$work/zip.diff"
fi
for labelled in "installed:$installed" "portable:$work/portable/Quorvix"; do
    label=${labelled%%:*}
    program=${labelled#*:}
    count "$label" "$program" "a document" "Файл: $job\\letter.docx
Найдено символов: 280
exit 0" "$job\\letter.docx"
    count "$label" "$program" "a folder" "letter.docx	280
notes\\two words.txt	8
one.txt	23
Файлов: 3
Найдено символов: 311
exit 0" "$job"
done

# Installed again over itself, as an update is, it is still uninstalled whole.
if run "$setup" /S; then ok "the installer ran again"; else fail "the installer failed again"; fi

# The uninstaller runs from a copy of itself in the temporary folder and ends after its start.
if run "$installed/uninstall.exe" /S; then ok "the uninstaller started"; else fail "no uninstaller"; fi
for _ in $(seq 600); do
    [ -e "$installed" ] || reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvix' ||
        break
    sleep 0.1
done
[ -e "$installed" ] && fail "$installed is left: $(cd "$installed" && find . | tr '\n' ' ')"
[ -e "$shortcut" ] && fail "$shortcut is left"
exportKeys "$work/keys-after" "$work/registry-after"
listFiles "$work/files-after"
if diff -u "$work/keys-before" "$work/keys-after" >"$work/keys.diff"; then
    ok "the registry's keys are those of before the install"
else
    fail "keys differ from those before the install:"
    sed 's/^/    /' "$work/keys.diff"
fi
if grep -i quorvix "$work/registry-after" >"$work/left"; then
    fail "the registry still names the program:"
    sed 's/^/    /' "$work/left"
fi
grep -qx '@="txtfile"' <(sed -n '/^\[HKEY_CURRENT_USER\\Software\\Classes\\.txt\]/,/^$/p' \
    "$work/registry-after") || fail ".txt no longer opens with txtfile"
if diff -u "$work/files-before" "$work/files-after" >"$work/files.diff"; then
    ok "the user's folders hold what they held before the install"
else
    fail "files differ from those before the install:"
    sed 's/^/    /' "$work/files.diff"
fi

if [ $failures -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all checks passed"
