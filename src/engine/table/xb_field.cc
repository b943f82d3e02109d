/*
 * Reads and writes one field of the dataset's current record through the active handler,
 * converting between the record's raw text or the handler's typed getters and FieldValue. Value
 * picks the kind of FieldValue from the field's FieldKind, and the As* accessors convert that
 * value further, throwing EVariantError when no conversion exists. SetValue first requires the
 * dataset to be editing, then hands the value to one Store* method by kind, which converts it and
 * writes it through the handler, and finally tells the dataset the field changed. String and memo
 * text pass through OEM/ANSI translation when the dataset asks for it; blob bytes never do.
 */
#include "engine/table/xb_field.h"

#include <cmath>
#include <limits>

#include "engine/base/text_trim.h"
#include "engine/dbf/dbf_date.h"
#include "engine/table/dataset_error.h"
#include "engine/table/oem_ansi.h"
#include "engine/table/xb_dataset.h"

namespace fidora {

namespace {

// True only for a non-empty run of ASCII digits; Value uses it to reject dates holding blanks,
// signs or letters.
bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Expects text already checked by AllDigits, e.g. "0512" gives 512; it has no overflow check, so
// callers pass at most four digits.
int Digits(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

XbField::XbField(TXbDataSet& dataset, int number, std::string name, FieldKind type, int size)
    : dataset_(dataset), number_(number), name_(std::move(name)), type_(type), size_(size) {}

const char* XbField::TypeName() const {
  switch (type_) {
    case FieldKind::String:
      return "String";
    case FieldKind::SmallInt:
      return "Smallint";
    case FieldKind::Integer:
      return "Integer";
    case FieldKind::LargeInt:
      return "Int64";
    case FieldKind::Float:
      return "Double";
    case FieldKind::Date:
      return "Date";
    case FieldKind::Boolean:
      return "Boolean";
    case FieldKind::Memo:
      return "Memo";
    case FieldKind::Blob:
      return "Blob";
  }
  return "Unknown";
}

bool XbField::IsNumeric() const {
  return type_ == FieldKind::SmallInt || type_ == FieldKind::Integer ||
         type_ == FieldKind::LargeInt || type_ == FieldKind::Float;
}

FieldValue XbField::Value() const {
  TDataSetHandler& h = dataset_.ActiveHandler();
  const std::string_view raw = h.FieldRaw(number_);
  switch (type_) {
    case FieldKind::String: {
      // Trailing blanks are padding, so a field of only blanks reads as null.
      const std::string_view text = TrimTrailingBlanks(raw);
      if (text.empty()) return {};
      return dataset_.TranslateASCII() ? OemToAnsi(text) : std::string(text);
    }
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::LargeInt: {
      // Halves go to the even neighbour, as the platform's rounding does.
      const double whole = std::nearbyint(h.GetNumber(number_));
      // The negated comparison also catches NaN; 9.2e18 stays below the int64 limit of about
      // 9.22e18, so the cast cannot overflow.
      if (!(std::fabs(whole) < 9.2e18))
        throw EVariantError(ConversionMessage("Double", TypeName()));
      return static_cast<int64_t>(whole);
    }
    case FieldKind::Float:
      return h.GetNumber(number_);
    case FieldKind::Date: {
      const std::string_view text = TrimTrailingBlanks(raw);
      // The 8 digits split as 4 for the year, 2 for the month and 2 for the day.
      if (text.size() != 8 || text == "00000000" || !AllDigits(text)) return {};
      const int64_t day = TxDBFDate::EncodeDay(Digits(text.substr(0, 4)), Digits(text.substr(4, 2)),
                                               Digits(text.substr(6, 2)));
      // A day number of 0 or less reads as null too.
      if (day <= 0) return {};
      return DayNumberValue{day};
    }
    case FieldKind::Boolean:
      return h.GetLogical(number_);
    case FieldKind::Memo:
    case FieldKind::Blob: {
      // The numeric part is the memo block; 0 or less means no memo, so the value is null.
      if (h.GetNumber(number_) <= 0) return {};
      const std::string text = h.GetMemo(number_);
      // Only Memo text is translated; Blob bytes come back unchanged.
      return type_ == FieldKind::Memo && dataset_.TranslateASCII() ? OemToAnsi(text) : text;
    }
  }
  return {};
}

std::string XbField::AsString() const {
  return Value().AsText();
}

double XbField::AsFloat() const {
  const FieldValue v = Value();
  if (v.IsNull()) return 0;
  // Null gives 0 and numbers and booleans convert directly; a date throws, and text must parse as
  // a number.
  if (v.IsFloat()) return v.Float();
  if (v.IsInteger()) return static_cast<double>(v.Integer());
  if (v.IsBoolean()) return v.Boolean() ? 1 : 0;
  if (v.IsDate()) throw EVariantError(ConversionMessage("Date", "Double"));
  if (const auto number = TextToFloat(v.Text())) return *number;
  throw EVariantError(ConversionMessage("String", "Double"));
}

int64_t XbField::AsInteger() const {
  const FieldValue v = Value();
  // Integers return as they are, keeping digits a double could lose; other values go through
  // AsFloat and are rounded half to even.
  if (v.IsInteger()) return v.Integer();
  const double number = AsFloat();
  if (std::fabs(number) >= 9.2e18) throw EVariantError(ConversionMessage(v.TypeName(), "Int64"));
  return static_cast<int64_t>(std::nearbyint(number));
}

bool XbField::AsBoolean() const {
  const FieldValue v = Value();
  // Null is false and numbers are true when non-zero; text must be accepted by TextToBoolean.
  if (v.IsNull()) return false;
  if (v.IsBoolean()) return v.Boolean();
  if (v.IsInteger()) return v.Integer() != 0;
  if (v.IsFloat()) return v.Float() != 0;
  if (v.IsText())
    if (const auto b = TextToBoolean(v.Text())) return *b;
  throw EVariantError(ConversionMessage(v.TypeName(), "Boolean"));
}

int64_t XbField::AsDate() const {
  const FieldValue v = Value();
  // Null gives day 0, the same value SetAsDate treats as no date.
  if (v.IsNull()) return 0;
  if (v.IsDate()) return v.Date().day;
  if (v.IsText())
    if (const auto d = TextToDate(v.Text())) return d->day;
  throw EVariantError(ConversionMessage(v.TypeName(), "Date"));
}

void XbField::SetAsDate(int64_t day_number) {
  // A day number of 0 or less stores null, which clears the field.
  SetValue(day_number > 0 ? FieldValue(DayNumberValue{day_number}) : FieldValue());
}

// Declared noreturn, so the Store* methods never go on to dereference a failed parse.
void XbField::ConversionFailed(const FieldValue& value) const {
  throw EVariantError(ConversionMessage(value.TypeName(), TypeName()));
}

void XbField::SetValue(const FieldValue& value) {
  // The check runs before any store, so outside edit or insert state nothing is written.
  dataset_.CheckEditing();
  if (IsNumeric())
    StoreNumber(value);
  else if (type_ == FieldKind::Date)
    StoreDate(value);
  else if (type_ == FieldKind::Boolean)
    StoreBoolean(value);
  else
    StoreText(value);
  // Reached only when the store returned without throwing.
  dataset_.FieldChanged();
}

void XbField::StoreNumber(const FieldValue& value) {
  TDataSetHandler& h = dataset_.ActiveHandler();
  double number = 0;
  if (value.IsNull()) {
    // Null stores 0, since numeric fields never read back as null.
    number = 0;
  } else if (value.IsInteger()) {
    number = static_cast<double>(value.Integer());
  } else if (value.IsFloat()) {
    number = value.Float();
  } else if (value.IsBoolean()) {
    number = value.Boolean() ? 1 : 0;
  } else if (value.IsText()) {
    const auto parsed = TextToFloat(value.Text());
    if (!parsed) ConversionFailed(value);
    number = *parsed;
  } else {
    ConversionFailed(value);
  }
  // Integer kinds round half to even, then check the range: 32767.4 rounds to 32767 and is stored
  // in a SmallInt, while 32767.6 rounds to 32768 and fails.
  if (type_ != FieldKind::Float) {
    number = std::nearbyint(number);
    const double limit = type_ == FieldKind::SmallInt  ? 32767.0
                         : type_ == FieldKind::Integer ? 2147483647.0
                                                       : 9.2e18;
    if (std::fabs(number) > limit) ConversionFailed(value);
  }
  h.SetNumber(number_, number);
}

void XbField::StoreDate(const FieldValue& value) {
  TDataSetHandler& h = dataset_.ActiveHandler();
  if (value.IsNull()) {
    // Empty raw text reads back as null, because it is not 8 digits.
    h.SetFieldRaw(number_, "");
    return;
  }
  DayNumberValue day;
  if (value.IsDate()) {
    day = value.Date();
  } else if (value.IsText()) {
    const auto parsed = TextToDate(value.Text());
    if (!parsed) ConversionFailed(value);
    day = *parsed;
  } else {
    ConversionFailed(value);
  }
  h.SetDate(number_, day.day);
}

void XbField::StoreBoolean(const FieldValue& value) {
  TDataSetHandler& h = dataset_.ActiveHandler();
  bool on = false;
  if (value.IsNull()) {
    on = false;
  } else if (value.IsBoolean()) {
    on = value.Boolean();
  } else if (value.IsInteger()) {
    on = value.Integer() != 0;
  } else if (value.IsFloat()) {
    on = value.Float() != 0;
  } else if (value.IsText()) {
    const auto parsed = TextToBoolean(value.Text());
    if (!parsed) ConversionFailed(value);
    on = *parsed;
  } else {
    ConversionFailed(value);
  }
  h.SetLogical(number_, on);
}

void XbField::StoreText(const FieldValue& value) {
  TDataSetHandler& h = dataset_.ActiveHandler();
  const std::string text = value.AsText();
  // Blobs hold bytes, so only strings and memos are translated.
  const bool translate = dataset_.TranslateASCII() && type_ != FieldKind::Blob;
  const std::string stored = translate ? AnsiToOem(text) : text;
  if (type_ == FieldKind::Memo || type_ == FieldKind::Blob) {
    // A null memo or blob clears the raw field instead of writing an empty memo.
    if (value.IsNull())
      h.SetFieldRaw(number_, "");
    else
      h.SetMemo(number_, stored);
    return;
  }
  h.SetFieldRaw(number_, stored);
}

}  // namespace fidora
