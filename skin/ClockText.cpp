/*
 * Turns milliseconds into clock text by integer division, so a part second never rounds up.
 */
#include "skin/ClockText.h"

namespace skin {

QString ClockText(int64_t ms) {
  const int64_t seconds = ms < 0 ? 0 : ms / 1000;
  const QChar zero(u'0');
  const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, zero);
  // 3599999 ms gives 3599 seconds and reads 59:59; 3600000 ms reads 1:00:00.
  if (seconds < 3600) return QStringLiteral("%1:%2").arg(seconds / 60).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(ss);
}

}  // namespace skin
