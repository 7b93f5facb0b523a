#pragma once
// The player's interface texts. They live in langconfig/ beside the program,
// one UTF-16 file per language named after its Windows language identifier
// (0409.ini English, 0404.ini Chinese, 0419.ini Russian), each holding 33
// comma-ended fields. currentcfg.ini holds the language the user chose last
// (four hexadecimal digits), or nothing for the system's one. The program
// ships one in langconfig/; the one that is read and written is the user's
// copy in their settings folder, made from the shipped one on first start,
// so an install folder the user cannot write is never written to.
//
// Windows ask for texts by number (see LangText below). Everything here runs
// on the user-interface thread only; there is no locking.
#include <cstddef>
#include <string>
#include <vector>

// Entries of the text table as the player's windows use them.
namespace LangText {
constexpr int kAbout = 0;             // about menu item and about box caption
constexpr int kBrowseFolderTitle = 1; // title of the playlist's folder chooser
constexpr int kAddTip = 2;            // playlist: add (browse a folder)
constexpr int kClearTip = 3;          // playlist: clear the list
constexpr int kPlaylistCaption = 4;
constexpr int kFullScreenTip = 5;
constexpr int kSnapshotTip = 6;
constexpr int kPlayTip = 7;
constexpr int kPauseTip = 8;
constexpr int kFrameStepTip = 9;
constexpr int kStopTip = 10;
constexpr int kSlowTip = 11;
constexpr int kFastTip = 12;
constexpr int kMuteTip = 13;          // volume button while the sound is on
constexpr int kUnmuteTip = 14;        // volume button while muted
constexpr int kHideListTip = 15;      // list button while the playlist is shown
constexpr int kShowListTip = 16;      // list button while the playlist is hidden
constexpr int kOpenTip = 17;
constexpr int kLanguageMenu = 18;     // the language submenu's label, in this language
constexpr int kLanguageName = 19;     // this language's own name
constexpr int kAboutOk = 30;
constexpr int kConvertTip = 32;
constexpr int kCount = 33;            // fields of a language file
// Language k of the last listing: its submenu label and its own name.
constexpr int ListedMenuLabel(int k) { return kCount + 2 * k; }
constexpr int ListedName(int k) { return kCount + 2 * k + 1; }
}  // namespace LangText

class CLangConfig {
 public:
  static constexpr size_t kMaxFileBytes = 81920;  // longer language files are refused
  static constexpr size_t kMaxFieldChars = 255;   // a longer field is refused
  static constexpr int kMaxPrimaryLanguage = 0x38;
  static constexpr int kEnglish = 0x0409;

  // The system's language (from the locale), the shipped langconfig/ (see
  // platform::DataDir) and currentcfg.ini in the user's settings folder
  // (platform::UserConfigDir; the shipped one when there is no such folder).
  CLangConfig();
  // Another folder and system language, for tests and tools; currentcfg.ini
  // is the one in that folder.
  CLangConfig(std::string folder, int systemLangId);
  // Language files in folder, the choice kept in settingsFile, which is made
  // from folder's currentcfg.ini when it does not exist yet.
  CLangConfig(std::string folder, std::string settingsFile, int systemLangId);
  ~CLangConfig();
  CLangConfig(const CLangConfig&) = delete;
  CLangConfig& operator=(const CLangConfig&) = delete;

  // Start-up load: the language named in currentcfg.ini, or the system's one
  // when the file is empty. The user's copy is made first if it is missing.
  // When it cannot be made or written (a read-only home), the choice is read
  // from the user's copy if there is one, else from the shipped one, and
  // CanKeepChoice turns false. Fails when no currentcfg.ini can be read, or
  // when neither that language nor English loads.
  bool LoadCurrentConfig();
  // False after a start-up load that found the user's currentcfg.ini not
  // writable: a language chosen now is not kept for the next start.
  bool CanKeepChoice() const { return m_bChoiceKept; }
  // Loads one language's 33 texts (English when its file is missing). The
  // current identifier becomes the normalised one even when this fails.
  bool LoadLanguage(int nLangID);
  // Lists the language files and appends each one's menu label and name to
  // the table after the loaded texts (replacing an earlier listing's pairs).
  bool EnumLanguages();
  // Loads listed language k and lists again. nLangID receives k's identifier
  // (unless k is out of range); false when it is already current or fails.
  bool SwitchLanguage(int k, int& nLangID);

  // Entry n as the windows show it (line feeds and the leading mark or
  // carriage return removed); empty when there is no such entry.
  std::string GetText(int n) const;
  std::u16string GetTextU16(int n) const;
  int GetLangID() const { return m_nLangID; }

  int GetTextCount() const { return static_cast<int>(m_arText.size()); }
  int GetLanguageCount() const { return static_cast<int>(m_arLang.size()); }
  // The four-character code of listed language k ("0409"), empty when out of range.
  std::string GetLanguageCode(int k) const;
  const std::string& GetFolder() const { return m_strFolder; }
  std::string LanguageFilePath(int nLangID) const;
  // The choice that is read and written: the user's copy.
  std::string CurrentConfigPath() const { return m_strSettings; }
  // The choice as shipped, the source of the user's copy.
  std::string ShippedConfigPath() const;

  // Stores a language choice for the next start: its identifier as four
  // lower-case hexadecimal digits and a zero byte over the start of the
  // user's currentcfg.ini. The file is not created here (the start-up load
  // makes it); false when it cannot be written.
  bool StoreCurrentConfig(int nLangID) const;

  // (id AND 0xFF) OR 0x400: the primary language with sublanguage 1.
  static int Normalize(int nLangID) { return (nLangID & 0xFF) | 0x400; }

 private:
  std::string m_strFolder;
  std::string m_strSettings;  // currentcfg.ini that is read and written
  int m_nLangID = 0;
  std::vector<std::u16string> m_arText;  // raw fields, as read
  std::vector<std::string> m_arLang;     // listed languages' codes
  size_t m_nLoaded = 0;                  // entries that came from the loaded language file
  bool m_bChoiceKept = true;
};
