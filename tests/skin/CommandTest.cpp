/*
 * Checks the posted-message layer by logging what windows see. A post only queues the message;
 * Pump then runs the hooks from the target up through its parents, and the target gets the message
 * last, unless a hook has zeroed the command. Window writes its hook calls and deliveries to one
 * shared log, so comparing that log with an expected list checks order and content together.
 * Further tests cover posts from a worker thread and targets that are gone or null.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <string>
#include <vector>

#include "SkinTestSupport.h"
#include "platform/Thread.h"
#include "skin/Command.h"

namespace {

using skin::Message;
using skintest::Pump;

// A window whose hook logs what it saw and acts like the windows' relay rules:
// it may consume some numbers (zero them) and relay others to its parent.
class Window : public QWidget, public skin::CMessageTarget {
 public:
  Window(std::string name, std::vector<std::string>& log, QWidget* parent = nullptr)
      : QWidget(parent), m_name(std::move(name)), m_log(log) {}

  // The number is logged before the rules run, so the log shows what earlier hooks left in the
  // message. The consume rules come first, and a number they zero no longer matches a nonzero
  // relay rule.
  void PreTranslateMessage(Message& msg) override {
    m_log.push_back(m_name + ":hook:" + std::to_string(msg.wParam));
    for (int n : consume)
      if (msg.wParam == n) msg.wParam = 0;
    for (int n : relay) {
      if (msg.wParam == n) {
        // The relayed command is queued as a new message for the parent, while the current pass
        // goes on upwards with 0.
        skin::PostCommand(parentWidget(), n);
        msg.wParam = 0;
      }
    }
  }
  void OnMessage(const Message& msg) override {
    m_log.push_back(m_name + ":deliver:" + std::to_string(msg.wParam));
    deliveredOn = QThread::currentThread();
  }

  std::vector<int> consume;
  std::vector<int> relay;
  QThread* deliveredOn = nullptr;

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

// Member order matters: the log comes first because the windows keep a reference to it, and
// parents come before children. Destruction runs in reverse, so a child detaches before its Qt
// parent could try to delete it.
struct Tree {
  std::vector<std::string> log;
  Window frame{"frame", log};
  Window panel{"panel", log, &frame};
  Window bar{"bar", log, &panel};
  QWidget plainChild{&bar};  // a control without a hook of its own
};

TEST(CommandLayer, HooksSeeTheMessageFromTargetUpBeforeDelivery) {
  Tree t;
  skin::PostCommand(&t.bar, 7);
  EXPECT_TRUE(t.log.empty()) << "posting must not deliver synchronously";
  Pump();
  EXPECT_EQ(t.log, (std::vector<std::string>{"bar:hook:7", "panel:hook:7", "frame:hook:7", "bar:deliver:7"}));
}

TEST(CommandLayer, ZeroedCommandIsHiddenFromLaterHooksAndNotDelivered) {
  Tree t;
  t.panel.consume = {5};
  // The target has no hook, so the first entry comes from its nearest hooked ancestor, the bar.
  skin::PostCommand(&t.plainChild, 5);
  Pump();
  EXPECT_EQ(t.log, (std::vector<std::string>{"bar:hook:5", "panel:hook:5", "frame:hook:0"}));
}

TEST(CommandLayer, RelayedCommandIsSeenAgainOnTheNextPass) {
  Tree t;
  t.bar.relay = {3};
  t.panel.consume = {3};
  skin::PostCommand(&t.bar, 3);
  Pump();
  EXPECT_EQ(t.log, (std::vector<std::string>{"bar:hook:3", "panel:hook:0", "frame:hook:0",  // first pass
                                             "panel:hook:3", "frame:hook:0"}));            // relayed
}

TEST(CommandLayer, OtherMessagesAreDeliveredWithTheirNumbers) {
  Tree t;
  std::vector<unsigned> seen;
  struct Sink : QWidget, skin::CMessageTarget {
    std::vector<unsigned>* out = nullptr;
    void OnMessage(const Message& msg) override { out->push_back(msg.message); }
  } sink;
  sink.out = &seen;
  skin::PostMessage(&sink, skin::WM_USER + 1000, 0);
  Pump();
  EXPECT_EQ(seen, (std::vector<unsigned>{2024u}));
}

TEST(CommandLayer, PostsFromAnotherThreadAreDeliveredInOrderOnTheUiThread) {
  Tree t;
  platform::Thread worker;
  ASSERT_TRUE(worker.Start([&t] {
    for (int i = 1; i <= 50; ++i) skin::PostCommand(&t.frame, i);
    return 0u;
  }));
  // Joining before Pump means all fifty posts are already queued when delivery starts.
  ASSERT_TRUE(worker.Join(10000));
  Pump();
  std::vector<std::string> delivered;
  // The log also holds hook lines; rfind with position 0 tests whether a line starts with the
  // prefix.
  for (const std::string& line : t.log)
    if (line.rfind("frame:deliver:", 0) == 0) delivered.push_back(line);
  ASSERT_EQ(delivered.size(), 50u);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(delivered[static_cast<size_t>(i - 1)], "frame:deliver:" + std::to_string(i));
  EXPECT_EQ(t.frame.deliveredOn, QThread::currentThread());
}

TEST(CommandLayer, MessageToAWindowDestroyedBeforeDeliveryIsDropped) {
  std::vector<std::string> log;
  Window frame{"frame", log};
  auto* doomed = new Window("doomed", log, &frame);
  skin::PostCommand(doomed, 9);
  // Deleting the child also removes it from the frame's children, so the frame does not delete it
  // again. The empty log then shows that not even the frame's hook ran.
  delete doomed;
  Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(skin::PostCommand(nullptr, 9));
}

}  // namespace
