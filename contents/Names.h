// Names and paths as kvd writes them: valid UTF-8 always, the bytes of one that is not read as Latin-1.
#pragma once

#include <string>
#include <string_view>

#include "contents/NumberFormat.h"

namespace kvdtool {

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes);
// A name or path as kvd writes it, always valid UTF-8: as it is when it is UTF-8, otherwise each byte
// read as Latin-1, so encoding the text back to Latin-1 gives the bytes.
std::string TextOf(std::string_view bytes);
// TextOf(bytes), appended.
void AppendName(TextBuffer& text, std::string_view bytes);

}  // namespace kvdtool
