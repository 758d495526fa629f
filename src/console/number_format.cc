// SPDX-License-Identifier: MIT
#include "console/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace telvaro {

namespace {

// Builds console number text: a sign position, the digits, a trailing blank. The integer formats
// share this helper, whose 64-bit parameter lets the lowest 32-bit value be negated without
// overflow; single precision is rounded from its decimal expansion in FormatShortReal.
std::string SignedDecimal(std::int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  return text;
}

}  // namespace

std::string FormatShortReal(float value) {
  std::string text = std::signbit(value) && value != 0 ? "-" : " ";
  float magnitude = std::fabs(value);
  if (magnitude == 0 || !std::isfinite(magnitude)) return text + "0 ";

  // The exact decimal expansion of the float (glibc prints it exactly), so
  // that rounding looks at the true first dropped digit only.
  char exact[256];
  std::snprintf(exact, sizeof exact, "%.160e", static_cast<double>(magnitude));
  std::string_view expansion(exact);
  std::size_t e_at = expansion.find('e');
  int exponent = std::atoi(exact + e_at + 1);  // magnitude = d.ddd × 10^exponent
  std::string digits;
  for (char c : expansion.substr(0, e_at))
    if (c != '.') digits += c;

  std::string kept = digits.substr(0, 7);
  // Rounds half up on the eighth digit alone; a carry turns trailing nines into zeros and raises
  // the digit before them.
  if (digits.size() > 7 && digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      // All seven digits were 9: 9999999 becomes 1000000, and the exponent rises by one to make up
      // for the dropped zero.
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++exponent;
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

  int n = static_cast<int>(kept.size());
  int e = exponent - (n - 1);  // magnitude = D × 10^e
  // 1.25 has n = 3 and e = -2, so the point goes after e + n = 1 digit; 16777216 rounds to 1677722
  // with e = 1, and e + n = 8 forces exponent form.
  if (e >= -7 && e <= 7 && e + n <= 7) {
    if (e >= 0) {
      text += kept + std::string(e, '0');
    } else if (e + n > 0) {
      text += kept.substr(0, e + n) + "." + kept.substr(e + n);
    } else {
      text += "." + std::string(-(e + n), '0') + kept;
    }
  } else {
    text += kept[0];
    if (n > 1) text += "." + kept.substr(1);
    int shown = e + n - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    text += tail;
  }
  return text + " ";
}

std::string FormatLongInteger(std::int32_t value) { return SignedDecimal(value); }

std::string FormatInteger(std::int16_t value) { return SignedDecimal(value); }

}  // namespace telvaro
