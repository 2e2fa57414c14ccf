#!/bin/sh
# Makes the office fixtures from the flat OpenDocument sources beside this script, with
# LibreOffice (Debian 12's 7.4): each source's text, as a reader of the document sees it, is
# kept in the .txt of the same name. LibreOffice is needed only to remake them, never to test.
#   letter.fodt -> letter.docx letter.odt   (letter.txt)
#   prices.fods -> prices.xlsx prices.ods   (prices.txt)
#   slides.fodp -> slides.pptx slides.odp   (slides.txt)
#   spaces.txt  -> spaces.odt spaces.ods    (spaces.txt, a cell a line in the sheet)
# spaces.txt's lines end in spaces, lead with them, hold two in a row and tabs; LibreOffice's own
# export of each gives them back, checked below (its CSV export leaves a cell's tabs out).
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
soffice $profile --headless --infilter="Text (encoded):UTF8,LF,,," --convert-to odt --outdir . \
    spaces.txt
soffice $profile --headless --convert-to txt:Text --outdir "$work" spaces.odt
tail -c +4 "$work/spaces.txt" | cmp spaces.txt - # the export begins with a UTF-8 mark
cp spaces.txt "$work/spaces.csv"
soffice $profile --headless --infilter=CSV:124,34,76,1 --convert-to ods --outdir . "$work/spaces.csv"
soffice $profile --headless --convert-to "csv:Text - txt - csv (StarCalc):124,34,76,1" \
    --outdir "$work" spaces.ods
tr -d '\t' <spaces.txt >"$work/untabbed.txt"
sed 's/^"//; s/"$//' "$work/spaces.csv" | cmp "$work/untabbed.txt" -
# letter-docx.txt is letter.txt with the tab LibreOffice's Word export puts between a
# footnote's number and its text: a tab in the note's own text, so it counts.
