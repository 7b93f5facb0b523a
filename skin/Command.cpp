#include "skin/Command.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <vector>

namespace skin {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(const Message& msg) : QEvent(kMessageEvent), m_msg(msg) {}
  Message m_msg;
};

// Posting to the target itself (not to a central object) lets Qt discard the
// message when the target is destroyed first; the filter on the application
// object then catches it before the widget's own event handling.
class Dispatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != kMessageEvent) return false;
    Message msg = static_cast<MessageEvent*>(event)->m_msg;
    auto* target = qobject_cast<QWidget*>(receiver);
    QPointer<QWidget> guard(target);
    // The chain is taken before any hook runs; a hook may delete a window on it.
    std::vector<QPointer<QWidget>> chain;
    for (QWidget* w = target; w != nullptr; w = w->parentWidget()) chain.emplace_back(w);
    for (const QPointer<QWidget>& w : chain) {
      if (auto* hook = dynamic_cast<CMessageTarget*>(w.data())) hook->PreTranslateMessage(msg);
    }
    if (!guard) return true;
    if (msg.message == WM_COMMAND && msg.wParam == 0) return true;
    if (auto* sink = dynamic_cast<CMessageTarget*>(guard.data())) sink->OnMessage(msg);
    return true;
  }
};

}  // namespace

void InstallMessageLayer() {
  auto* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  static QPointer<Dispatcher> dispatcher;
  if (dispatcher) return;
  dispatcher = new Dispatcher(app);
  app->installEventFilter(dispatcher);
}

CMessageTarget::CMessageTarget() { InstallMessageLayer(); }

bool PostMessage(QWidget* target, unsigned message, int wParam, qintptr lParam) {
  if (!target || !QCoreApplication::instance()) return false;
  InstallMessageLayer();
  QCoreApplication::postEvent(target, new MessageEvent(Message{message, wParam, lParam}));
  return true;
}

}  // namespace skin
