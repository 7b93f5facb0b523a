// The trelkin program as the window system sees it: its title in the language
// of the command line, and its icon.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/TestMedia.h"
#include "tests/trelkin/LanguageCases.h"

extern char** environ;

using namespace convtest;

namespace {

// The program running in the background; ended when the test is done with it.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(MV_BIN_DIR) + "/trelkin"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&m_pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) m_pid = -1;
  }
  ~Program() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  pid_t Pid() const { return m_pid; }

  // The program's top-level window, once it is shown.
  std::string WaitWindow() {
    for (int i = 0; i < 600; ++i) {
      const RunResult r = convtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_pid)});
      if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

 private:
  pid_t m_pid = -1;
};

// The value of a text property as xprop prints it: NAME(TYPE) = "value".
std::string Property(const std::string& window, const std::string& name) {
  const RunResult r = convtest::Run({"xprop", "-id", window, name});
  const auto open = r.out.find("= \"");
  if (open == std::string::npos) return r.out;
  const auto close = r.out.rfind('"');
  return r.out.substr(open + 3, close - open - 3);
}

class TrelkinProgram : public ::testing::TestWithParam<trelkintest::LanguageCase> {};

TEST_P(TrelkinProgram, TitleInTheLanguageOfTheCommandLine) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run the tests through ./project.sh test";
  Program program(GetParam().args);
  ASSERT_GT(program.Pid(), 0);
  const std::string window = program.WaitWindow();
  ASSERT_FALSE(window.empty()) << "no window shown";
  // Task bars and window lists show exactly the caption drawn in the frame.
  EXPECT_EQ(Property(window, "_NET_WM_NAME"), trelkintest::TextsOf(GetParam().language).caption);
  EXPECT_NE(convtest::Run({"xprop", "-id", window, "_NET_WM_ICON"}).out.find("Icon ("), std::string::npos)
      << "the window has no icon";
}

INSTANTIATE_TEST_SUITE_P(Cases, TrelkinProgram, ::testing::ValuesIn(trelkintest::ProgramLanguageCases()),
                         [](const auto& i) { return std::string(i.param.name); });

// --help and mistaken options are answered before any window is made: with
// no display at all (so from a terminal or a script too), help on standard
// output with status 0, a mistake on standard error with status 2.
TEST(TrelkinProgramArguments, HelpAndUnknownOptionsWithoutADisplay) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // what standard output starts with
    const char* err;  // what standard error holds
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: trelkin [--help] [LANGUAGE]\n", ""},
      {{"-h"}, 0, "Usage: trelkin", ""},
      {{"1049", "--help"}, 0, "Usage: trelkin", ""},
      {{"--fullscreen"}, 2, "", "trelkin: unknown option: --fullscreen\nTry 'trelkin --help'"},
      {{"-x"}, 2, "", "trelkin: unknown option: -x\n"},
      {{"1033", "--lang=1049"}, 2, "", "trelkin: unknown option: --lang=1049\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", std::string(MV_BIN_DIR) + "/trelkin"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = convtest::Run(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

}  // namespace
