// The go-to-time dialog: what it asks in each language, and that a time the
// owner refuses keeps it open with the reason shown.
#include <gtest/gtest.h>

#include <QTest>

#include "WindowsTestSupport.h"
#include "player/app/windows/GoToDlg.h"

namespace {

using namespace skintest;
using namespace wintest;

TEST(GoToDlg, RefusedTimeKeepsTheDialogOpenWithTheReason) {
  UseShippedPictures();
  QStringList tried;
  // The owner's answer decides: an empty string accepts the time and closes the dialog, any other
  // text is the reason to show.
  CGoToDlg dlg(nullptr, 0x0409, [&](const QString& text) {
    tried.append(text);
    return text == QLatin1String("+1:00") ? QString() : QStringLiteral("not in this file");
  });
  dlg.show();
  Pump();
  QTest::keyClicks(&dlg.m_edit, QStringLiteral("99:00"));
  QTest::keyClick(&dlg.m_edit, Qt::Key_Return);
  EXPECT_EQ(dlg.m_lblError.text(), QStringLiteral("not in this file"));
  EXPECT_TRUE(dlg.isVisible());
  // Replaces the refused text; typing again would have added to it.
  dlg.m_edit.setText(QStringLiteral("+1:00"));
  dlg.m_btnGo.click();
  // Return and the Go button each ask the owner exactly once, with the text as typed.
  EXPECT_EQ(tried, (QStringList{QStringLiteral("99:00"), QStringLiteral("+1:00")}));
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(GoToDlg, AsksInThePlayersLanguage) {
  struct Case {
    int lang;
    const char* title;
    const char* go;
  } cases[] = {{0x0409, "Go to time", "Go"}, {0x0404, "转到时间", "转到"}, {0x0419, "Перейти ко времени", "Перейти"}};
  for (const Case& c : cases) {
    // No callback is needed, since this test only cancels.
    CGoToDlg dlg(nullptr, c.lang, {});
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(dlg.m_btnGo.text(), QString::fromUtf8(c.go));
    // The example time is the same in each language, so it can be looked for without knowing the
    // translation.
    EXPECT_TRUE(dlg.m_lblPrompt.text().contains(QStringLiteral("14:32:05")));
    dlg.m_btnCancel.click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
}

}  // namespace
