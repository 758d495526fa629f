// SPDX-License-Identifier: MIT
// The three number formats of the console: a sign position, the digits and
// one trailing blank, with single-precision values rounded to seven
// significant digits.
#include "console/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>

namespace telvaro {
namespace {

struct RealCase {
  float value;
  const char* printed;
};

// A case's name in test names: the value, to nine digits.
void PrintTo(const RealCase& c, std::ostream* os) { *os << std::setprecision(9) << c.value; }

class ShortRealFormat : public ::testing::TestWithParam<RealCase> {};

TEST_P(ShortRealFormat, PrintsSignDigitsAndOneBlank) {
  EXPECT_EQ(FormatShortReal(GetParam().value), GetParam().printed) << "value " << GetParam().value;
}

// The worked examples: sign position, body, one blank.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ShortRealFormat,
    ::testing::Values(RealCase{0.0f, " 0 "}, RealCase{3.0f, " 3 "}, RealCase{-2.0f, "-2 "}, RealCase{0.5f, " .5 "},
                      RealCase{0.001f, " .001 "}, RealCase{38912.0f, " 38912 "}, RealCase{9999999.0f, " 9999999 "},
                      RealCase{10000000.0f, " 1E+07 "}, RealCase{10240004.0f, " 1.024E+07 "},
                      RealCase{16777216.0f, " 1.677722E+07 "}, RealCase{1234567.5f, " 1234568 "},
                      RealCase{0.00000015f, " 1.5E-07 "}));

// Positions held exactly are converted to the nearest single-precision
// value first (ties to even), then rounded to seven digits.
INSTANTIATE_TEST_SUITE_P(
    ConvertedPositions, ShortRealFormat,
    ::testing::Values(RealCase{static_cast<float>(16777217), " 1.677722E+07 "},  // a tie: 16777216
                      RealCase{static_cast<float>(16777219), " 1.677722E+07 "},  // 16777220
                      RealCase{static_cast<float>(47206), " 47206 "}, RealCase{static_cast<float>(34892), " 34892 "},
                      RealCase{static_cast<float>(123456789), " 1.234568E+08 "},  // 123456792
                      RealCase{static_cast<float>(2147483647), " 2.147484E+09 "},
                      RealCase{static_cast<float>(-2147483647 - 1), "-2.147484E+09 "},
                      RealCase{static_cast<float>(99999999), " 1E+08 "},  // 100000000
                      RealCase{static_cast<float>(12345678), " 1.234568E+07 "}));

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ShortRealFormat,
    ::testing::Values(
        RealCase{-0.0f, " 0 "},  // zero has the blank sign position
        RealCase{1.0f, " 1 "}, RealCase{10.0f, " 10 "}, RealCase{1000000.0f, " 1000000 "}, RealCase{-1.0f, "-1 "},
        RealCase{-38912.0f, "-38912 "}, RealCase{-0.5f, "-.5 "}, RealCase{-16777216.0f, "-1.677722E+07 "},
        RealCase{-0.00000015f, "-1.5E-07 "}, RealCase{0.1f, " .1 "}, RealCase{0.25f, " .25 "}, RealCase{2.5f, " 2.5 "},
        RealCase{123.456f, " 123.456 "},       // 123.45600128... cut after seven digits
        RealCase{1.9999999f, " 2 "},           // 1.99999988...: the carry runs through the nines
        RealCase{0.00001f, " .00001 "},        // 9.99999974...E-06 carries into a new digit
        RealCase{0.0000001f, " .0000001 "},    // e = -7 still prints plainly
        RealCase{0.00000001f, " 1E-08 "},      // 9.99999993...E-09 carries to 1E-08
        RealCase{0.000000123f, " 1.23E-07 "},  // e = -9: exponent form
        RealCase{0.0000123f, " .0000123 "},    // e + n = -4: the point, four zeros, the digits
        RealCase{1e20f, " 1E+20 "}, RealCase{3.4028235e38f, " 3.402823E+38 "},
        RealCase{std::numeric_limits<float>::min(), " 1.175494E-38 "}, RealCase{71.0f, " 71 "},
        RealCase{67.0f, " 67 "}));

struct IntegerCase {
  std::int64_t value;
  const char* printed;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.value; }

class LongIntegerFormat : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(LongIntegerFormat, PrintsSignDigitsAndOneBlank) {
  EXPECT_EQ(FormatLongInteger(static_cast<std::int32_t>(GetParam().value)), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LongIntegerFormat,
    ::testing::Values(IntegerCase{0, " 0 "}, IntegerCase{-1, "-1 "}, IntegerCase{49152, " 49152 "},
                      IntegerCase{16777217, " 16777217 "},  // exact, never rounded
                      IntegerCase{2147483647, " 2147483647 "}, IntegerCase{-2147483648LL, "-2147483648 "}));

class IntegerFormat : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerFormat, PrintsSignDigitsAndOneBlank) {
  EXPECT_EQ(FormatInteger(static_cast<std::int16_t>(GetParam().value)), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerFormat,
                         ::testing::Values(IntegerCase{0, " 0 "}, IntegerCase{63, " 63 "}, IntegerCase{-5, "-5 "},
                                           IntegerCase{76, " 76 "}, IntegerCase{32767, " 32767 "},
                                           IntegerCase{-32768, "-32768 "}));

}  // namespace
}  // namespace telvaro
