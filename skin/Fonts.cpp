/*
 * Builds the skin's fonts: the family name picks a fallback list for Qt to try in order, and the
 * point size becomes a fixed pixel size.
 */
#include "skin/Fonts.h"

#include <QStringList>

namespace skin {

QFont SkinFont(const QString& family, int points) {
  QStringList families;
  if (family == QStringLiteral("微软雅黑") || family == QStringLiteral("Microsoft YaHei")) {
    families = {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                QStringLiteral("sans-serif")};
  } else if (family == QStringLiteral("Arial")) {
    families = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")};
  } else {
    families = {family, QStringLiteral("sans-serif")};
  }
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  // Adding 36, half of 72, rounds to the nearest pixel: 8 points give 804 / 72 = 11.
  font.setPixelSize((points * 96 + 36) / 72);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

}  // namespace skin
