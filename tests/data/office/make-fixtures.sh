#!/bin/sh
# Makes the office fixtures from the flat OpenDocument sources beside this script, with
# LibreOffice (Debian 12's 7.4): each source's text, as a reader of the document sees it, is
# kept in the .txt of the same name. LibreOffice is needed only to remake them, never to test.
#   letter.fodt -> letter.docx letter.odt   (letter.txt)
#   prices.fods -> prices.xlsx prices.ods   (prices.txt)
#   slides.fodp -> slides.pptx slides.odp   (slides.txt)
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A profile of its own, so a running LibreOffice or the user's settings change nothing.
profile="-env:UserInstallation=file://$work/profile"
soffice $profile --headless --convert-to docx --outdir . letter.fodt
soffice $profile --headless --convert-to odt --outdir . letter.fodt
soffice $profile --headless --convert-to xlsx --outdir . prices.fods
soffice $profile --headless --convert-to ods --outdir . prices.fods
soffice $profile --headless --convert-to pptx --outdir . slides.fodp
soffice $profile --headless --convert-to odp --outdir . slides.fodp
# letter-docx.txt is letter.txt with the tab LibreOffice's Word export puts between a
# footnote's number and its text: a tab in the note's own text, so it counts.
