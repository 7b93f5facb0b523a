#pragma once
// A tooltip for one tool window with a settable delay, behaving like the
// relayed tooltip controls of the Windows toolkit: the tip appears when
// the pointer has rested over the tool for the initial delay, goes away after
// ten times that delay, on a button press or when the pointer leaves, and a
// text changed while the tip is up is shown at once.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace skin {

class CToolTip : public QObject {
  Q_OBJECT

 public:
  CToolTip();

  // Registers tool as the window the tip belongs to; its events are relayed to the tip from then on.
  void Create(QWidget* tool);
  void SetText(const QString& text);
  QString Text() const { return m_text; }
  // The automatic delay: initial delay ms, visible for 10 x ms.
  void SetDelayTime(int ms);
  int DelayTime() const { return m_delayMs; }
  bool IsShown() const;
  void Hide();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();

  QPointer<QWidget> m_tool;
  QString m_text;
  int m_delayMs = 500;
  QTimer m_wait;
  bool m_shown = false;
};

}  // namespace skin
