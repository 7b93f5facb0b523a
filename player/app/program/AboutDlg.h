#pragma once
// The about box: the program's icon, name and version, the keys the player
// answers to, and a rounded OK button.
#include <QLabel>

#include "skin/BlackWindow.h"
#include "skin/ButtonUI.h"

class CLangConfig;

class CAboutDlg : public skin::CBlackWindow {
  Q_OBJECT

 public:
  static constexpr const char* kVersionLine = "ZelvarPlayer, Version 1.14";
  static constexpr int kIdOk = 1;

  CAboutDlg(QWidget* parent, const CLangConfig& lang);

  // Caption (text 0), OK label (text 30), the OK button's looks, the key list.
  void OnInitDialog();
  int DoModal();

  skin::CButtonUI m_btnOk;
  QLabel m_icon;
  QLabel m_lblVersion;
  QLabel m_lblSecond;
  QLabel m_lblKeys;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CLangConfig& m_lang;
};

// The player's icon in every size it ships in.
QIcon MorvaneIcon();
