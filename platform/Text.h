#pragma once
// UTF-8 below the windows, UTF-16 where files and the designed interfaces use it.
// Malformed input never fails: each bad unit becomes U+FFFD.
#include <string>
#include <string_view>

namespace platform {
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
}  // namespace platform
