#pragma once

#include "documents/Document.h"

namespace documents {

// Reads an RTF document in order with Input::read (a file or a stream alike) and gives its
// text to the sink as UTF-8. Throws NotADocument when the bytes do not begin an RTF group,
// DocumentError(kDamaged) when they end inside its groups; lets the sink's exceptions pass.
void readRtf(Input& input, TextSink& sink);

} // namespace documents
