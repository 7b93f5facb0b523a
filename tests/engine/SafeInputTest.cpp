// A media file is outside input: a file that is really a playlist or a list
// of other files must not make the player open anything but itself, whatever
// it is called. What was opened is seen from outside the engine: the folder's
// open events and a listening socket that counts who knocks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "player/engine/SafeInput.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

namespace fs = std::filesystem;

namespace {

// Accepts and drops every connection to a port of this machine, counting them,
// so that a client that did connect neither hangs nor goes unseen.
class Listener {
 public:
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        ++m_connections;
        ::close(c);
      }
    });
  }
  ~Listener() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  int Port() const { return m_port; }
  int Connections() const { return m_connections; }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

// The names of the files opened in one folder, by anyone, while it is watched.
class OpenedFiles {
 public:
  explicit OpenedFiles(const fs::path& dir) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || ::inotify_add_watch(m_fd, dir.c_str(), IN_OPEN) < 0) ADD_FAILURE() << "cannot watch " << dir;
  }
  ~OpenedFiles() {
    if (m_fd >= 0) ::close(m_fd);
  }
  std::set<std::string> Names() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->len > 0 && ev->name[0] != '\0') m_names.insert(ev->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return m_names;
  }

 private:
  int m_fd = -1;
  std::set<std::string> m_names;
};

std::string CaseName(std::string n) {
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

struct Disguise {
  const char* name;      // what the file is called
  const char* contents;  // %LOCAL% and %ADDRESS% stand for the files it names
};

// Each names a real video beside it, which the demuxers would open, and an
// address on this machine.
const Disguise kDisguises[] = {
    {"hls_as_avi.avi",
     "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
     "#EXTINF:2.0,\n%LOCAL%\n#EXTINF:2.0,\n%ADDRESS%\n#EXT-X-ENDLIST\n"},
    {"hls_address_first.mp4",
     "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
     "#EXTINF:2.0,\n%ADDRESS%\n#EXTINF:2.0,\n%LOCAL%\n#EXT-X-ENDLIST\n"},
    {"playlist.m3u8",
     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n%LOCAL%\n#EXTINF:2.0,\n%ADDRESS%\n#EXT-X-ENDLIST\n"},
    {"concat_as_mkv.mkv", "ffconcat version 1.0\nfile %LOCAL%\nfile %ADDRESS%\n"},
    {"concat_local_only.avi", "ffconcat version 1.0\nfile %LOCAL%\n"},
};

std::string Fill(std::string text, const std::string& local, const std::string& address) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"%LOCAL%", local}, {"%ADDRESS%", address}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

class FilesNamingOthers : public ::testing::TestWithParam<Disguise> {
 protected:
  void SetUp() override {
    m_dir = fs::path(enginetest::TempDir()) / ("naming_" + std::string(GetParam().name));
    fs::create_directories(m_dir);
    fs::copy_file(enginetest::Mp4WithSound(), m_dir / "second.mp4", fs::copy_options::overwrite_existing);
    std::ofstream(m_dir / GetParam().name)
        << Fill(GetParam().contents, "second.mp4", "http://127.0.0.1:" + std::to_string(m_listener.Port()) + "/third.mp4");
  }
  std::string File() const { return (m_dir / GetParam().name).string(); }

  fs::path m_dir;
  Listener m_listener;
};

TEST_P(FilesNamingOthers, AreRefusedAndNothingElseIsOpened) {
  OpenedFiles opened(m_dir);
  {
    enginetest::Player p;
    EXPECT_FALSE(p.Open(File()));
  }
  EXPECT_EQ(opened.Names(), std::set<std::string>{GetParam().name}) << "only the file itself is read";
  EXPECT_EQ(m_listener.Connections(), 0) << "no address is visited";

  // The reason the status bar gives comes from the same verdict.
  AVFormatContext* ctx = nullptr;
  const media::InputResult r = media::OpenLocalInput(&ctx, File());
  EXPECT_EQ(r.verdict, media::InputVerdict::kNamesOthers) << r.reason;
  EXPECT_NE(r.reason.find("names other files"), std::string::npos) << r.reason;
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(opened.Names(), std::set<std::string>{GetParam().name});
}

INSTANTIATE_TEST_SUITE_P(Disguises, FilesNamingOthers, ::testing::ValuesIn(kDisguises), [](const auto& p) { return CaseName(p.param.name); });

struct Kind {
  const char* name;  // what the file is called in the folder
  std::function<void(const fs::path&)> make;
  media::InputVerdict verdict;
};

void CopyOf(const std::string& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Containers open whatever they are called; what is no video container is
// refused without blocking on it.
const Kind kKinds[] = {
    {"mp4_named.avi", [](const fs::path& p) { CopyOf(enginetest::Mp4WithSound(), p); }, media::InputVerdict::kOpened},
    {"http:colon.mp4", [](const fs::path& p) { CopyOf(enginetest::Mp4WithSound(), p); }, media::InputVerdict::kOpened},
    {"tone.avi",
     [](const fs::path& p) { CopyOf(enginetest::Container("tone.wav", "-f lavfi -i sine=duration=0.5"), p); },
     media::InputVerdict::kNotPlayed},
    {"notes.mp4", [](const fs::path& p) { std::ofstream(p) << "not a video\n"; }, media::InputVerdict::kFailed},
    {"fifo.avi", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, media::InputVerdict::kFailed},
    {"missing.avi", [](const fs::path&) {}, media::InputVerdict::kFailed},
};

class OtherKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(OtherKinds, OpenWhenTheyHoldTheirMedia) {
  const fs::path dir = fs::path(enginetest::TempDir()) / "kinds";
  fs::create_directories(dir);
  const fs::path file = dir / GetParam().name;
  fs::remove(file);
  GetParam().make(file);
  AVFormatContext* ctx = avformat_alloc_context();
  const media::InputResult r = media::OpenLocalInput(&ctx, file.string());
  EXPECT_EQ(r.verdict, GetParam().verdict) << r.reason;
  EXPECT_EQ(ctx != nullptr, r.Opened());
  if (r.Opened()) {
    EXPECT_TRUE(r.reason.empty());
    EXPECT_EQ(avformat_find_stream_info(ctx, nullptr), 0);
    EXPECT_EQ(ctx->nb_streams, 2u);
  } else {
    EXPECT_FALSE(r.reason.empty());
  }
  avformat_close_input(&ctx);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKinds, ::testing::ValuesIn(kKinds), [](const auto& p) { return CaseName(p.param.name); });

}  // namespace
