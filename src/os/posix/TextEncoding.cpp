/*
 * Passes text through unchanged both ways, so a conversion always has a result, and ends lines
 * with LF.
 */
#include "os/TextEncoding.h"

namespace os {

bool HasAnsiCodePage() { return false; }
std::optional<std::string> AnsiToUtf8(const std::string& text) { return text; }
std::optional<std::string> Utf8ToAnsi(const std::string& text) { return text; }
const char* TextLineEnd() { return "\n"; }

}  // namespace os
