// Numeric functions: ABS ACOS ASIN ATAN ATN2 CEILING COS DTOR FLOOR FV INT LOG LOG10 MOD PI PV
// ROUND RTOD SIN TAN.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "engine/expr/rtl_error.h"
#include "engine/expr/udf_library.h"

namespace fidora {
namespace {

// Every numeric result passes through CheckFloatResult before it is wrapped, so every function
// here shares that check on its output.
ExpValue Num(double d) {
  CheckFloatResult(d);
  return ExpValue::OfNumber(d);
}

FIDORA_UDF(TxUDFAbsolute, "ABS") {
  return Num(std::fabs(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFCeiling, "CEILING") {
  return Num(std::ceil(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFFloor, "FLOOR") {
  return Num(std::floor(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFInt, "INT") {
  return Num(std::trunc(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFSin, "SIN") {
  return Num(std::sin(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFCosine, "COS") {
  return Num(std::cos(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFTan, "TAN") {
  return Num(std::tan(call.NumberArg(1)));
}
FIDORA_UDF(TxUDFArcTan, "ATAN") {
  return Num(std::atan(call.NumberArg(1)));
}
// PI reads no arguments, and the call is cast to void only to mark it unused.
FIDORA_UDF(TxUDFPi, "PI") {
  (void)call;
  return Num(kPi);
}
FIDORA_UDF(TxUDFDegToRad, "DTOR") {
  return Num(call.NumberArg(1) * 0.017453292519943295769);
}
FIDORA_UDF(TxUDFRadToDeg, "RTOD") {
  return Num(call.NumberArg(1) * 57.295779513082320877);
}

FIDORA_UDF(TxUDFArcTan2, "ATN2") {
  const double y = call.NumberArg(1);
  const double x = call.NumberArg(2);
  return Num(std::atan2(y, x));
}

FIDORA_UDF(TxUDFArcCos, "ACOS") {
  const double x = call.NumberArg(1);
  // The domain is checked before the library call, so an argument such as 1.5 raises the range
  // error instead of yielding NaN.
  if (std::fabs(x) > 1) udf::ArgumentMustBe(Name(), "-1 to +1");
  return Num(std::acos(x));
}

FIDORA_UDF(TxUDFArcSin, "ASIN") {
  const double x = call.NumberArg(1);
  if (std::fabs(x) > 1) udf::ArgumentMustBe(Name(), "-1 to +1");
  return Num(std::asin(x));
}

FIDORA_UDF(TxUDFLog, "LOG") {
  const double x = call.NumberArg(1);
  // Zero and negatives are refused here, where std::log would otherwise give -inf or NaN.
  if (x <= 0) udf::ArgumentMustBe(Name(), "> 0");
  return Num(std::log(x));
}

FIDORA_UDF(TxUDFLog10, "LOG10") {
  const double x = call.NumberArg(1);
  if (x <= 0) udf::ArgumentMustBe(Name(), "> 0");
  return Num(std::log10(x));
}

// Remainder of the truncated values, with the sign of the dividend.
FIDORA_UDF(TxUDFMod, "MOD") {
  // Both operands are truncated first, so MOD(7.9, 2.5) is fmod(7, 2) = 1 and MOD(-7, 3) is -1. A
  // divisor such as 0.5 truncates to 0 and raises the division error.
  const double a = std::trunc(call.NumberArg(1));
  const double b = std::trunc(call.NumberArg(2));
  if (b == 0) throw ERunTimeError(kDivByZero);
  return Num(std::fmod(a, b));
}

// ROUND rounds halves away from zero, like the terminals' language (udf::RoundHalfAwayFromZero).
FIDORA_UDF(TxUDFRound, "Round") {
  const double x = call.NumberArg(1);
  // Places default to 0 and are truncated, and a non-numeric second argument also means 0.
  // ROUND(1.26, 1.9) rounds to 1 place and gives 1.3.
  return Num(udf::RoundHalfAwayFromZero(x, udf::OptionalWhole(call, 2, 0)));
}

// Growth factor c = (1 + rate)^periods and annuity factor a of the financial functions.
struct Annuity {
  double c;
  double a;
};

Annuity AnnuityFactors(double rate, double periods, std::int64_t paymentTime) {
  // With a zero rate there is no growth: c stays 1 and a equals the number of periods.
  Annuity f{1, periods};
  if (rate != 0) {
    // For rates this close to zero, log1p keeps c accurate, and a takes the first terms of the
    // series of ((1 + r)^n - 1)/r. This avoids subtracting two nearly equal numbers in (c -
    // 1)/rate.
    if (std::fabs(rate) < 6.1e-5) {
      f.c = std::exp(periods * std::log1p(rate));
      f.a = periods * (1 + rate * (periods - 1) / 2);
    } else {
      // Otherwise the closed forms are used: rate 0.1 over 2 periods gives c = 1.21 and a = 0.21 /
      // 0.1 = 2.1.
      f.c = std::pow(1 + rate, periods);
      f.a = (f.c - 1) / rate;
    }
  }
  // A payment time of 1 adds one more period of growth to each payment, turning the 2.1 above into
  // 2.31. A time of -1 is treated the same as 0.
  if (paymentTime == 1) f.a *= 1 + rate;
  return f;
}

std::int64_t PaymentTime(const TxExpFunction& call, const char* argumentName) {
  // The fifth argument is truncated when numeric and is 0 when absent or non-numeric. Only -1, 0
  // and 1 pass.
  const std::int64_t t = udf::OptionalWhole(call, 5, 0);
  if (t > 1 || t < -1) udf::ArgumentMustBe(argumentName, "0 or 1");
  return t;
}

double OptionalNumber(const TxExpFunction& call, int k) {
  const ExpValue v = call.ArgAny(k);
  // A missing or non-numeric argument counts as 0, so FV without a present value adds nothing for
  // it.
  return IsNumericType(v.type) ? v.number : 0;
}

FIDORA_UDF(TxUDFFutureValue, "FV") {
  const double payment = call.NumberArg(1);
  const double rate = call.NumberArg(2);
  const double periods = std::trunc(call.NumberArg(3));
  const double present = OptionalNumber(call, 4);
  const std::int64_t t = PaymentTime(call, "FV PaymentTime");
  // A rate of -1 or less is refused before 1 + rate could be zero or negative.
  if (rate <= -1) throw InvalidArgumentError("FutureValue");
  const Annuity f = AnnuityFactors(rate, periods, t);
  // The negated <= refuses a NaN factor as well as growth beyond 1e16.
  if (!(f.c <= 1e16)) throw InvalidArgumentError("FutureValue");
  // FV(100, 0.1, 2) traces to |-100 * 2.1 - 0 * 1.21| = 210, and the absolute value drops the sign
  // of the cash flow.
  return Num(std::fabs(-payment * f.a - present * f.c));
}

// PV has no growth limit of its own; a factor beyond the range of a double is the same
// invalid-argument error FV gives.
FIDORA_UDF(TxUDFPresentValue, "PV") {
  const double payment = call.NumberArg(1);
  const double rate = call.NumberArg(2);
  const double periods = std::trunc(call.NumberArg(3));
  const double future = OptionalNumber(call, 4);
  const std::int64_t t = PaymentTime(call, "PV PaymentTime");
  if (rate <= -1) throw InvalidArgumentError("PresentValue");
  const Annuity f = AnnuityFactors(rate, periods, t);
  // c is the divisor below, so a zero or non-finite factor raises the error instead of being
  // divided by.
  if (!std::isfinite(f.c) || !std::isfinite(f.a) || f.c == 0) {
    throw InvalidArgumentError("PresentValue");
  }
  // PV(100, 0.1, 2) is |-100 * 2.1 - 0| / 1.21, about 173.55.
  return Num(std::fabs((-payment * f.a - future) / f.c));
}

}  // namespace

void RegisterNumericFunctions(TxFunctionReg& r) {
  r.Add(std::make_shared<TxUDFAbsolute>());
  r.Add(std::make_shared<TxUDFArcCos>());
  r.Add(std::make_shared<TxUDFArcSin>());
  r.Add(std::make_shared<TxUDFArcTan>());
  r.Add(std::make_shared<TxUDFArcTan2>());
  r.Add(std::make_shared<TxUDFCeiling>());
  r.Add(std::make_shared<TxUDFCosine>());
  r.Add(std::make_shared<TxUDFDegToRad>());
  r.Add(std::make_shared<TxUDFFloor>());
  r.Add(std::make_shared<TxUDFFutureValue>());
  r.Add(std::make_shared<TxUDFInt>());
  r.Add(std::make_shared<TxUDFLog>());
  r.Add(std::make_shared<TxUDFLog10>());
  r.Add(std::make_shared<TxUDFMod>());
  r.Add(std::make_shared<TxUDFPi>());
  r.Add(std::make_shared<TxUDFPresentValue>());
  r.Add(std::make_shared<TxUDFRadToDeg>());
  r.Add(std::make_shared<TxUDFRound>());
  r.Add(std::make_shared<TxUDFSin>());
  r.Add(std::make_shared<TxUDFTan>());
}

}  // namespace fidora
