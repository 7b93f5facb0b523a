#pragma once
// The skin names Windows font families; each is mapped to the same family when
// installed and to the closest common Linux families otherwise.
#include <QFont>
#include <QString>

namespace skin {

// "微软雅黑" -> Microsoft YaHei, Noto Sans CJK SC, sans-serif;
// "Arial" -> Arial, Liberation Sans, sans-serif; any other family, then sans-serif.
// Sizes are points at 96 DPI, turned into pixels so that every screen and the
// off-screen tests lay text out alike.
QFont SkinFont(const QString& family, int points);

}  // namespace skin
