#pragma once
// UTF-8 below the windows, UTF-16 where files and the designed interfaces use it.
// Malformed input never fails: each bad unit becomes U+FFFD.
#include <string>
#include <string_view>

namespace platform {
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends one code point as UTF-8 (1 to 4 bytes).
void AppendUtf8(std::string& out, char32_t cp);
}  // namespace platform
