#pragma once

#include "documents/CompoundFile.h"

namespace documents {

// Whether a compound file holds a PowerPoint 97-2003 presentation.
bool holdsPresentation(const CompoundFile& file);

// Reads the presentation of a compound file into the sink: each slide's text, in the order of
// the slides, then its speaker notes; a line feed after each paragraph. The masters and the
// notes pages' furniture (slide image, number, date, header, footer) give none, nor does what
// older saves left in the file. Throws DocumentError (kEncrypted for a presentation with a
// password, kDamaged) and whatever the file or the sink throw.
void readPresentation(CompoundFile& file, std::int64_t fileSize, TextSink& sink);

} // namespace documents
