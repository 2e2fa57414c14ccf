#!/bin/sh
# Makes the Word 97-2003 fixtures from their sources with LibreOffice (7.4), which the tests
# themselves never run. The text each document holds, written by hand from its source, is
# beside it as NAME.txt: body, then footnotes, then headers and footers, as they lie in the
# file. LibreOffice starts a footnote's text with a tab after the footnote's number; the
# number is a mark, the tab a character, so the text keeps the tab.
#   letter-ru.doc   body, header, footer with page fields, a footnote, a comment, a numbered
#                   list, a table, a tab, a no-break space and hyphen, hidden text and a
#                   tracked deletion
#   letter-en.doc   8-bit-only English: curly quotes, dashes, a table, a header, a footnote,
#                   a text frame and a shape with text
#   body-ru.doc     body only, compared with LibreOffice's own plain-text export
#   protected.doc   letter-en with the password "x"
#   workbook.xls    an Excel 97 workbook: a compound file that holds no Word document
set -eu
cd "$(dirname "$0")"
profile=file:///tmp/quorvix-doc-fixtures-profile
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

soffice -env:UserInstallation=$profile --headless --convert-to doc --outdir "$out" \
    letter-ru.fodt letter-en.fodt body-ru.fodt
cp "$out/letter-ru.doc" "$out/letter-en.doc" "$out/body-ru.doc" .

printf 'Item,Total\nTea,12\nCoffee,30\n' >"$out/workbook.csv"
soffice -env:UserInstallation=$profile --headless --convert-to xls --outdir "$out" \
    "$out/workbook.csv"
cp "$out/workbook.xls" .

# A password is set through LibreOffice's scripting bridge (python3-uno).
soffice -env:UserInstallation=$profile --headless --invisible \
    --accept='pipe,name=quorvix-doc-fixtures;urp;' &
/usr/bin/python3 save-with-password.py quorvix-doc-fixtures "$PWD/letter-en.fodt" \
    "$PWD/protected.doc" "MS Word 97" x

# LibreOffice's own plain text of the body-only document, for comparing counts.
soffice -env:UserInstallation=$profile --headless --convert-to txt:Text --outdir "$out" \
    body-ru.doc
cp "$out/body-ru.txt" body-ru.libreoffice.txt
