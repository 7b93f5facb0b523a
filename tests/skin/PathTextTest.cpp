/*
 * Sends raw file-name bytes through PathFromBytes and back through PathToBytes, which must return
 * them unchanged even when they are not valid UTF-8. ReadablePath is checked on the same strings
 * as the form for display, which may lose the bad bytes. A second test starts from QString text
 * instead, where PathToBytes must give plain UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "SkinTestSupport.h"
#include "skin/PathText.h"

namespace {

using skin::PathFromBytes;
using skin::PathToBytes;
using skin::ReadablePath;

TEST(PathText, EveryByteComesBackAndOnlyBadBytesReadAsReplacement) {
  struct Case {
    const char* name;
    std::string bytes;
    QString readable;
  } cases[] = {
      {"ascii", "/v/cam 1/a.avi", "/v/cam 1/a.avi"},
      {"utf8", "/v/caf\xC3\xA9.avi", QString::fromUtf8("/v/caf\xC3\xA9.avi")},
      {"chinese", "/v/\xE5\x89\x8D\xE9\x97\xA8.avi", QString::fromUtf8("/v/\xE5\x89\x8D\xE9\x97\xA8.avi")},
      {"four bytes", "/v/\xF0\x9F\x8E\xA5.mp4", QString::fromUtf8("/v/\xF0\x9F\x8E\xA5.mp4")},
      {"latin-1", "/v/caf\xE9.avi", QString::fromUtf8("/v/caf\xEF\xBF\xBD.avi")},
      {"cut sequence", "/v/\xE6\x96.avi", QString::fromUtf8("/v/\xEF\xBF\xBD\xEF\xBF\xBD.avi")},
      {"overlong slash", "/v/\xC0\xAF.avi", QString::fromUtf8("/v/\xEF\xBF\xBD\xEF\xBF\xBD.avi")},
      {"encoded surrogate", "\xED\xA0\x80", QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"past U+10FFFF", "\xF4\x90\x80\x80", QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"0xFF", "\xFF", QString::fromUtf8("\xEF\xBF\xBD")},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const QString path = PathFromBytes(c.bytes);
    EXPECT_EQ(PathToBytes(path), c.bytes) << c.name;
    // One U+FFFD stands for each undecodable byte, not for each broken sequence: the cut E6 96
    // reads as two and the four bytes past U+10FFFF as four.
    EXPECT_EQ(ReadablePath(path), c.readable) << c.name;
  }
}

TEST(PathText, OrdinaryTextIsItsUtf8) {
  const QString text = QString::fromUtf8("/srv/\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE/\xF0\x9F\x8E\xA5 a.avi");
  EXPECT_EQ(PathToBytes(text), text.toUtf8().toStdString());
  EXPECT_EQ(ReadablePath(text), text);
  // A lone surrogate that is no escaped byte cannot be a name's byte.
  EXPECT_EQ(PathToBytes(QString(QChar(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
