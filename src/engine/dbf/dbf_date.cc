/*
 * Converts between calendar dates, Julian day numbers, and the texts of D fields and of display,
 * using the integer Gregorian formulas in both directions. Day numbers <= 0 are written as blanks,
 * and blank field text reads as 0. EncodeDay's -1 marks an impossible date, which the parsers turn
 * into false or into kDay18991230. The codec holds no state, so the shared instance serves every
 * caller, and Today reads the clock through FileIo.
 */
#include "engine/dbf/dbf_date.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace fidora {
namespace {

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must already be within 1..12, since it indexes the table directly. February gets 29 days in
  // years divisible by 4, except centuries not divisible by 400.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool AllDigits(std::string_view s) {
  // Empty parts are refused, so "/12/2024" is not a date.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The width decimal digits of 0 <= value < 10^width.
void PutDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

const TxDBFDate& TxDBFDate::Instance() {
  static const TxDBFDate codec;
  return codec;
}

// Checking the date first keeps the formula from mapping 31 February onto a day in March. Example:
// 1 January 1980 gives a = 1, y = 6779, m = 10, and 1 + 306 + 2474335 + 1694 - 67 + 16 - 32045 =
// 2444240.
int64_t TxDBFDate::EncodeDay(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return -1;
  // Gregorian calendar date to Julian day number.
  const int64_t a = (14 - month) / 12;
  const int64_t y = year + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// This is the inverse of EncodeDay: b counts 400-year cycles, d counts 4-year cycles, and m counts
// months from March. That is why 12 is taken off the month, and 1 added to the year, once m
// reaches 10.
void TxDBFDate::DecodeDay(int64_t day_number, int* year, int* month, int* day) {
  const int64_t a = day_number + 32044;
  const int64_t b = (4 * a + 3) / 146097;
  const int64_t c = a - 146097 * b / 4;
  const int64_t d = (4 * c + 3) / 1461;
  const int64_t e = c - 1461 * d / 4;
  const int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

std::string TxDBFDate::DayToField(int64_t day_number) const {
  // 0 and negative numbers both mean no date.
  if (day_number <= 0) return std::string(8, ' ');
  int y, m, d;
  DecodeDay(day_number, &y, &m, &d);
  // Month and day are always two digits; the year of a day number far outside the calendar
  // is not four. Digits are put by hand: an index build on a date converts every record.
  if (y < 0 || y > 9999) return fmt::format("{:04d}{:02d}{:02d}", y, m, d);
  std::string text(8, '0');
  PutDigits(text.data(), y, 4);
  PutDigits(text.data() + 4, m, 2);
  PutDigits(text.data() + 6, d, 2);
  return text;
}

bool TxDBFDate::FieldToDay(std::string_view text, int64_t* day_number) const {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // A blank field and an all-zero field are both the empty date, and both are reported as success.
  if (text.empty() || text == "00000000") {
    *day_number = 0;
    return true;
  }
  if (text.size() == 8 && AllDigits(text)) {
    const int64_t day =
        EncodeDay(ToInt(text.substr(0, 4)), ToInt(text.substr(4, 2)), ToInt(text.substr(6, 2)));
    *day_number = day < 0 ? kDay18991230 : day;
    return true;
  }
  // Any other text, such as "25/12/2024" typed into a field, is tried as a short date.
  return ParseShortDate(text, day_number);
}

bool TxDBFDate::ParseShortDate(std::string_view text, int64_t* day_number) const {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return false;
  const size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return false;
  const std::string_view dd = text.substr(0, s1);
  const std::string_view mm = text.substr(s1 + 1, s2 - s1 - 1);
  const std::string_view yy = text.substr(s2 + 1);
  if (!AllDigits(dd) || !AllDigits(mm) || !AllDigits(yy) || dd.size() > 2 || mm.size() > 2 ||
      (yy.size() != 2 && yy.size() != 4))
    return false;
  int year = ToInt(yy);
  // A two-digit year below 50 is taken as 20xx, otherwise 19xx: "24" gives 2024 and "75" gives
  // 1975.
  if (yy.size() == 2) year += year < 50 ? 2000 : 1900;
  const int64_t day = EncodeDay(year, ToInt(mm), ToInt(dd));
  if (day < 0) return false;
  *day_number = day;
  return true;
}

bool TxDBFDate::ParseDateText(std::string_view text, int64_t* day_number) const {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string_view y, m, d;
  if (text.size() == 8 && AllDigits(text)) {
    y = text.substr(0, 4), m = text.substr(4, 2), d = text.substr(6, 2);
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  } else if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    d = text.substr(0, 2), m = text.substr(3, 2), y = text.substr(6, 4);
  } else {
    return false;
  }
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  const int64_t day = EncodeDay(ToInt(y), ToInt(m), ToInt(d));
  // For a year of at least 1, EncodeDay gives only positive numbers or -1, so this refuses exactly
  // the impossible dates.
  if (day <= 0) return false;
  *day_number = day;
  return true;
}

std::string TxDBFDate::DayToDisplay(int64_t day_number) const {
  // The blank is as wide as DisplayFormat(), which is 10 characters.
  if (day_number <= 0) return std::string(DisplayFormat().size(), ' ');
  int y, m, d;
  DecodeDay(day_number, &y, &m, &d);
  return fmt::format("{:02d}/{:02d}/{:04d}", d, m, y);
}

int64_t TxDBFDate::Today(FileIo& io) const {
  const std::time_t now = std::chrono::system_clock::to_time_t(io.Now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  return EncodeDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int TxDBFDate::DayOfWeek(int64_t day_number) const {
  if (day_number <= 0) return 0;
  // Julian day 0 was a Monday.
  return static_cast<int>((day_number + 1) % 7) + 1;
}

}  // namespace fidora
