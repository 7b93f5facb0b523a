#pragma once
// Posted window messages between the windows of one program.
//
// A control tells its parent about a click by posting a small command number.
// The message is queued to the UI thread; before it is delivered it is offered
// to the PreTranslateMessage hook of the window it is addressed to and then of
// each ancestor in turn. A hook may act on it, post it on (usually to its own
// parent, where it is seen again on the next pass) or set wParam to 0 so that
// the ancestors after it see nothing to act on. What is left is delivered to
// the target's OnMessage.
#include <QtGlobal>

class QWidget;

namespace skin {

inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_USER = 0x0400;

struct Message {
  unsigned message = WM_COMMAND;
  int wParam = 0;
  qintptr lParam = 0;
};

// Mix-in for windows that hook or receive posted messages.
class CMessageTarget {
 public:
  CMessageTarget();
  CMessageTarget(const CMessageTarget&) = delete;
  CMessageTarget& operator=(const CMessageTarget&) = delete;
  virtual ~CMessageTarget() = default;

  // Sees every message posted to this window or to any of its descendants.
  virtual void PreTranslateMessage(Message& msg) { (void)msg; }
  // Receives a message posted to this window once every hook has seen it;
  // a WM_COMMAND whose wParam a hook zeroed is not delivered.
  virtual void OnMessage(const Message& msg) { (void)msg; }
};

// Queues a message for target on the UI thread; callable from any thread. The
// target must still exist when this is called (threads that post are joined
// before the windows they post to go away); if it is destroyed before the
// message is delivered, the message is dropped. False for a null target or
// when no application object exists.
bool PostMessage(QWidget* target, unsigned message, int wParam, qintptr lParam = 0);
inline bool PostCommand(QWidget* target, int wParam) { return PostMessage(target, WM_COMMAND, wParam, 0); }

// Installs the delivery of posted messages; every skin window calls it when it
// is made, and so may a program before it posts anything. UI thread only.
void InstallMessageLayer();

}  // namespace skin
