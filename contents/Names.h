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

// Whether the name's text holds a control character: below U+0020, U+007F, or U+0080 to U+009F (a
// UTF-8 C2 80 to C2 9F, or a byte 80 to 9F of a name read as Latin-1). On a terminal such a character
// moves the cursor, erases lines, rings or sets the window's title instead of being shown.
bool HasControlCharacter(std::string_view bytes);
// A name or path as text output shows it, safe on a terminal: TextOf(bytes) with each control character
// escaped as C writes it, \t, \n and \r, \xHH for the others below U+0020 and U+007F, \u0080 to \u009f
// for the C1 ones. A backslash is doubled only where it would otherwise read as the start of such an
// escape (before another backslash, a t, n, r, x or u, or a control character): a name without control
// characters shows as it is unless it has such a pair (C:\temp shows as C:\\temp), and no two names
// show alike. JSON strings have escapes of their own and take TextOf.
std::string ShownText(std::string_view bytes);
// ShownText(bytes), appended.
void AppendShown(TextBuffer& text, std::string_view bytes);

}  // namespace kvdtool
