// The function library, function by function: results, argument checks and error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "engine/base/xb_error.h"
#include "engine/expr/exp_dates.h"
#include "engine/expr/exp_registry.h"
#include "expr_test_util.h"

namespace fidora {
namespace {

using test::ExpectCases;
using test::RunExpr;

// Numeric functions: a non-number or missing argument gives an error that names the argument's
// position and the function, and an out-of-domain value gets its own text.
TEST(UdfNumeric, ResultsAndDomainErrors) {
  // Each case pairs an expression's text with its result: a type and its shown value split by "|",
  // or "!" and the error text. ATN2 takes y, then x, so ATN2(1, 0) is pi/2 and ATN2(0, -1) is pi.
  // MOD truncates both operands, so MOD(5, 0.5) divides by 0. The result takes the dividend's
  // sign: MOD(-7, 3) is -1 and MOD(7, -3) is 1.
  ExpectCases({
      {"ABS(-3)", "Number|3"},
      {"ABS('x')", "!Number needed for Argument 1 of ABS"},
      {"ABS()", "!Number needed for Argument 1 of ABS"},
      {"ACOS(1)", "Number|0"},
      {"ACOS(1.5)", "!Argument for ACOS must be -1 to +1"},
      {"ASIN(1)", "Number|1.5707963267949"},
      {"ASIN(-2)", "!Argument for ASIN must be -1 to +1"},
      {"ATAN(1)", "Number|0.785398163397448"},
      {"ATN2(1, 0)", "Number|1.5707963267949"},
      {"ATN2(0, -1)", "Number|3.14159265358979"},
      {"ATN2(1)", "!Number needed for Argument 2 of ATN2"},
      {"CEILING(1.2)", "Number|2"},
      {"CEILING(-1.2)", "Number|-1"},
      {"FLOOR(-1.2)", "Number|-2"},
      {"FLOOR(1.8)", "Number|1"},
      {"INT(-1.7)", "Number|-1"},
      {"INT(1.7)", "Number|1"},
      {"COS(0)", "Number|1"},
      {"SIN(0)", "Number|0"},
      {"TAN(0)", "Number|0"},
      {"DTOR(180)", "Number|3.14159265358979"},
      {"RTOD(PI())", "Number|180"},
      {"PI()", "Number|3.14159265358979"},
      {"LOG(1)", "Number|0"},
      {"LOG(0)", "!Argument for LOG must be > 0"},
      {"LOG10(1000)", "Number|3"},
      {"LOG10(-1)", "!Argument for LOG10 must be > 0"},
      {"MOD(7, 3)", "Number|1"},
      {"MOD(-7, 3)", "Number|-1"},
      {"MOD(7, -3)", "Number|1"},
      {"MOD(7.9, 3.9)", "Number|1"},  // both truncated first
      {"MOD(5, 0)", "!Division by zero"},
      {"MOD(5, 0.5)", "!Division by zero"},
  });
}

// ROUND rounds halves away from zero, as the terminals' language does; the decimal text of the
// value counts, not its binary approximation (2.675 is stored as 2.67499999...).
TEST(UdfNumeric, RoundHalvesAwayFromZero) {
  // A negative digit count rounds to the left of the point. ROUND(1234.5, -1) works on 123.45 tens
  // and gives 1230. ROUND(1250, -2) works on 12.5 hundreds, a half, and gives 1300. A text digit
  // count counts as 0, so 3.14159 becomes 3, and a count of 400 leaves the value as it is. A
  // result with more than 15 significant digits shows in E notation.
  ExpectCases({
      {"ROUND(2.5)", "Number|3"},
      {"ROUND(-2.5)", "Number|-3"},
      {"ROUND(2.4999)", "Number|2"},
      {"ROUND(2.675, 2)", "Number|2.68"},
      {"ROUND(-2.675, 2)", "Number|-2.68"},
      {"ROUND(1.005, 2)", "Number|1.01"},
      {"ROUND(1234.5, -1)", "Number|1230"},
      {"ROUND(1235, -1)", "Number|1240"},
      {"ROUND(1250, -2)", "Number|1300"},
      {"ROUND(3.14159, 'x')", "Number|3"},
      {"ROUND(3.14159, 400)", "Number|3.14159"},
      {"ROUND(123456789012345678, 0)", "Number|1.23456789012346E17"},
      {"ROUND('a')", "!Number needed for Argument 1 of Round"},
  });
}

TEST(UdfNumeric, FutureAndPresentValue) {
  // FV(100, 0.1, 2) is 100 * (1.1^2 - 1) / 0.1 = 210. A present value of 1000 adds 1000 * 1.21 =
  // 1210, giving 1420. PaymentTime 1 multiplies by 1 + rate: 210 * 1.1 = 231. A rate of 0 gives
  // payment times periods, and periods are truncated, so 2.9 counts as 2. PV(100, 0.1, 2) is 100 *
  // (1 - 1.1^-2) / 0.1 = 173.55...
  ExpectCases({
      {"FV(100, 0.1, 2)", "Number|210"},
      {"FV(100, 0, 5)", "Number|500"},
      {"FV(100, 0.1, 2, 1000)", "Number|1420"},
      {"FV(100, 0.1, 2, 0, 1)", "Number|231"},
      {"FV(100, 0.00001, 10)", "Number|1000.045"},
      {"FV(100, 0.1, 2.9)", "Number|210"},
      {"FV(100, 0.1, 2, 0, 2)", "!Argument for FV PaymentTime must be 0 or 1"},
      {"FV(100, -1, 2)", "!Invalid argument to FutureValue"},
      {"FV(1, 100, 10)", "!Invalid argument to FutureValue"},
      {"FV(100, 0.1)", "!Number needed for Argument 3 of FV"},
      {"PV(100, 0.1, 2)", "Number|173.553719008265"},
      {"PV(100, 0, 5)", "Number|500"},
      {"PV(100, 0.1, 2, 0, 3)", "!Argument for PV PaymentTime must be 0 or 1"},
      {"PV(100, -2, 2)", "!Invalid argument to PresentValue"},
  });
}

TEST(UdfText, TrimCaseLengthAndCodes) {
  // TRIM gives the same as RTRIM, and ALLTRIM also strips tab and carriage return. CHR truncates
  // its argument and refuses codes outside 0 to 255. SPACE of zero or a negative count gives ''.
  // VAL reads the whole text inside its outer blanks, with an exponent allowed, and gives 0 when
  // anything else follows the number, as in '12AB'.
  ExpectCases({
      {"ALLTRIM('  ab  ')", "Text|ab"},
      {"ALLTRIM(CHR(9) + 'ab' + CHR(13))", "Text|ab"},
      {"LTRIM('  a ')", "Text|a "},
      {"RTRIM('a  ')", "Text|a"},
      {"TRIM(' a  ')", "Text| a"},
      // Table text: the ASCII letters change, bytes above 127 (code page 437) stay.
      {"UPPER('abc\x9A\x81\xE1z')", "Text|ABC\x9A\x81\xE1Z"},
      {"LOWER('ABC\x8E\x84\x80Z')", "Text|abc\x8E\x84\x80z"},
      {"UPPER('\xE9\xFF\x9A')", "Text|\xE9\xFF\x9A"},
      {"UPPER(5)", "!Text needed for Argument 1 of UPPER"},
      {"LEN('AB  ')", "Number|4"},
      {"LEN('')", "Number|0"},
      {"ASC('A')", "Number|65"},
      {"ASC('\xE9')", "Number|233"},
      {"ASC('')", "Number|0"},
      {"CHR(65)", "Text|A"},
      {"CHR(65.9)", "Text|A"},
      {"CHR(256)", "!A Byte value is required but invalid"},
      {"CHR(-1)", "!A Byte value is required but invalid"},
      {"SPACE(3)", "Text|   "},
      {"SPACE(0)", "Text|"},
      {"SPACE(-2)", "Text|"},
      {"VAL('12.50')", "Number|12.5"},
      {"VAL('12AB')", "Number|0"},
      {"VAL(' 1e3 ')", "Number|1000"},
      {"VAL('-3')", "Number|-3"},
      {"VAL('')", "Number|0"},
  });
}

TEST(UdfText, SearchAndCut) {
  // AT's third argument picks the occurrence: 0 finds nothing and a text acts as 1. AT matches
  // case, ATC ignores it. LEFT pads with blanks to the asked length and truncates a fractional
  // length, while RIGHT with 0 or less returns the whole text. SUBSTR moves a start below 1 up to
  // 1 when a length is given, so ('ABC', -1, 2) is AB, but start 0 alone gives ''. STRTRAN's
  // fourth argument is the first occurrence to replace and its fifth the count, so ('ABABAB',
  // 'AB', 'X', 2, 1) skips one AB and replaces one. A missing or non-text replacement gives ''.
  // Matches do not overlap, so AAAA becomes BB.
  ExpectCases({
      {"AT('A', 'BANANA')", "Number|2"},
      {"AT('A', 'BANANA', 2)", "Number|4"},
      {"AT('A', 'BANANA', 4)", "Number|6"},  // fewer occurrences: the last one found
      {"AT('A', 'BANANA', 0)", "Number|0"},
      {"AT('A', 'BANANA', 'x')", "Number|2"},
      {"AT('X', 'BANANA')", "Number|0"},
      {"AT('ANA', 'BANANA', 2)", "Number|4"},  // occurrences overlap
      {"AT('a', 'BANANA')", "Number|0"},
      {"ATC('a', 'BANANA')", "Number|2"},
      {"AT('A')", "!Text needed for Argument 2 of AT"},
      {"LEFT('ABC', 5)", "Text|ABC  "},
      {"LEFT('ABC', 2)", "Text|AB"},
      {"LEFT('ABC', 0.01)", "Text|"},
      {"LEFT('ABC', 2.9)", "Text|AB"},
      {"RIGHT('ABC', 0)", "Text|ABC"},
      {"RIGHT('ABC', -1)", "Text|ABC"},
      {"RIGHT('ABC', 2)", "Text|BC"},
      {"RIGHT('ABC', 5)", "Text|ABC"},
      {"SUBSTR('ABC', 4)", "Text|"},
      {"SUBSTR('ABC', 0)", "Text|"},
      {"SUBSTR('ABC', 2)", "Text|BC"},
      {"SUBSTR('ABC', 2, 1)", "Text|B"},
      {"SUBSTR('ABC', 2, 9)", "Text|BC"},
      {"SUBSTR('ABC', -1, 2)", "Text|AB"},
      {"SUBSTR('ABC', 2, 0)", "Text|"},
      {"SUBSTR('ABC', 2, -1)", "Text|"},
      {"SUBSTR('ABC')", "!Number needed for Argument 2 of SUBSTR"},
      {"STRTRAN('ABABAB', 'AB', 'X', 2, 1)", "Text|ABXAB"},
      {"STRTRAN('ABABAB', 'AB', 'X')", "Text|XXX"},
      {"STRTRAN('ABABAB', 'AB', 'X', 3)", "Text|ABABX"},
      {"STRTRAN('ABABAB', 'AB')", "Text|"},
      {"STRTRAN('ABABAB', 'AB', 5)", "Text|"},
      {"STRTRAN('ABABAB', '')", "Text|ABABAB"},
      {"STRTRAN('', 'A', 'B')", "Text|"},
      {"STRTRAN('AAAA', 'AA', 'B')", "Text|BB"},
      {"STRTRAN('ABAB', 'AB', 'X', 1, 0)", "Text|ABAB"},
  });
}

TEST(UdfText, ProperAndSoundex) {
  ExpectCases({
      {"PROPER('hello WORLD-wide')", "Text|Hello World-Wide"},
      {"PROPER(\"o'neil mc2x\")", "Text|O'neil Mc2x"},
      {"PROPER('a.b,c')", "Text|A.B,C"},
      {"PROPER('\201BEL \232bel')", "Text|\201bel \232bel"},  // octal: ü, Ü
      {"PROPER('')", "Text|"},
      {"SOUNDEX('SMITH')", "Text|S530"},
      {"SOUNDEX('smith')", "Text|S530"},
      {"SOUNDEX('ALLEN')", "Text|A500"},
      {"SOUNDEX('A')", "Text|A000"},
      {"SOUNDEX('Robert')", "Text|R163"},
      {"SOUNDEX('Tymczak')", "Text|T522"},
      {"SOUNDEX('  lee  ')", "Text|L000"},
      {"SOUNDEX('1SMITH')", "Text|1253"},
      {"SOUNDEX('   ')", "Text|"},
  });
}

TEST(UdfFormat, StrAndStrZero) {
  // STR takes the width, then the decimals. A result wider than the width fills it with asterisks,
  // a width of 0 or less gives '', and a text decimal count counts as 0. Rounding to the decimals
  // can drop the sign: -0.001 at 2 decimals shows 0.00. STRZERO turns leading blanks into zeros,
  // even before a minus sign, as in 00-5.
  ExpectCases({
      {"STR(3.14159, 8, 2)", "Text|    3.14"},
      {"STR(123456, 3)", "Text|***"},
      {"STR(5)", "Text|         5"},  // default width 10 without a table
      {"STR(-5, 4)", "Text|  -5"},
      {"STR(2.5, 3)", "Text|  3"},  // halves away from zero, as ROUND
      {"STR(2.675, 5, 2)", "Text| 2.68"},
      {"STR(5, 3, 1)", "Text|5.0"},
      {"STR(5, 2, 1)", "Text|**"},
      {"STR(5, 0)", "Text|"},
      {"STR(5, -3)", "Text|"},
      {"STR(5, 4, 'x')", "Text|   5"},
      {"STR(-0.001, 6, 2)", "Text|  0.00"},
      {"STR('5')", "!Number needed for Argument 1 of STR"},
      {"STRZERO(5, 3)", "Text|005"},
      {"STRZERO(-5, 4)", "Text|00-5"},
      {"STRZERO(12.5, 6, 2)", "Text|012.50"},
      {"STRZERO(1234, 3)", "Text|***"},
  });
}

TEST(UdfFormat, Padding) {
  // Padding only lengthens, so a value already longer comes back whole. The fill text repeats and
  // is cut to fit: 'xy' over 3 places is xyx. PADC puts the odd place on the right, so 'A' in 4
  // gets 1 place left and 2 right. Numbers and logicals are padded as their shown text, and a date
  // as its day number. The fill must be a text of at least one character.
  ExpectCases({
      {"PADL(7, 3, '0')", "Text|007"},
      {"PADC('AB', 5)", "Text| AB  "},
      {"PADR('ABCDEF', 3)", "Text|ABCDEF"},  // never cut
      {"PADR('AB', 5, 'xy')", "Text|ABxyx"},
      {"PADL('AB', 5, 'xy')", "Text|xyxAB"},
      {"PADC('A', 4, '*')", "Text|*A**"},
      {"PADR('AB  ', 4, '.')", "Text|AB.."},  // trailing blanks of the value do not count
      {"PADL(1.5, 5)", "Text|  1.5"},
      {"PADR(.T., 3)", "Text|T  "},
      {"PADL({31/12/2023}, 9)", "Text|  2460310"},  // a day number as a number
      {"PADR(, 3)", "!Value needed for Argument 1 of Pad"},
      {"PADR('A', 3, 5)", "!A Char value is required but invalid"},
      {"PADR('A', 3, '')", "!A Char value is required but invalid"},
      {"PADR('A', '3')", "!Number needed for Argument 2 of PADR"},
  });
}

TEST(UdfDates, ConversionsAndNoDate) {
  // CTOD reads day/month/year with one-digit parts allowed, a two-digit year 23 as 2023, or eight
  // digits as yyyymmdd. Eight digits that are no real date give 30/12/1899 and eight zeros give no
  // date, while an invalid slashed date is an error. No date shows as blanks as wide as the
  // format. DTOC's format 1 gives yyyymmdd, but only when passed as a number. Adding 1.7 to a date
  // moves it one day. A day number before 01/01/0001 or after 31/12/9999 shows as no date. DOW
  // counts Sunday as 1 and gives 0 for no date.
  ExpectCases({
      {"CTOD('31/12/2023')", "Date|31/12/2023"},
      {"CTOD('1/2/2024')", "Date|01/02/2024"},
      {"CTOD('31/12/23')", "Date|31/12/2023"},
      {"CTOD('20231231')", "Date|31/12/2023"},
      {"CTOD('20240230')", "Date|30/12/1899"},
      {"CTOD('00000000')", "Date|          "},
      {"CTOD('30/02/2024')", "!'30/02/2024' is not a valid date"},
      {"CTOD('hello')", "!'hello' is not a valid date"},
      {"CTOD('')", "Date|          "},
      {"EMPTY(CTOD(''))", "Boolean|T"},
      {"DTOS(CTOD(''))", "Text|        "},
      {"DTOC(CTOD(''))", "Text|          "},
      {"DTOC(CTOD(''), 1)", "Text|          "},
      {"DTOC({31/12/2023})", "Text|31/12/2023"},
      {"DTOC({31/12/2023}, 1)", "Text|20231231"},
      {"DTOC({31/12/2023}, '1')", "Text|31/12/2023"},
      {"DTOS({31/12/2023})", "Text|20231231"},
      {"DTOS({})", "Text|        "},
      {"DTOS({31/12/2023} + 1.7)", "Text|20240101"},
      {"DTOS({} + 30)", "Text|        "},  // no date of the calendar: blank as no date
      {"DTOS({31/12/9999} + 1)", "Text|        "},
      {"DTOS({01/01/0001} - 1)", "Text|        "},
      {"DTOS({01/01/0001})", "Text|00010101"},
      {"DTOS('x')", "!Date needed for Argument 1 of DTOS"},
      {"DOW({31/12/2023})", "Number|1"},  // a Sunday
      {"DOW({06/01/2024})", "Number|7"},
      {"DOW({})", "Number|0"},
      {"DOW(CTOD(''))", "Number|0"},
  });
}

// Today's day number is built from the local calendar date, with tm_year counted from 1900 and
// tm_mon from 0, and compared with DATE() through its shown text.
TEST(UdfDates, DateIsToday) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::int32_t today =
      DayNumberFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_EQ(RunExpr("DATE()"), "Date|" + DayNumberToDisplayText(today));
  // DATE() - 1 is a number, which compares with a date as a day number.
  EXPECT_EQ(RunExpr("DATE() - 1 < DATE()"), "Boolean|T");
}

// An expression bound to no table reads the clock of the seam its handler was given, and one
// given none says so instead of reading the system's.
TEST(UdfDates, DateWithoutTableReadsTheHandedClock) {
  // The clock wraps the system file access and overrides only Now(), which returns local noon of
  // 29 February 2024. tm_mon 1 is February because months count from 0. tm_isdst -1 lets mktime
  // decide on daylight saving, and noon keeps the date the same under an hour's shift.
  class FixedClock : public FileIoWrapper {
   public:
    FixedClock() : FileIoWrapper(SystemFileIo()) {}
    std::chrono::system_clock::time_point Now() override {
      std::tm noon{};
      noon.tm_year = 2024 - 1900;
      noon.tm_mon = 1;
      noon.tm_mday = 29;
      noon.tm_hour = 12;
      noon.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&noon));
    }
  } clock;
  // The clock is passed at construction. Create, with a null table and an empty second argument,
  // compiles DATE() so that it reads that clock and gives the leap day.
  TxExpHandler handed(clock);
  handed.Create(nullptr, "", "DATE()");
  EXPECT_EQ(test::Show(handed.Evaluate()), "Date|29/02/2024");

  // A handler made without a clock compiles DATE() but throws EXbExpression when it is evaluated.
  TxExpHandler without_clock;
  without_clock.Create(nullptr, "", "DTOS(DATE())");
  EXPECT_THROW(without_clock.Evaluate(), EXbExpression);
}

TEST(UdfGeneral, IifEmptyDescend) {
  // IIF evaluates only the chosen branch, so a 1/0 on the other side raises nothing. EMPTY is true
  // for a text of only blanks, for zero, for no date and for .F., and is .F. with no argument.
  // DESCEND negates numbers and maps each text byte b to 256 - b, so 'A' (65) becomes 191, while 0
  // stays 0. It subtracts a date's day number from 5231808, keeps no date, and gives .F. for .T.
  // and for no argument.
  ExpectCases({
      {"IIF(1 > 2, 'a', 'b')", "Text|b"},
      {"IIF(.T., 1, 1/0)", "Number|1"},  // only the chosen value is evaluated
      {"IIF(.F., 1/0, 'x')", "Text|x"},
      {"IIF(1, 2, 3)", "!Boolean needed for Argument 1 of IIF"},
      {"EMPTY('  ')", "Boolean|T"},
      {"EMPTY('')", "Boolean|T"},
      {"EMPTY(' a')", "Boolean|F"},
      {"EMPTY(CHR(9))", "Boolean|F"},  // only blanks count
      {"EMPTY(0)", "Boolean|T"},
      {"EMPTY(0.01)", "Boolean|F"},
      {"EMPTY({})", "Boolean|T"},
      {"EMPTY({31/12/2023})", "Boolean|F"},
      {"EMPTY(.F.)", "Boolean|T"},
      {"EMPTY(.T.)", "Boolean|F"},
      {"EMPTY()", "Boolean|F"},
      {"DESCEND(5)", "Number|-5"},
      {"DESCEND(0)", "Number|0"},
      {"DESCEND('AB') = CHR(191) + CHR(190)", "Boolean|T"},
      {"DESCEND(CHR(0)) = CHR(0)", "Boolean|T"},
      {"DESCEND({31/12/2023}) = 5231808 - 2460310", "Boolean|T"},
      {"DESCEND(CTOD('')) = CTOD('')", "Boolean|T"},
      {"DESCEND(.T.)", "Boolean|F"},
      {"DESCEND()", "Boolean|F"},
  });
  // DESCEND reverses the order of texts.
  EXPECT_EQ(RunExpr("DESCEND('ABC') > DESCEND('ABD')"), "Boolean|T");
}

TEST(UdfGeneral, BetweenInlistMaxMin) {
  // BETWEEN includes both ends and ignores the value's trailing blanks. A date is compared with
  // numbers as its day number, and the bounds must be in the first argument's type family. INLIST
  // ignores trailing blanks of the first argument but not of a candidate, and it passes over
  // candidates of another type. INLIST stops at the first missing argument, so a match after it is
  // never seen. MAX and MIN stop there too: MAX(3, , 9) is 3.
  ExpectCases({
      {"BETWEEN(5, 1, 10)", "Boolean|T"},
      {"BETWEEN(5, 5, 5)", "Boolean|T"},
      {"BETWEEN(5, 6, 10)", "Boolean|F"},
      {"BETWEEN('M', 'A', 'Z')", "Boolean|T"},
      {"BETWEEN('M  ', 'A', 'M')", "Boolean|T"},
      {"BETWEEN({15/06/2023}, {01/01/2023}, {31/12/2023})", "Boolean|T"},
      {"BETWEEN({15/06/2023}, 2459000, 2470000)", "Boolean|T"},  // numeric family
      {"BETWEEN(5, 'a', 10)", "!Number needed for Argument 2 of BETWEEN"},
      {"BETWEEN('a', 'a', 1)", "!Text needed for Argument 3 of BETWEEN"},
      {"INLIST('SMITH   ', 'JONES', 'SMITH')", "Boolean|T"},
      {"INLIST('SMITH', 'JONES')", "Boolean|F"},
      {"INLIST('SMITH', 'SMITH  ')", "Boolean|F"},  // candidates are not trimmed
      {"INLIST(2, 1, 2)", "Boolean|T"},
      {"INLIST({31/12/2023}, 2460310)", "Boolean|T"},
      {"INLIST('A', 1, 'A')", "Boolean|T"},
      {"INLIST(1, 2, , 1)", "Boolean|F"},  // a missing argument ends the list
      {"INLIST()", "Boolean|F"},
      {"MAX(3, 7, 5)", "Number|7"},
      {"MIN(3, 7, 5)", "Number|3"},
      {"MAX('B', 'A')", "Text|B"},
      {"MIN(.T., .F.)", "Boolean|F"},
      {"MAX(3)", "Number|3"},
      {"MAX(3, , 9)", "Number|3"},
      {"MAX(3, 'a')", "!All arguments for Max() must be of the same type"},
      {"MIN({01/01/2023}, 5)", "!All arguments for Min() must be of the same type"},
      {"MAX()", "!A value is required for Max()"},
      {"MIN(, 1)", "!A value is required for Min()"},
  });
}

// Functions that build a text from a length refuse lengths beyond the longest field rather
// than allocating without bound.
TEST(UdfLimits, LengthsBeyondTheLongestFieldAreRefused) {
  // 65535 is the longest length accepted, and 65536 is refused. STRTRAN is checked on its result:
  // 1000 blanks each turned into 1000 blanks makes 1,000,000 and is refused, while 10 blanks into
  // 'ab' makes 20. SUBSTR instead clamps a huge start or length rather than refusing it.
  ExpectCases({
      {"LEN(SPACE(65535))", "Number|65535"},
      {"SPACE(65536)", "!A number value is required but invalid"},
      {"LEFT('a', 10 ^ 12)", "!A number value is required but invalid"},
      {"PADR('a', 10 ^ 9)", "!A number value is required but invalid"},
      {"STR(1, 100000)", "!A number value is required but invalid"},
      {"STRTRAN(SPACE(1000), ' ', SPACE(1000))", "!A number value is required but invalid"},
      {"LEN(STRTRAN(SPACE(10), ' ', 'ab'))", "Number|20"},
      {"SUBSTR('ABC', 10 ^ 300, 10 ^ 300)", "Text|"},
      {"SUBSTR('ABC', 0 - 10 ^ 300, 2)", "Text|AB"},
  });
}

TEST(UdfRegistry, EveryLibraryFunctionIsRegistered) {
  // Every function the library should hold, in alphabetical order.
  const char* names[] = {"ABS",     "ACOS",    "ALLTRIM", "ASC",     "ASIN",    "AT",    "ATAN",
                         "ATC",     "ATN2",    "BETWEEN", "CEILING", "CHR",     "COS",   "CTOD",
                         "DATE",    "DESCEND", "DOW",     "DTOC",    "DTOR",    "DTOS",  "EMPTY",
                         "FLOOR",   "FV",      "IIF",     "INLIST",  "INT",     "LEFT",  "LEN",
                         "LOG",     "LOG10",   "LOWER",   "LTRIM",   "MAX",     "MIN",   "MOD",
                         "PADC",    "PADL",    "PADR",    "PI",      "PROPER",  "PV",    "RIGHT",
                         "ROUND",   "RTOD",    "RTRIM",   "SIN",     "SOUNDEX", "SPACE", "STR",
                         "STRTRAN", "STRZERO", "SUBSTR",  "TAN",     "TRIM",    "UPPER", "VAL"};
  // Each name must be found, and the equal count means no function outside the list is registered.
  for (const char* name : names) EXPECT_NE(TxFunctionReg::Global().Find(name), nullptr) << name;
  EXPECT_EQ(TxFunctionReg::Global().size(), std::size(names));
  // Find("ROUND") reaches the function whose Name() is spelled Round, so lookup ignores case.
  EXPECT_EQ(TxFunctionReg::Global().Find("ROUND")->Name(), "Round");
  // Calls in lower or mixed case resolve as well: the expression compiles and fails only on adding
  // a text to a number.
  EXPECT_EQ(RunExpr("round(2.5) + Upper('x') = 1"), "!The two sides of an operation do not match");
}

}  // namespace
}  // namespace fidora
