#!/bin/sh
# Makes the Word 2003 XML fixtures with LibreOffice (Debian 12's 7.4), which the tests never
# run: each flat OpenDocument source written as Word 2003 XML, and as .docx to hold the two
# readers against the same document (letter's .docx is ../office/letter.docx). The text a reader
# sees in each .xml is kept, by hand, in its .txt.
#   ../office/letter.fodt -> letter.xml                   (letter.txt)
#   features.fodt         -> features.xml, features.docx  (features.txt)
# LibreOffice's Word 2003 export drops tabs in a paragraph's text, writes a tracked deletion as
# plain text and hidden text as a character style that hides nothing; the .txt files hold what
# the .xml holds, and the tests name each of those differences from the .docx.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A profile of its own, so a running LibreOffice or the user's settings change nothing.
profile="-env:UserInstallation=file://$work/profile"
soffice $profile --headless --convert-to 'xml:MS Word 2003 XML' --outdir . \
    ../office/letter.fodt features.fodt
soffice $profile --headless --convert-to docx --outdir . features.fodt
