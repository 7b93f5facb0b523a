#include "skin/Assets.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include "platform/Paths.h"
#include "platform/Trace.h"

namespace skin {
namespace {
QMutex g_rootMutex;
QString g_root;  // empty: the shipped data folder
}  // namespace

QString AssetRoot() {
  QMutexLocker lock(&g_rootMutex);
  if (g_root.isEmpty()) return QString::fromStdString(platform::DataDir());
  return g_root;
}

void SetAssetRoot(const QString& folder) {
  QMutexLocker lock(&g_rootMutex);
  g_root = folder;
}

QString AssetPath(const QString& relative) {
  if (QDir::isAbsolutePath(relative)) return relative;
  return AssetRoot() + QLatin1Char('/') + relative;
}

QImage LoadPicture(const QString& relative) {
  QImage image(AssetPath(relative));
  if (image.isNull()) {
    platform::Trace("picture missing: %s\n", AssetPath(relative).toUtf8().constData());
    return image;
  }
  // One format for every picture keeps the stretched drawing on one fast path.
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace skin
