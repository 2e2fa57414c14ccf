#!/bin/sh
# Makes the RTF fixtures from the flat OpenDocument files beside them, with LibreOffice
# (7.4 on Debian 12), and LibreOffice's own plain-text export of the body-only one, which the
# tests hold the reader's count against. The known text each was made from is kept beside it:
#   letter.fodt -> letter.rtf   letter.txt: header, body with a link, a footnote, a table, footer
#   body.fodt   -> body.rtf     body.txt:   body only (quotes, dashes, a line break, a tab, a
#                                           non-breaking space, Greek, Polish, Japanese, an
#                                           emoji, a soft hyphen)
# LibreOffice writes a tab after a footnote's number, so letter.txt has one there; the footnote
# stands on a line of its own, as the reader gives it a paragraph of its own where its mark is.
set -eu
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
office() {
    soffice -env:UserInstallation="file://$profile" --headless "$@"
}
office --convert-to rtf letter.fodt body.fodt
office --convert-to txt:Text --outdir "$profile/txt" body.rtf
cp "$profile/txt/body.txt" body.libreoffice.txt
