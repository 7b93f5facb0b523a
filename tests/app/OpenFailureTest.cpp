// Why a file cannot be played, found on real files of each kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "player/app/program/OpenFailure.h"
#include "tests/platform/FifoGuard.h"

namespace {

class OpenFailureTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toStdString(); }
  void Write(const char* name, const QByteArray& bytes) {
    QFile f(QString::fromStdString(Path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir m_dir;
};

TEST_F(OpenFailureTest, TellsTheKindsApart) {
  Write("notes.avi", "not a video at all\n");
  QDir(m_dir.path()).mkdir(QStringLiteral("folder.avi"));
  // Sound without pictures: a container FFmpeg reads.
  const int made = QProcess::execute(
      QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("sine=duration=1"), QStringLiteral("-y"),
                                 QString::fromStdString(Path("tone.mp4"))});
  ASSERT_EQ(made, 0) << "needs ffmpeg";

  EXPECT_EQ(DiagnoseOpenFailure(Path("missing.avi")), OpenFailure::kMissing);
  EXPECT_EQ(DiagnoseOpenFailure(Path("folder.avi")), OpenFailure::kFolder);
  EXPECT_EQ(DiagnoseOpenFailure(Path("notes.avi")), OpenFailure::kNotMedia);
  EXPECT_EQ(DiagnoseOpenFailure(Path("tone.mp4")), OpenFailure::kNoVideo);
  // A playlist is refused for what it is, not for what it names.
  Write("playlist.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ntone.mp4\n#EXT-X-ENDLIST\n");
  EXPECT_EQ(DiagnoseOpenFailure(Path("playlist.avi")), OpenFailure::kNamesOthers);
}

TEST_F(OpenFailureTest, AFileHeldByAnotherProgramIsInUse) {
  Write("held.avi", "whatever it holds\n");
  const int fd = ::open(Path("held.avi").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(DiagnoseOpenFailure(Path("held.avi")), OpenFailure::kInUse);
  ::close(fd);
  EXPECT_EQ(DiagnoseOpenFailure(Path("held.avi")), OpenFailure::kNotMedia) << "and no longer once it is let go";
}

// A FIFO or a device named like a video is no media, said at once: the
// look at the file waited for a writer to the FIFO.
TEST_F(OpenFailureTest, APipeOrADeviceIsNoMediaAndSaidAtOnce) {
  ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0600), 0);
  for (const std::string& path : {Path("pipe.avi"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    bool waited = false;
    EXPECT_EQ(testsupport::RunLettingGoOfFifo(path, [&] { return DiagnoseOpenFailure(path); }, &waited),
              OpenFailure::kNotMedia);
    EXPECT_FALSE(waited) << "the look waited for a writer";
  }
}

}  // namespace
