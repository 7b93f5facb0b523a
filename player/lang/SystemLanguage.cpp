/*
 * Turns the name of the message locale into a Windows language identifier by table lookup.
 * SystemDefaultLangID picks the environment variable and hands its value to LangIdFromLocale,
 * which cuts the name into language, territory and modifier, then looks the language up in one
 * table and the territory in another. The result packs the sublanguage above bit 10 and the
 * primary language below it. The tables are constant and nothing is kept between calls, so the
 * outcome depends on the environment alone.
 */
#include "player/lang/SystemLanguage.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace lang {
namespace {

constexpr int kEnglishUS = 0x0409;

// ISO 639 code → Windows primary language and the sublanguage used when the
// locale names no territory we know.
struct Primary {
  // Must be lower case, since it is compared with the lowered locale name. Aliases have rows of
  // their own, such as "he" and "iw", which both give 0x0d.
  const char* code;
  int primary;
  // Also used when the territory is given but not listed: "de_BE" keeps 0x01 and gives 0x0407.
  int sub;
};
// Codes may share a primary language and differ only in the sublanguage: "hr", "sr" and "bs" are
// all 0x1a, so a wrong default here selects another language, not just another region.
constexpr Primary kPrimaries[] = {
    {"ar", 0x01, 0x01}, {"bg", 0x02, 0x01}, {"ca", 0x03, 0x01}, {"zh", 0x04, 0x02},
    {"cs", 0x05, 0x01}, {"da", 0x06, 0x01}, {"de", 0x07, 0x01}, {"el", 0x08, 0x01},
    {"en", 0x09, 0x01}, {"es", 0x0a, 0x01}, {"fi", 0x0b, 0x01}, {"fr", 0x0c, 0x01},
    {"he", 0x0d, 0x01}, {"iw", 0x0d, 0x01}, {"hu", 0x0e, 0x01}, {"is", 0x0f, 0x01},
    {"it", 0x10, 0x01}, {"ja", 0x11, 0x01}, {"ko", 0x12, 0x01}, {"nl", 0x13, 0x01},
    {"nb", 0x14, 0x01}, {"no", 0x14, 0x01}, {"nn", 0x14, 0x02}, {"pl", 0x15, 0x01},
    {"pt", 0x16, 0x02}, {"rm", 0x17, 0x01}, {"ro", 0x18, 0x01}, {"ru", 0x19, 0x01},
    {"hr", 0x1a, 0x01}, {"sr", 0x1a, 0x03}, {"bs", 0x1a, 0x05}, {"sk", 0x1b, 0x01},
    {"sq", 0x1c, 0x01}, {"sv", 0x1d, 0x01}, {"th", 0x1e, 0x01}, {"tr", 0x1f, 0x01},
    {"ur", 0x20, 0x01}, {"id", 0x21, 0x01}, {"uk", 0x22, 0x01}, {"be", 0x23, 0x01},
    {"sl", 0x24, 0x01}, {"et", 0x25, 0x01}, {"lv", 0x26, 0x01}, {"lt", 0x27, 0x01},
    {"tg", 0x28, 0x01}, {"fa", 0x29, 0x01}, {"vi", 0x2a, 0x01}, {"hy", 0x2b, 0x01},
    {"az", 0x2c, 0x01}, {"eu", 0x2d, 0x01}, {"hsb", 0x2e, 0x01}, {"dsb", 0x2e, 0x02},
    {"mk", 0x2f, 0x01}, {"st", 0x30, 0x01}, {"ts", 0x31, 0x01}, {"tn", 0x32, 0x01},
    {"ve", 0x33, 0x01}, {"xh", 0x34, 0x01}, {"zu", 0x35, 0x01}, {"af", 0x36, 0x01},
    {"ka", 0x37, 0x01}, {"fo", 0x38, 0x01}, {"hi", 0x39, 0x01}, {"mt", 0x3a, 0x01},
    {"se", 0x3b, 0x01}, {"ga", 0x3c, 0x02}, {"yi", 0x3d, 0x01}, {"ms", 0x3e, 0x01},
    {"kk", 0x3f, 0x01}, {"ky", 0x40, 0x01}, {"sw", 0x41, 0x01}, {"tk", 0x42, 0x01},
    {"uz", 0x43, 0x01}, {"tt", 0x44, 0x01}, {"bn", 0x45, 0x01}, {"pa", 0x46, 0x01},
    {"gu", 0x47, 0x01}, {"or", 0x48, 0x01}, {"ta", 0x49, 0x01}, {"te", 0x4a, 0x01},
    {"kn", 0x4b, 0x01}, {"ml", 0x4c, 0x01}, {"as", 0x4d, 0x01}, {"mr", 0x4e, 0x01},
    {"sa", 0x4f, 0x01}, {"mn", 0x50, 0x01}, {"bo", 0x51, 0x01}, {"cy", 0x52, 0x01},
    {"km", 0x53, 0x01}, {"lo", 0x54, 0x01}, {"gl", 0x56, 0x01}, {"kok", 0x57, 0x01},
    {"sd", 0x59, 0x02}, {"syr", 0x5a, 0x01}, {"si", 0x5b, 0x01}, {"iu", 0x5d, 0x01},
    {"am", 0x5e, 0x01}, {"ne", 0x61, 0x01}, {"fy", 0x62, 0x01}, {"ps", 0x63, 0x01},
    {"fil", 0x64, 0x01}, {"dv", 0x65, 0x01}, {"ha", 0x68, 0x01}, {"yo", 0x6a, 0x01},
    {"nso", 0x6c, 0x01}, {"ba", 0x6d, 0x01}, {"lb", 0x6e, 0x01}, {"kl", 0x6f, 0x01},
    {"ig", 0x70, 0x01}, {"ii", 0x78, 0x01}, {"br", 0x7e, 0x01}, {"ug", 0x80, 0x01},
    {"mi", 0x81, 0x01}, {"oc", 0x82, 0x01}, {"co", 0x83, 0x01}, {"rw", 0x87, 0x01},
    {"wo", 0x88, 0x01},
};

// Territories that Windows numbers as their own sublanguage.
struct Territory {
  // Matched by code and not by primary number, because "hr" and "bs" share 0x1a yet need different
  // values for territory BA (0x04 and 0x05).
  const char* code;
  const char* territory;
  int sub;
};
constexpr Territory kTerritories[] = {
    {"zh", "TW", 0x01}, {"zh", "CN", 0x02}, {"zh", "HK", 0x03}, {"zh", "SG", 0x04},
    {"zh", "MO", 0x05},
    {"en", "US", 0x01}, {"en", "GB", 0x02}, {"en", "AU", 0x03}, {"en", "CA", 0x04},
    {"en", "NZ", 0x05}, {"en", "IE", 0x06}, {"en", "ZA", 0x07}, {"en", "JM", 0x08},
    {"en", "BZ", 0x0a}, {"en", "TT", 0x0b}, {"en", "ZW", 0x0c}, {"en", "PH", 0x0d},
    {"en", "IN", 0x10}, {"en", "MY", 0x11}, {"en", "SG", 0x12},
    {"ar", "SA", 0x01}, {"ar", "IQ", 0x02}, {"ar", "EG", 0x03}, {"ar", "LY", 0x04},
    {"ar", "DZ", 0x05}, {"ar", "MA", 0x06}, {"ar", "TN", 0x07}, {"ar", "OM", 0x08},
    {"ar", "YE", 0x09}, {"ar", "SY", 0x0a}, {"ar", "JO", 0x0b}, {"ar", "LB", 0x0c},
    {"ar", "KW", 0x0d}, {"ar", "AE", 0x0e}, {"ar", "BH", 0x0f}, {"ar", "QA", 0x10},
    {"de", "DE", 0x01}, {"de", "CH", 0x02}, {"de", "AT", 0x03}, {"de", "LU", 0x04},
    {"de", "LI", 0x05},
    {"fr", "FR", 0x01}, {"fr", "BE", 0x02}, {"fr", "CA", 0x03}, {"fr", "CH", 0x04},
    {"fr", "LU", 0x05}, {"fr", "MC", 0x06},
    {"es", "MX", 0x02}, {"es", "ES", 0x03}, {"es", "GT", 0x04}, {"es", "CR", 0x05},
    {"es", "PA", 0x06}, {"es", "DO", 0x07}, {"es", "VE", 0x08}, {"es", "CO", 0x09},
    {"es", "PE", 0x0a}, {"es", "AR", 0x0b}, {"es", "EC", 0x0c}, {"es", "CL", 0x0d},
    {"es", "UY", 0x0e}, {"es", "PY", 0x0f}, {"es", "BO", 0x10}, {"es", "SV", 0x11},
    {"es", "HN", 0x12}, {"es", "NI", 0x13}, {"es", "PR", 0x14}, {"es", "US", 0x15},
    {"it", "IT", 0x01}, {"it", "CH", 0x02},
    {"nl", "NL", 0x01}, {"nl", "BE", 0x02},
    {"pt", "BR", 0x01}, {"pt", "PT", 0x02},
    {"sv", "SE", 0x01}, {"sv", "FI", 0x02},
    {"ru", "RU", 0x01}, {"ru", "MD", 0x02},
    {"ms", "MY", 0x01}, {"ms", "BN", 0x02},
    {"ko", "KR", 0x01},
    {"bs", "BA", 0x05}, {"hr", "HR", 0x01}, {"hr", "BA", 0x04},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holds for bytes above 0x7F.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int LangIdFromLocale(std::string_view locale) {
  // Strip "@modifier" and ".codeset", then split "ll_TT".
  std::string_view modifier;
  // The modifier comes last in a name, so it is taken off first. Cutting at the dot first would
  // lose "latin" from "sr_RS.UTF-8@latin".
  if (const auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view territory;
  // A hyphen is accepted too, so "zh-TW" splits like "zh_TW". Without a separator the territory
  // stays empty and matches no row.
  if (const auto us = locale.find_first_of("_-"); us != std::string_view::npos) {
    territory = locale.substr(us + 1);
    locale = locale.substr(0, us);
  }
  const std::string code = Lower(locale);
  const std::string terr = Upper(territory);

  for (const auto& p : kPrimaries) {
    // Whole codes are compared, so "fil" does not stop at the row for "fi".
    if (code != p.code) continue;
    int sub = p.sub;
    for (const auto& t : kTerritories) {
      if (code == t.code && terr == t.territory) {
        sub = t.sub;
        break;
      }
    }
    // Comes after the territory search so that the script wins over it: "sr_RS@latin" gives (2 <<
    // 10) | 0x1a = 0x081a, while plain "sr_RS" keeps 0x03 and gives 0x0c1a.
    if (code == "sr" && Lower(modifier) == "latin") sub = 0x02;
    // Each primary number in the table is below 0x400, so the two parts cannot overlap: "de_AT"
    // gives 0x0c00 | 0x07 = 0x0c07.
    return (sub << 10) | p.primary;
  }
  return kEnglishUS;
}

int SystemDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, but the first one with a value decides even if its
    // language is unknown: LC_ALL=C with LANG=ru_RU gives 0x0409. The null test must come first,
    // as getenv returns null for a missing variable.
    if (value != nullptr && *value != '\0') return LangIdFromLocale(value);
  }
  return kEnglishUS;
}

}  // namespace lang
