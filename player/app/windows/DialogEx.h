#pragma once
// Base of the main panel's child windows: a plain child widget that sees the
// commands posted to it and its controls (skin/Command.h), takes its texts
// from the loaded language and asks the user through replaceable dialogs.
#include <QString>
#include <QWidget>

#include "skin/Command.h"
#include "skin/Dialogs.h"

class CLangConfig;

class CDialogEx : public QWidget, public skin::CMessageTarget {
  Q_OBJECT

 public:
  explicit CDialogEx(QWidget* parent = nullptr);

  // The language the texts come from; kept by the caller. Without one every
  // text is empty. Set before OnInitDialog.
  void SetLanguage(const CLangConfig* lang) { m_pLang = lang; }
  const CLangConfig* GetLanguage() const { return m_pLang; }
  // Who answers this window's questions; the real dialogs unless a test sets
  // its own (kept by the caller, null restores the real ones).
  void SetDialogs(skin::IDialogs* dialogs);
  skin::IDialogs& Dialogs() const { return *m_pDialogs; }

  // Language text n, empty when the table has no such entry.
  QString Text(int n) const;
  // The language id of the loaded language (0 without one).
  int LangID() const;

  // Told to the user when a text the window needs is missing; the window then
  // goes on with empty texts.
  static constexpr const char* kLanguageFailed = "Initialize Language Failed !!";

 protected:
  // Fills the whole client area with colour (the windows' OnPaint).
  void FillClient(const QColor& colour);

 private:
  const CLangConfig* m_pLang = nullptr;
  skin::IDialogs* m_pDialogs;
};
