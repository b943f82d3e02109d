/*
 * Wraps the table engine's date codec for the expression engine. Conversions between year, month
 * and day, day numbers, field text and display text all go through TxDBFDate's static encode and
 * decode or its single instance. Day numbers at or below 0 stand for no date and become blanks.
 * Positive day numbers outside kFirstDay..kLastDay raise before DayToField or DayToDisplay is
 * called, so those two only ever format calendar dates.
 */
#include "engine/expr/exp_dates.h"

#include "engine/base/xb_error.h"
#include "engine/dbf/dbf_date.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/rtl_error.h"

namespace fidora {

namespace {
constexpr std::int64_t kFirstDay = 1721426;  // 1 January 0001
constexpr std::int64_t kLastDay = 5373484;   // 31 December 9999
const TxDBFDate& Codec() {
  return TxDBFDate::Instance();
}
}  // namespace

std::int32_t DayNumberFromYmd(int year, int month, int day) {
  return static_cast<std::int32_t>(TxDBFDate::EncodeDay(year, month, day));
}

bool IsValidYmd(int year, int month, int day) {
  // A positive encoded day counts as a valid date; any other result counts as invalid.
  return TxDBFDate::EncodeDay(year, month, day) > 0;
}

bool YmdFromDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) {
  // The range is checked here so DecodeDay only sees calendar days; on false the output arguments
  // are left untouched.
  if (dayNumber < kFirstDay || dayNumber > kLastDay) return false;
  TxDBFDate::DecodeDay(dayNumber, &year, &month, &day);
  return true;
}

std::int32_t DayNumberFromText(const std::string& text) {
  std::int64_t day = 0;
  // The error quotes the text without its trailing blanks.
  if (!Codec().FieldToDay(text, &day)) throw InvalidDateError(std::string(TrimRight(text)));
  return static_cast<std::int32_t>(day);
}

namespace {
// A day number past the year 9999 cannot be written as a date.
void CheckInCalendar(std::int64_t dayNumber) {
  // Zero and negative day numbers pass unchecked, because both callers turn them into blanks
  // before calling.
  if (dayNumber > 0 && (dayNumber < kFirstDay || dayNumber > kLastDay))
    throw EXbExpression("A Date value is required but invalid");
}
}  // namespace

std::string DayNumberToFieldText(std::int64_t dayNumber) {
  if (dayNumber <= 0) return std::string(8, ' ');
  CheckInCalendar(dayNumber);
  return Codec().DayToField(dayNumber);
}

std::string DayNumberToDisplayText(std::int64_t dayNumber) {
  if (dayNumber <= 0) return std::string(10, ' ');
  CheckInCalendar(dayNumber);
  return Codec().DayToDisplay(dayNumber);
}

std::int32_t TodayDayNumber(FileIo& io) {
  return static_cast<std::int32_t>(Codec().Today(io));
}

int DayOfWeek(std::int64_t dayNumber) {
  return Codec().DayOfWeek(dayNumber);
}

}  // namespace fidora
