/*
 * Keeps the chosen language in one process-wide atomic index, sets it from the locale environment
 * and uses it to take one part of a '|'-joined entry. The size and speed formatters share
 * formatWithUnit, which divides by 1024 until the value drops below 1024, then translates the unit
 * entry for that step at call time.
 */
#include "ui/Texts.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace Quillmoran {

namespace {

// Written once before any text is shown, read from any thread afterwards.
std::atomic<int> gLanguageIndex{0};

// setLanguageIndex turns any index outside 0 to 6 into English.
constexpr int kLanguageCount = 7;

// "%W.Pg" without the C library's locale: the decimal separator is always
// a point, whatever locale a toolkit may have set for the process.
std::string formatGeneral(double value, int width, int precision) {
  // to_chars writes no terminator, so the text is taken from the buffer up to result.ptr.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string text(buffer, result.ptr);
  // Pads on the left: "1.5" at width 4 becomes " 1.5"; a longer text is kept whole.
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string formatWithUnit(double value, int width, int precision, const char* const units[4],
                           const char* teraUnit) {
  int scale = 0;
  // 1536 takes one pass to 1.5 at scale 1. Values below 1024, zero and negatives included, stay at
  // scale 0.
  while (value >= 1024) {
    value *= 1.0 / 1024;
    ++scale;
  }
  std::string unit;
  if (scale < 4) {
    unit = translate(units[scale]);
  } else if (scale == 4) {
    unit = teraUnit;  // not translated
  } else {
    unit = "nounit";
  }
  return formatGeneral(value, width, precision) + " " + unit;
}

}  // namespace

int getLanguageIndex() { return gLanguageIndex.load(std::memory_order_relaxed); }

void setLanguageIndex(int index) {
  // Relaxed ordering is enough: only this int is shared, and no other data is published along with
  // it.
  gLanguageIndex.store(index >= 0 && index < kLanguageCount ? index : 0, std::memory_order_relaxed);
}

int languageIndexFor(std::string_view canonicalName) {
  // "de_AT" passes and gives prefix "de", so index 3; "de" alone or "C" fails the length test and
  // gives 0.
  if (canonicalName.size() != 5) return 0;
  const std::string prefix{static_cast<char>(std::tolower(static_cast<unsigned char>(canonicalName[0]))),
                           static_cast<char>(std::tolower(static_cast<unsigned char>(canonicalName[1])))};
  static constexpr const char* kPrefixes[] = {"fr", "es", "de", "it", "nl", "pt"};
  for (int i = 0; i < 6; ++i) {
    // i + 1 because English is 0 and has no prefix, so "en_GB" falls through to 0 like any unknown
    // name.
    if (prefix == kPrefixes[i]) return i + 1;
  }
  return 0;
}

std::string canonicalLocaleName(std::string_view value) {
  // With neither '.' nor '@' present, find_first_of gives npos, and substr keeps the whole value.
  return std::string(value.substr(0, value.find_first_of(".@")));
}

void detectLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable is skipped, not read as English, so with LC_ALL set to "" LANG can still
    // choose the language.
    if (value == nullptr || *value == '\0') continue;
    // "C" and "POSIX" are not five characters long: English.
    setLanguageIndex(languageIndexFor(canonicalLocaleName(value)));
    return;
  }
  setLanguageIndex(0);
}

std::string translate(std::string_view entry) {
  const int index = getLanguageIndex();
  std::string_view first;
  size_t start = 0;
  // With index 2, "Play|Jouer|Jugar" yields "Play", then "Jouer", then returns "Jugar". With index
  // 5 on that entry, the loop breaks after the last part and returns "Play".
  for (int part = 0;; ++part) {
    const size_t end = entry.find('|', start);
    const std::string_view text =
        entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == 0) first = text;
    if (part == index) return std::string(text);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(first);
}

std::string formatSize(double bytes) {
  static constexpr const char* kUnits[4] = {TXT_UNIT_B, TXT_UNIT_KB, TXT_UNIT_MB, TXT_UNIT_GB};
  // Width 4 and precision 4: 1023 gives "1023 B", and 1536 gives " 1.5 kB".
  return formatWithUnit(bytes, 4, 4, kUnits, "To");
}

std::string formatSpeed(double bytesPerSecond) {
  static constexpr const char* kUnits[4] = {TXT_UNIT_BPS, TXT_UNIT_KBPS, TXT_UNIT_MBPS,
                                            TXT_UNIT_GBPS};
  // Precision 3 turns 1000 bytes per second, which stays at scale 0, into "1e+03 B/s", since
  // general format switches to an exponent from 1000 upward.
  return formatWithUnit(bytesPerSecond, 2, 3, kUnits, "To/s");
}

}  // namespace Quillmoran
