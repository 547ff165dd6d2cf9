/*
 * Checks the text helpers: size and speed formatting in several languages, and translate()
 * choosing one of the seven '|'-separated parts of an entry. It also checks the seven-part layout
 * of the shipped entries and language detection from the locale variables. Both translation and
 * detection work through the one process-wide language index, so TearDown sets it back to English
 * after each test.
 */
#include "ui/Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace Quillmoran {
namespace {

class TextsTest : public ::testing::Test {
 protected:
  void TearDown() override { setLanguageIndex(0); }
};

TEST_F(TextsTest, FormattersTable) {
  struct Case {
    int language;
    double value;
    std::string size;
    std::string speed;
  };
  // Sizes keep four significant digits in a field at least four wide and speeds keep three, so
  // 1023 stays whole as a size but turns to 1.02e+03 as a speed. Units step by 1024: 5e12 / 1024^4
  // is about 4.547, and 2^50 is 1024^5, which prints with `nounit`.
  const std::vector<Case> cases = {
      {0, 0, "   0 B", " 0 B/s"},
      {0, 999, " 999 B", "999 B/s"},
      {0, 1023, "1023 B", "1.02e+03 B/s"},
      {0, 1024, "   1 kB", " 1 kB/s"},
      {0, 1536, " 1.5 kB", "1.5 kB/s"},
      // The unit is chosen before the number is cut to its digits.
      {0, 1048575, "1024 kB", "1.02e+03 kB/s"},
      {0, 12.3456 * 1048576, "12.35 MB", "12.3 MB/s"},
      {0, 3 * std::pow(1024.0, 3), "   3 GB", " 3 GB/s"},
      {0, 5e12, "4.547 To", "4.55 To/s"},
      {0, std::pow(2.0, 50), "   1 nounit", " 1 nounit"},
      {1, 0, "   0 o", " 0 o/s"},
      {1, 1536, " 1.5 ko", "1.5 ko/s"},
      {1, 5e12, "4.547 To", "4.55 To/s"},  // never translated
      {2, 10, "  10 bytes", "10 bytes/s"},
      {3, 2048, "   2 kb", " 2 kb/s"},
  };
  for (const Case& c : cases) {
    // Each row sets its own language, since formatting reads the global index.
    setLanguageIndex(c.language);
    EXPECT_EQ(formatSize(c.value), c.size) << c.value << " language " << c.language;
    EXPECT_EQ(formatSpeed(c.value), c.speed) << c.value << " language " << c.language;
  }
}

TEST_F(TextsTest, TranslatePicksThePartOfTheLanguage) {
  struct Case {
    int language;
    std::string entry;
    std::string expected;
  };
  // Parts are cut at each '|', empty ones included, and an index past the last part falls back to
  // the first, English, part. An entry with no separator comes back whole.
  const std::vector<Case> cases = {
      {1, TXT_PLAY, "Jouer"},
      {1, TXT_UNIT_B, "o"},
      {6, TXT_PLAY, "Jogar"},
      {3, TXT_UPDATE_COMPLETE, "Update beendet"},
      {1, TXT_DOWNLOADING, "Téléchargement de "},  // the trailing blank stays
      {5, "two|parts", "two"},                       // too few parts: English
      {0, "|empty english", ""},
      {1, "a||c", ""},                               // separators are not merged
      {4, "no separator", "no separator"},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    setLanguageIndex(c.language);
    EXPECT_EQ(translate(c.entry), c.expected) << c.entry << " language " << c.language;
  }
}

TEST_F(TextsTest, EveryEntryHasSevenParts) {
  for (const char* entry :
       {TXT_PLAY, TXT_OPTIONS_BUTTON, TXT_PLEASE_WAIT, TXT_UPDATING_GAME, TXT_UPDATING_APPLICATION,
        TXT_UPDATE_COMPLETE, TXT_DOWNLOADING, TXT_FILE_DOWNLOADED, TXT_INSTALLING,
        TXT_DOWNLOADING_NEW_VERSION, TXT_RESTARTING, TXT_DOWNLOAD_SPEED, TXT_OPTIONS_CAPTION,
        TXT_DEFINE_NETWORK, TXT_NO_INTERNET, TXT_NEW_VERSION_UNAVAILABLE, TXT_FILE_CORRUPTED,
        TXT_NEEDS_RESTART, TXT_INVALID_FOLDER, TXT_OPTIONS_TITLE, TXT_PROXY, TXT_PROXY_NOTE,
        TXT_USE_PROXY, TXT_PROTOCOL, TXT_PROXY_HOST, TXT_INVALID_PROXY_HOST, TXT_PROXY_PORT,
        TXT_SIGN_IN, TXT_LOGIN, TXT_PASSWORD, TXT_BITRATES, TXT_BITRATE_NOTE, TXT_GLOBAL_BITRATES,
        TXT_P2P_BITRATES, TXT_RATE_DOWN, TXT_RATE_UP, TXT_SELECT_FOLDER, TXT_FOLDER_EXPLANATION,
        TXT_UNIT_B, TXT_UNIT_KB, TXT_UNIT_MB, TXT_UNIT_GB, TXT_UNIT_BPS, TXT_UNIT_KBPS,
        TXT_UNIT_MBPS, TXT_UNIT_GBPS}) {
    // Six separators make seven parts, one for each language index from 0 to 6.
    EXPECT_EQ(std::count(entry, entry + std::strlen(entry), '|'), 6) << entry;
  }
}

TEST_F(TextsTest, LanguageFromTheLocaleEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int expected;
  };
  // The first non-empty of LC_ALL, LC_MESSAGES and LANG decides. As the rows show, a name is
  // recognised only when it has five characters before any '.' suffix, and letter case does not
  // matter (NL_nl). Unrecognised names such as it, C and POSIX give English.
  const std::vector<Case> cases = {
      {nullptr, nullptr, "fr_FR.UTF-8", 1},
      {nullptr, nullptr, "pt_BR", 6},
      {nullptr, nullptr, "de_CH.UTF-8@euro", 3},
      {nullptr, nullptr, "ja_JP.UTF-8", 0},
      {nullptr, nullptr, "NL_nl", 5},
      {nullptr, nullptr, "it", 0},        // not a five-character name
      {nullptr, nullptr, "es_ES_x", 0},
      {nullptr, nullptr, "C", 0},
      {nullptr, nullptr, "POSIX", 0},
      {nullptr, nullptr, nullptr, 0},
      {"es_ES.UTF-8", "de_DE", "fr_FR", 2},  // LC_ALL first
      {"", "de_DE", "fr_FR", 3},             // an empty value counts as unset
      {nullptr, nullptr, "fr_FR", 1},
      {"C.UTF-8", nullptr, "fr_FR", 0},      // a set LC_ALL wins even when it is English
  };
  // A null value unsets the variable, so a row can model an absent one as distinct from the empty
  // string.
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  };
  for (const Case& c : cases) {
    // Starting from index 4 each time shows that detectLanguage sets English itself instead of
    // keeping whatever was there.
    setLanguageIndex(4);
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    detectLanguage();
    EXPECT_EQ(getLanguageIndex(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace Quillmoran
