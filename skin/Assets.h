#pragma once
// Skin pictures ship in pictures/ and images/: beside the programs in the
// build tree, under share/morvane once installed. Either way they are found
// from the executable, whatever the current directory is.
#include <QImage>
#include <QString>

namespace skin {

// Folder that relative picture paths are resolved against; the shipped data
// folder (platform::DataDir) unless a test or tool has set another one.
QString AssetRoot();
void SetAssetRoot(const QString& folder);

// An absolute path stays as it is; a relative one ("images/play.png") is taken
// from the asset root.
QString AssetPath(const QString& relative);

// A picture that cannot be read gives a null image: callers skip drawing it.
QImage LoadPicture(const QString& relative);

}  // namespace skin
