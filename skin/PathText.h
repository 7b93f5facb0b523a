#pragma once
// File names on Linux are bytes, usually but not always UTF-8: a camera's
// export on a FAT stick or an old Samba share may carry Latin-1 names. The
// windows hold paths as QString, and Qt's own conversions turn every byte that
// is not UTF-8 into U+FFFD, after which the file cannot be opened again (Qt's
// folder listing even leaves such names out). Here a path keeps every byte:
// valid UTF-8 becomes its characters and each other byte b the lone surrogate
// U+DC00 + b, which no valid name contains, so the bytes come back exactly.
#include <QString>

#include <string>
#include <string_view>

namespace skin {

// The path of these bytes, every byte kept.
QString PathFromBytes(std::string_view bytes);
// The bytes of a path made by PathFromBytes (or any ordinary text, as UTF-8).
std::string PathToBytes(const QString& path);
// The path as a person reads it: each byte that was not UTF-8 shows as U+FFFD.
QString ReadablePath(const QString& path);

}  // namespace skin
