// Date functions: CTOD DATE DOW DTOC DTOS. Dates are day numbers; 0 and the value CTOD gives
// for an empty text (kNoDate) are both no date.
#include <cmath>

#include "engine/base/xb_error.h"
#include "engine/expr/exp_dates.h"
#include "engine/expr/exp_user_link.h"
#include "engine/expr/udf_library.h"

namespace fidora {
namespace {

std::int64_t WholeDay(double day) {
  return TruncToInt(day);
}

FIDORA_UDF(TxUDFCTOD, "CTOD") {
  const std::string text = call.TextArg(1);
  if (text.empty()) return ExpValue::OfDate(kNoDate);
  return ExpValue::OfDate(DayNumberFromText(text));
}

FIDORA_UDF(TxUDFDate, "DATE") {
  // The clock of the expression's owner: its table's seam, or the one its handler was given.
  if (!call.Io()) throw EXbExpression("There is no clock for DATE");
  return ExpValue::OfDate(TodayDayNumber(*call.Io()));
}

FIDORA_UDF(TxUDFDOW, "DOW") {
  const double day = call.Arg(1, ExpType::Date).number;
  return ExpValue::OfNumber(IsNoDate(day) ? 0 : DayOfWeek(WholeDay(day)));
}

// DTOC(date) is dd/mm/yyyy; DTOC(date, 1) is yyyymmdd.
FIDORA_UDF(TxUDFDTOC, "DTOC") {
  const double day = call.Arg(1, ExpType::Date).number;
  if (IsNoDate(day)) return ExpValue::OfText(std::string(10, ' '));
  const ExpValue mode = call.ArgAny(2);
  if (IsNumericType(mode.type) && mode.number == 1) {
    return ExpValue::OfText(DayNumberToFieldText(WholeDay(day)));
  }
  return ExpValue::OfText(DayNumberToDisplayText(WholeDay(day)));
}

FIDORA_UDF(TxUDFDTOS, "DTOS") {
  return ExpValue::OfText(udf::DtosText(call.Arg(1, ExpType::Date).number));
}

}  // namespace

std::string udf::DtosText(double day) {
  // A day number that is no date of the calendar (an empty date plus some days) is blank as
  // no date is, so that a key such as DTOS(SALEDATE+30) can be built on every record.
  int year = 0, month = 0, dd = 0;
  if (IsNoDate(day) || !YmdFromDayNumber(WholeDay(day), year, month, dd))
    return std::string(8, ' ');
  return DayNumberToFieldText(WholeDay(day));
}

void RegisterDateFunctions(TxFunctionReg& r) {
  r.Add(std::make_shared<TxUDFCTOD>());
  r.Add(std::make_shared<TxUDFDate>());
  r.Add(std::make_shared<TxUDFDOW>());
  r.Add(std::make_shared<TxUDFDTOC>());
  r.Add(std::make_shared<TxUDFDTOS>());
}

}  // namespace fidora
