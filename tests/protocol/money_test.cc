// Money: exact four-decimal amounts, halves to the even neighbour, overflow as an error.
#include "protocol/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace fidora {
namespace {

// Units are ten-thousandths: "0.00015" is 1.5 units, a tie that goes to the even 2, and "0.00005"
// is 0.5, which goes to 0. Any later non-zero digit, as in "0.000051", breaks the tie upward.
// Exponents apply before rounding, so "1.5E-3" is 15 units; blanks around the text and leading
// zeros are accepted.
TEST(MoneyTest, ParsesDecimalTextRoundingPastTheFourthDecimalHalfToEven) {
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"120.00", 1'200'000},  {"-10", -100'000},
      {" 2.5 ", 25'000},      {"+0.0001", 1},
      {".5", 5'000},          {"7.", 70'000},
      {"1e2", 1'000'000},     {"1.5E-3", 15},
      {"0.00005", 0},         {"0.00015", 2},
      {"0.000051", 1},        {"-0.00005", 0},
      {"-0.00015", -2},       {"149.9999", 1'499'999},
      {"000012.30", 123'000}, {"0.0000500000000001", 1},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(Money::Parse(text).Units(), units) << text;
}

TEST(MoneyTest, TextThatIsNoNumberIsAConversionError) {
  // Each rejected text raises EConvertError with the text quoted in its message, a lone sign or
  // point and a dangling exponent included.
  for (const char* text : {"", " ", "abc", "1,5", "$5", "1.2.3", "-", ".", "1e", "5 5", "0x10"}) {
    try {
      Money::Parse(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(MoneyTest, ColumnValuesAreRoundedOnTheirShortestDecimalForm) {
  EXPECT_EQ(Money::FromDouble(12.3456).Units(), 123'456);  // 12.34559999... in binary
  EXPECT_EQ(Money::FromDouble(45.5).Units(), 455'000);
  EXPECT_EQ(Money::FromDouble(0.00005).Units(), 0);  // a half: to the even 0
  EXPECT_EQ(Money::FromDouble(0.00015).Units(), 2);  // a half: to the even 2
  EXPECT_EQ(Money::FromDouble(-2.675).Units(), -26'750);
  EXPECT_EQ(Money::FromDouble(0.0).Units(), 0);
  // A value whose units do not fit in int64, and NaN, raise EIntOverflow instead of converting.
  EXPECT_THROW(Money::FromDouble(1e300), EIntOverflow);
  EXPECT_THROW(Money::FromDouble(std::numeric_limits<double>::quiet_NaN()), EIntOverflow);
  // Going back to double gives the same value as the decimal literal, so the conversion
  // round-trips for these amounts.
  EXPECT_EQ(Money::Parse("0.1").ToDouble(), 0.1);
  EXPECT_EQ(Money::Parse("118.00").ToDouble(), 118.0);
}

// AddQuotient(a, b, n) is a + b/n rounded once to four decimals: 45.5 + 120/10 = 57.5, 10/3 gives
// 3.3333, and 20/3 gives 6.6667.
TEST(MoneyTest, QuotientIsAddedExactlyAndRoundedOnce) {
  const auto m = [](const char* text) { return Money::Parse(text); };
  EXPECT_EQ(Money::AddQuotient(m("45.5"), m("120.00"), 10), m("57.5"));
  EXPECT_EQ(Money::AddQuotient(m("0"), m("10.00"), 3), m("3.3333"));
  EXPECT_EQ(Money::AddQuotient(m("0"), m("20.00"), 3), m("6.6667"));
  // 0.0001 ÷ 2 is a half of a unit: the sum decides the even neighbour, not the quotient alone.
  EXPECT_EQ(Money::AddQuotient(m("0"), m("0.0001"), 2), m("0"));
  EXPECT_EQ(Money::AddQuotient(m("0.0001"), m("0.0001"), 2), m("0.0002"));
  // -0.0003 / 2 is -1.5 units, a tie that goes to the even -2.
  EXPECT_EQ(Money::AddQuotient(m("0"), m("-0.0003"), 2), m("-0.0002"));
  // A negative divisor flips the quotient's sign: 1 + 5/(-2) = -1.5.
  EXPECT_EQ(Money::AddQuotient(m("1"), m("5"), -2), m("-1.5"));
  // The intermediate product may pass 64 bits; only the result must fit.
  const Money big = Money::FromUnits(std::numeric_limits<int64_t>::max() / 2);
  EXPECT_EQ(Money::AddQuotient(big, Money(), 1'000'000), big);
}

TEST(MoneyTest, ArithmeticOutsideTheRangeIsAnError) {
  const Money top = Money::FromUnits(std::numeric_limits<int64_t>::max());
  const Money bottom = Money::FromUnits(std::numeric_limits<int64_t>::min());
  EXPECT_THROW(top + Money::FromUnits(1), EIntOverflow);
  EXPECT_THROW(bottom - Money::FromUnits(1), EIntOverflow);
  // The int64 minimum has no positive counterpart, so negating it overflows.
  EXPECT_THROW(-bottom, EIntOverflow);
  EXPECT_THROW(Money::FromWhole(5) * (int64_t{1} << 62), EIntOverflow);
  // FromWhole scales by 10'000 units, so a whole number above max/10'000 cannot be held.
  EXPECT_THROW(Money::FromWhole(std::numeric_limits<int64_t>::max() / 1000), EIntOverflow);
  // The minimum's magnitude parses only with a minus sign; without it the value is one unit past
  // the maximum.
  EXPECT_THROW(Money::Parse("922337203685477.5808"), EIntOverflow);
  EXPECT_EQ(Money::Parse("-922337203685477.5808"), bottom);
  EXPECT_EQ(Money::FromWhole(5) * 3, Money::Parse("15"));
}

// WholePart truncates toward zero, so -2.5 gives -2, not -3.
TEST(MoneyTest, WholePartAndTwoDecimals) {
  EXPECT_EQ(Money::Parse("57.5").WholePart(), 57);
  EXPECT_EQ(Money::Parse("-2.5").WholePart(), -2);
  EXPECT_EQ(Money::Parse("12.5").TwoDecimals(), "12.50");
  EXPECT_EQ(Money::Parse("-3").TwoDecimals(), "-3.00");
  // 2.675 is exactly 26'750 units, and TwoDecimals takes that tie to 2.68.
  EXPECT_EQ(Money::Parse("2.675").TwoDecimals(), "2.68");
  // -0.0049 rounds to zero at two decimals yet keeps its minus sign.
  EXPECT_EQ(Money::Parse("-0.0049").TwoDecimals(), "-0.00");
}

}  // namespace
}  // namespace fidora
