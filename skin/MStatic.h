#pragma once
// A one-line label of the player's dark skin: light grey text on the skin's
// background colour.
#include <QString>

#include "skin/SkinWidget.h"

namespace skin {

class CMStatic : public CSkinWidget {
  Q_OBJECT

 public:
  enum Align { kLeft = 1, kRight = 2 };

  explicit CMStatic(QWidget* parent = nullptr);

  // Callable from any thread: from another thread the text is handed to the
  // UI thread, which shows it. The label must outlive the calling thread.
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return m_strText; }

  int m_nAlign = kLeft;  // 2 right; anything else left

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_strText;
};

}  // namespace skin
