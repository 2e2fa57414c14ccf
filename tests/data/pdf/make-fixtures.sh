#!/bin/sh
# Remakes the PDF fixtures from the texts beside them (one paragraph a line, an empty line
# between pages), and records the text pdftotext gives for each, which the tests compare with.
# Needs LibreOffice, poppler-utils and qpdf; the tests need none of them.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A flat OpenDocument text of the paragraphs, each page after the first starting on a new page.
to_fodt() {
    {
        cat <<'HEAD'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="NewPage" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/>
</style:style>
</office:automatic-styles>
<office:body><office:text>
HEAD
        sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' "$1" | awk '
            /^$/ { newPage = 1; next }
            { print (newPage ? "<text:p text:style-name=\"NewPage\">" : "<text:p>") $0 "</text:p>"
              newPage = 0 }'
        echo '</office:text></office:body></office:document>'
    }
}

for name in english russian; do
    to_fodt "$name.txt" >"$work/$name.fodt"
    soffice --headless --convert-to pdf --outdir "$work" "$work/$name.fodt" >/dev/null
    cp "$work/$name.pdf" "$name.pdf"
    pdftotext -enc UTF-8 -nopgbrk "$name.pdf" "$name.pdftotext.txt"
done

# A user password ("secret") locks the document; an owner password alone leaves it readable.
qpdf --encrypt secret owner 256 -- english.pdf locked.pdf
qpdf --encrypt "" owner 256 -- english.pdf owner-only.pdf
