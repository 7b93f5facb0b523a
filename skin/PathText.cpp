/*
 * Carries file paths between raw bytes and QString without losing bytes that are not UTF-8.
 * PathFromBytes turns each such byte into a lone low surrogate, which well-formed UTF-8 can never
 * produce, and PathToBytes turns it back into the same byte. ReadablePath replaces these escapes
 * for display, so its result no longer leads back to the original bytes.
 */
#include "skin/PathText.h"

#include "platform/Text.h"

namespace skin {
namespace {
using platform::AppendUtf8;

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 sequence at bytes[i], and its
// length; 0 when the bytes there are not one (overlong forms, surrogates and
// values past U+10FFFF included).
int DecodeOne(std::string_view bytes, size_t i, char32_t& cp) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = at(i);
  const size_t left = bytes.size() - i;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // C0 and C1 could only start overlong forms. The length is tested before the next byte is read,
  // so a sequence cut off at the end stays in bounds.
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && IsContinuation(at(i + 1))) {
    cp = (char32_t{c & 0x1Fu} << 6) | (at(i + 1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && IsContinuation(at(i + 1)) && IsContinuation(at(i + 2))) {
    cp = (char32_t{c & 0x0Fu} << 12) | (char32_t{at(i + 1) & 0x3Fu} << 6) | (at(i + 2) & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && IsContinuation(at(i + 1)) && IsContinuation(at(i + 2)) &&
      IsContinuation(at(i + 3))) {
    cp = (char32_t{c & 0x07u} << 18) | (char32_t{at(i + 1) & 0x3Fu} << 12) | (char32_t{at(i + 2) & 0x3Fu} << 6) |
         (at(i + 3) & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Escapes span DC80 to DCFF only, since bytes below 0x80 always decode as themselves.
bool IsEscape(char16_t u) { return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF; }

}  // namespace

QString PathFromBytes(std::string_view bytes) {
  QString path;
  path.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const int n = DecodeOne(bytes, i, cp);
    if (n == 0) {
      // Only this one byte is escaped and decoding resumes at the next: E4 41 becomes DCE4
      // followed by "A".
      path += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves F600, giving D83D and DE00.
      const char32_t v = cp - 0x10000;
      path += QChar(static_cast<char16_t>(0xD800 + (v >> 10)));
      path += QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      path += QChar(static_cast<char16_t>(cp));
    }
    i += static_cast<size_t>(n);
  }
  return path;
}

std::string PathToBytes(const QString& path) {
  std::string out;
  out.reserve(static_cast<size_t>(path.size()));
  const qsizetype n = path.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = path.at(i).unicode();
    // Pairs must be recognised before escapes, because a real low half can fall in the escape
    // range: U+1F480 is D83D DC80, and its DC80 is not byte 80.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t low = path.at(i + 1).unicode();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800u) << 10) + (low - 0xDC00u));
        ++i;
        continue;
      }
    }
    if (IsEscape(u)) {
      out += static_cast<char>(u - kEscapeBase);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);  // a lone surrogate that is no escaped byte
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

QString ReadablePath(const QString& path) {
  QString readable = path;
  for (qsizetype i = 0; i < readable.size(); ++i) {
    const char16_t u = readable.at(i).unicode();
    // Leaves the low half of a real pair alone, by the same rule as PathToBytes.
    const bool paired = i > 0 && readable.at(i - 1).isHighSurrogate();
    if (IsEscape(u) && !paired) readable[i] = QChar(0xFFFD);
  }
  return readable;
}

}  // namespace skin
