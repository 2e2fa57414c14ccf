#!/bin/sh
# Makes the Excel and PowerPoint 97-2003 fixtures from the office fixtures' flat OpenDocument
# sources with LibreOffice (7.4), which the tests themselves never run:
#   prices.xls   from ../office/prices.fods; its text is prices-xls.txt, ../office/prices.txt
#                without the formula's text: LibreOffice's Excel 97 export writes the formula
#                with no cached result, so the file holds no text of it
#   slides.ppt   from ../office/slides.fodp; its text is ../office/slides.txt
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="-env:UserInstallation=file://$work/profile"
soffice $profile --headless --convert-to xls --outdir . ../office/prices.fods
soffice $profile --headless --convert-to ppt --outdir . ../office/slides.fodp
