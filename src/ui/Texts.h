#pragma once

// Choosing the language and showing texts in it, and the two unit
// formatters. No toolkit: both interfaces use these.

#include <string>
#include <string_view>

#include "ui/TextTable.h"

namespace Quillmoran {

// 0 English, 1 French, 2 Spanish, 3 German, 4 Italian, 5 Dutch, 6 Portuguese.
int getLanguageIndex();
void setLanguageIndex(int index);

// The language of a canonical locale name such as "fr_FR": five characters,
// the first two (in any case) naming one of the seven languages; anything
// else is English.
int languageIndexFor(std::string_view canonicalName);

// The canonical name of a locale value from the environment: the text before
// any '.' (encoding) or '@' (modifier), so "fr_FR.UTF-8" gives "fr_FR".
std::string canonicalLocaleName(std::string_view value);

// Sets the language from the locale environment: LC_ALL, then LC_MESSAGES,
// then LANG, the first one set and not empty. "C", "POSIX" and none give
// English. Called once, before any text is shown.
void detectLanguage();

// The part of a '|'-joined entry for the current language; the English part
// when the entry has too few parts; the whole entry when it has no '|'.
std::string translate(std::string_view entry);

// A byte count with its unit in powers of 1024 ("%4.4g": 1536 gives " 1.5 kB").
std::string formatSize(double bytes);
// A rate in bytes per second ("%2.3g": 1536 gives "1.5 kB/s").
std::string formatSpeed(double bytesPerSecond);

}  // namespace Quillmoran
