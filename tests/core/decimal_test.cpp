/*
 * Pins down how Decimal reads, calculates, rounds, compares and prints, for values of up to 96
 * bits of magnitude and 28 decimal places. A typical test walks a table of cases: text is parsed,
 * an operation runs, and the result is turned back into text and matched against the table. Text
 * is used because equality ignores scale and the sign of zero, so comparing values would miss a
 * wrong trailing zero or a lost minus. Refusals are checked twice, by the kind or message of the
 * thrown DecimalError and by the empty result of the non-throwing form. One test swaps the tables
 * for random operands checked against 128-bit integers. The tests share no mutable state and can
 * run in any order.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvinta::core {
namespace {

using DecimalKind = DecimalError::Kind;

// Equal to 2^96 - 1, the largest magnitude that fits. It has 29 digits, but not every 29-digit
// number fits, so many edge cases sit one unit either side of it.
const std::string kMax = "79228162514264337593543950335";
const std::string kMin = "-79228162514264337593543950335";

// Uses the throwing parser, so a mistyped table entry ends the test with an exception instead of
// being compared as some default value.
Decimal D(const std::string& text) { return Decimal::parse(text); }

// Runs `f` and returns the kind of the DecimalError it throws.
template <typename F>
std::optional<DecimalKind> thrown_decimal_kind(F&& f) {
  try {
    // Only DecimalError is caught; another exception type escapes and fails the calling test.
    f();
  } catch (const DecimalError& e) {
    return e.kind();
  }
  // An empty optional never equals a kind, so an EXPECT_EQ against a kind also fails when nothing
  // was thrown.
  return std::nullopt;
}

// ---- parsing ------------------------------------------------------------------

TEST(DecimalParse, KeepsWrittenScaleAndSign) {
  struct Case {
    std::string text;
    std::string written;
    std::uint32_t scale;
  };
  // Trailing zeros survive, while a plus sign, surplus leading zeros and underscores are dropped.
  // An underscore needs a digit somewhere before it: "1._5" is accepted here, while "._5" is
  // refused in the refusals table.
  const std::vector<Case> cases = {
      {"21.00", "21.00", 2},
      {"0", "0", 0},
      {"-0", "-0", 0},
      {"-0.00", "-0.00", 2},
      {"+12.5", "12.5", 1},
      {".5", "0.5", 1},
      {"-.5", "-0.5", 1},
      {"5.", "5", 0},
      {"007.50", "7.50", 2},
      {"0.000", "0.000", 3},
      {"1_000.50", "1000.50", 2},
      {"1_000_000", "1000000", 0},
      {"1._5", "1.5", 1},
      {"1__", "1", 0},
      {kMax, kMax, 0},
      {kMin, kMin, 0},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
      {"-1234567890.0987654321", "-1234567890.0987654321", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Decimal d = Decimal::parse(c.text);
    EXPECT_EQ(d.to_string(), c.written);
    EXPECT_EQ(d.scale(), c.scale);
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(Decimal::try_parse(c.text).has_value());
    EXPECT_EQ(Decimal::try_parse(c.text)->to_string(), c.written);
  }
}

TEST(DecimalParse, RoundsDigitsBeyondCapacityHalfToEven) {
  // Fifty zeros push the deciding digit far beyond the 28 places kept. With a final 1 after them
  // the dropped part is just above half, so the last place goes from 0 to 1; without it the tie
  // stays on the even 0.
  const std::string tail50(50, '0');
  struct Case {
    std::string text;
    std::string expected;
  };
  // Half to even, traced on the 28th place: 0.5 units goes to 0, 1.5 to 2, and 2.5 to 2, but
  // 2.50001 goes to 3 because it is no longer a tie. The same rule applies to the magnitude of
  // negatives, so -3.5 units becomes -4.
  const std::vector<Case> cases = {
      // 29 places: the 29th digit is rounded away.
      {"0.00000000000000000000000000005", "0.0000000000000000000000000000"},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
      {"0.000000000000000000000000000250001", "0.0000000000000000000000000003"},
      {"-0.00000000000000000000000000035", "-0.0000000000000000000000000004"},
      {"1.00000000000000000000000000000", "1.0000000000000000000000000000"},
      // 29 digits at most, and below 2^96.
      {"12345678901234567890.123456789012", "12345678901234567890.123456789"},
      {"79228162514264337593543950334.5", "79228162514264337593543950334"},
      {"79228162514264337593543950335.4999", kMax},
      // A non-zero digit far past the tie still rounds up.
      {"0.1" + std::string(27, '0') + "5" + tail50 + "1", "0.1000000000000000000000000001"},
      {"0.1" + std::string(27, '0') + "5" + tail50, "0.1000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(D(c.text).to_string(), c.expected);
  }
}

TEST(DecimalParse, RefusalsNameTheFault) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string empty = "Invalid decimal: empty";
  const std::string no_digits = "Invalid decimal: no digits found";
  const std::string unknown = "Invalid decimal: unknown character";
  const std::string two_points = "Invalid decimal: two decimal points";
  const std::string lead = "Invalid decimal: must start lead with a number";
  const std::string too_many = "Invalid decimal: overflow from too many digits";
  const std::string after_rounding = "Invalid decimal: overflow from mantissa after rounding";
  // The two overflow messages mark different moments. 2^96 written as an integer has no fraction
  // digits to give up, so it has too many digits. The largest value followed by .5 fits until the
  // tie moves its odd last digit 5 up to 6, which is 2^96.
  const std::vector<Case> cases = {
      {"", empty},
      {"-", no_digits},
      {"+", no_digits},
      {".", no_digits},
      {"-.", no_digits},
      {"12,50", unknown},
      {" 1", unknown},
      {"1 ", unknown},
      {"1e3", unknown},
      {"abc", unknown},
      {"--1", unknown},
      {"+-1", unknown},
      {"1-", unknown},
      {"0x10", unknown},
      {"\xd9\xa1", unknown},  // ARABIC-INDIC DIGIT ONE
      {"1.2.3", two_points},
      {"..5", two_points},
      {"_1", lead},
      {"-_1", lead},
      {"._5", lead},
      {"79228162514264337593543950336", too_many},
      {"1" + std::string(100, '0'), too_many},
      {"-1" + std::string(40, '0') + ".5", too_many},
      {"79228162514264337593543950335.5", after_rounding},
      {"-79228162514264337593543950335.5", after_rounding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Decimal::parse(c.text);
      // Reached only if the parser returned normally. The failure is not fatal, so the
      // non-throwing form and the remaining cases still get checked.
      ADD_FAILURE() << "accepted";
    } catch (const DecimalError& e) {
      // The table side is a std::string, so the contents are compared, not pointers.
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.kind(), DecimalKind::Parse);
    }
    EXPECT_FALSE(Decimal::try_parse(c.text).has_value());
  }
}

TEST(DecimalParse, ScientificFormDenotesTheExactValue) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The exponent moves the point and the scale is the written places minus the exponent, but not
  // below zero. For example, "1.250e2" has 3 - 2 = 1 place and gives 125.0, while "1.5e2" would
  // have -1 and becomes the integer 150. A zero mantissa accepts a huge exponent.
  const std::vector<Case> cases = {
      {"1e3", "1000"},
      {"1.5e2", "150"},
      {"1.25e2", "125"},
      {"1.250e2", "125.0"},
      {"1E-2", "0.01"},
      {"-2.5e+1", "-25"},
      {"12.50", "12.50"},
      {"1_000.00", "1000.00"},
      {"1_000e0", "1000"},
      {".5e1", "5"},
      {"0e999999", "0"},
      {"0.00e-2", "0.0000"},
      {"5e-28", "0.0000000000000000000000000005"},
      {"7.9228162514264337593543950335e28", kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decimal::parse_scientific(c.text).to_string(), c.expected);
  }

  // Too many places are refused here, not rounded away as in plain parsing: 1e-29 would need 29
  // places. On the large side 7.92e28 fits but 8e28 does not. Underscores are allowed in the
  // mantissa but not in the exponent.
  const std::vector<Case> refusals = {
      {"1e-29", "Scale exceeds maximum supported scale"},
      {"1e29", "Invalid decimal: overflow from too many digits"},
      {"8e28", "Invalid decimal: overflow from too many digits"},
      {"1e99999999999999", "Invalid decimal: overflow from too many digits"},
      {"e5", "Invalid decimal: unknown character"},
      {"1e", "Invalid decimal: no digits found"},
      {"1e+", "Invalid decimal: no digits found"},
      {"1e1.5", "Invalid decimal: unknown character"},
      {"1e_1", "Invalid decimal: unknown character"},
      {"1ee1", "Invalid decimal: unknown character"},
      {"12,5e1", "Invalid decimal: unknown character"},
      {"", "Invalid decimal: empty"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    try {
      Decimal::parse_scientific(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DecimalError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
    EXPECT_FALSE(Decimal::try_parse_scientific(c.text).has_value());
  }
}

// ---- construction -------------------------------------------------------------

TEST(DecimalConstruct, IntegersAndScaledUnits) {
  EXPECT_EQ(Decimal().to_string(), "0");
  EXPECT_EQ(Decimal(0).to_string(), "0");
  EXPECT_EQ(Decimal(-1).to_string(), "-1");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::max()).to_string(), "9223372036854775807");
  // The magnitude 2^63 has no positive int64 counterpart, so negating the argument as a signed
  // value would overflow.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  // A type narrower than int must also select a constructor without ambiguity and keep its sign.
  EXPECT_EQ(Decimal(static_cast<short>(-7)).to_string(), "-7");

  struct Case {
    std::int64_t units;
    std::uint32_t scale;
    std::string expected;
  };
  // The integer counts units of the last place: 1250 at scale 2 is 12.50, and zero keeps the
  // requested scale as 0.00.
  const std::vector<Case> cases = {
      {1250, 2, "12.50"}, {-5, 3, "-0.005"}, {0, 2, "0.00"}, {1, 28, "0.0000000000000000000000000001"}};
  for (const auto& c : cases) EXPECT_EQ(Decimal::from_scaled(c.units, c.scale).to_string(), c.expected);
  EXPECT_EQ(thrown_decimal_kind([] { Decimal::from_scaled(1, 29); }), DecimalKind::Scale);

  EXPECT_EQ(Decimal::max_value().to_string(), kMax);
  EXPECT_EQ(Decimal::min_value().to_string(), kMin);
}

// ---- arithmetic ---------------------------------------------------------------

TEST(DecimalArithmetic, SumAndDifferenceKeepTheLargerScale) {
  struct Case {
    std::string a;
    std::string b;
    std::string sum;
    std::string difference;
  };
  // In the last row the exact sum ends in 033.55, which needs more than 96 bits. One place would
  // round to 033.6, whose digits are exactly 2^96, so that place goes too and the result ends in
  // 034. The difference ends in 033.45, ties to the even 033.4, and fits.
  const std::vector<Case> cases = {
      {"100.00", "50.5", "150.50", "49.50"},
      {"0", "0", "0", "0"},
      {"0.1", "0.2", "0.3", "-0.1"},
      {"1", "-1", "0", "2"},
      {"1.000", "-1", "0.000", "2.000"},
      {"-5.5", "2.25", "-3.25", "-7.75"},
      // Zero signs follow IEEE arithmetic: only -0 + -0 stays negative.
      {"-0", "-0", "-0", "0"},
      {"-0", "0", "0", "-0"},
      {"0", "-0", "0", "0"},
      {"0.0000000000000000000000000001", "1", "1.0000000000000000000000000001",
       "-0.9999999999999999999999999999"},
      // Both scaled to 28 places: beyond 2^126, the wide path.
      {"12345678901234567890", "0.0000000000000000000000000001", "12345678901234567890.000000000",
       "12345678901234567890.000000000"},
      // Beyond 96 bits the result gives up places, rounded half to even.
      {"79228162514264337593543950334", "0.5", "79228162514264337593543950334", "79228162514264337593543950334"},
      {kMax, "0.4", kMax, kMax},
      {"7922816251426433759354395033.5", "0.05", "7922816251426433759354395034", "7922816251426433759354395033.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " and " + c.b);
    EXPECT_EQ((D(c.a) + D(c.b)).to_string(), c.sum);
    EXPECT_EQ((D(c.a) - D(c.b)).to_string(), c.difference);
    // The checked form must agree with the operator down to scale and zero sign, so it is compared
    // as text too.
    EXPECT_EQ(D(c.a).checked_add(D(c.b))->to_string(), c.sum);
    EXPECT_EQ(D(c.a).checked_sub(D(c.b))->to_string(), c.difference);
  }
}

TEST(DecimalArithmetic, RunningSums) {
  struct Case {
    std::vector<std::string> terms;
    std::string total;
  };
  // The total starts as a zero without places and takes the largest scale seen so far. It does not
  // shrink again: 100 + 0.10 - 100 leaves 0.10, and no terms leave 0.
  const std::vector<Case> cases = {
      {{}, "0"},
      {{"1.5", "2.25", "-0.75"}, "3.00"},
      {{"100", "0.10", "-100"}, "0.10"},
      {{"0.005", "0.005"}, "0.010"},
  };
  for (const auto& c : cases) {
    Decimal total;
    for (const auto& t : c.terms) total += D(t);
    EXPECT_EQ(total.to_string(), c.total);
  }
}

TEST(DecimalArithmetic, OverflowIsReportedNeverWrapped) {
  struct Case {
    std::string a;
    char op;
    std::string b;
  };
  // Some rows overflow only through rounding. Adding 0.5 to the largest value gives a tie on an
  // odd digit, which rounds up to 2^96. Others are plainly too large, such as 10^16 * 10^13 =
  // 10^29.
  const std::vector<Case> cases = {
      {kMax, '+', "1"},
      {kMax, '+', "0.5"},
      {kMin, '-', "1"},
      {kMin, '+', "-0.5"},
      {kMax, '-', "-1"},
      {kMax, '*', "2"},
      {kMax, '*', "1.1"},
      {kMin, '*', "2"},
      {"10000000000000000", '*', "10000000000000"},
      {kMax, '/', "0.5"},
      {"10", '/', "0.0000000000000000000000000001"},
      {kMin, '/', "0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " " + c.op + " " + c.b);
    // Operands are parsed outside the lambdas, so a parse error cannot be mistaken for the
    // overflow under test.
    const Decimal a = D(c.a);
    const Decimal b = D(c.b);
    // There is no default branch: a row with an operator other than these four would pass without
    // checking anything.
    switch (c.op) {
      case '+':
        EXPECT_EQ(thrown_decimal_kind([&] { (void)(a + b); }), DecimalKind::Overflow);
        EXPECT_FALSE(a.checked_add(b));
        break;
      case '-':
        EXPECT_EQ(thrown_decimal_kind([&] { (void)(a - b); }), DecimalKind::Overflow);
        EXPECT_FALSE(a.checked_sub(b));
        break;
      case '*':
        EXPECT_EQ(thrown_decimal_kind([&] { (void)(a * b); }), DecimalKind::Overflow);
        EXPECT_FALSE(a.checked_mul(b));
        break;
      case '/':
        EXPECT_EQ(thrown_decimal_kind([&] { (void)(a / b); }), DecimalKind::Overflow);
        EXPECT_FALSE(a.checked_div(b));
        break;
    }
  }
}

TEST(DecimalArithmetic, ProductCarriesTheSumOfScales) {
  struct Case {
    std::string a;
    std::string b;
    std::string product;
  };
  // The sign comes from both operands even for zero, so 0 * -5 is -0. Halving the largest value
  // gives an exact result ending in 167.5, which ties to the even 168.
  const std::vector<Case> cases = {
      {"100", "1.0850", "108.5000"},
      {"2.50", "4", "10.00"},
      {"-1.5", "2", "-3.0"},
      {"-1.5", "-2", "3.0"},
      {"0.1", "0.1", "0.01"},
      {"0", "-5", "-0"},
      {"0.00", "3.5", "0.000"},
      {"0.00000000000001", "0.00000000000001", "0.0000000000000000000000000001"},
      // Beyond 28 places: reduced, half to even.
      {"0.000000000000001", "0.00000000000001", "0.0000000000000000000000000000"},
      {"0.000000000000005", "0.00000000000001", "0.0000000000000000000000000000"},
      {"0.000000000000015", "0.00000000000001", "0.0000000000000000000000000002"},
      {"1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
      // Beyond 96 bits: reduced until it fits.
      {kMax, "0.5", "39614081257132168796771975168"},
      {kMax, "1.0", kMax},
      {"7.9228162514264337593543950335", "10", "79.228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " * " + c.b);
    EXPECT_EQ((D(c.a) * D(c.b)).to_string(), c.product);
    // Swapping the operands must change neither digits, scale nor sign.
    EXPECT_EQ((D(c.b) * D(c.a)).to_string(), c.product);
  }
}

TEST(DecimalArithmetic, QuotientIsExactAtTheSmallestScaleElseFull) {
  struct Case {
    std::string a;
    std::string b;
    std::string quotient;
  };
  // The scale starts at the dividend's places minus the divisor's, not below zero, and grows only
  // until the quotient is exact. 100.00 / 4 keeps 2 places as 25.00, 1.0 / 0.5 needs 1 - 1 = 0 and
  // gives 2, and 1.00 / 8 grows from 2 to 3 places. Inexact quotients take as many places as fit:
  // 100 / 3 gets 27, because a 28th would need about 3.3 * 10^29 units.
  const std::vector<Case> cases = {
      {"10", "2", "5"},
      {"100.00", "4", "25.00"},
      {"1", "4", "0.25"},
      {"1.00", "8", "0.125"},
      {"10", "0.5", "20"},
      {"1.0", "0.5", "2"},
      {"100", "0.25", "400"},
      {"0.15125", "1.21", "0.125"},
      {"-6", "-3", "2"},
      {"0", "-5", "-0"},
      {"0.00", "5", "0.00"},
      {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
      // Non-terminating: 28 places, last digit rounded half to even.
      {"1", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"-2", "3", "-0.6666666666666666666666666667"},
      {"1", "7", "0.1428571428571428571428571429"},
      {"10", "3", "3.3333333333333333333333333333"},
      // Large integer parts leave room for fewer places.
      {"100", "3", "33.333333333333333333333333333"},
      {"80", "3", "26.666666666666666666666666667"},
      {kMax, "1", kMax},
      {kMax, "3", "26409387504754779197847983445"},
      {kMax, "10", "7922816251426433759354395033.5"},
      // The only place that fits rounds up past 2^96: one place fewer.
      {"55459713759985036315480765235", "7", "7922816251426433759354395034"},
      // Too small for 28 places.
      {"0.0000000000000000000000000001", "3", "0.0000000000000000000000000000"},
      {"0.0000000000000000000000000002", "3", "0.0000000000000000000000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ((D(c.a) / D(c.b)).to_string(), c.quotient);
    EXPECT_EQ(D(c.a).checked_div(D(c.b))->to_string(), c.quotient);
  }
}

TEST(DecimalArithmetic, DivisionByZeroThrows) {
  // Scale and sign of the zero divisor make no difference, and 0 / 0 reports the same kind as 1 /
  // 0.
  for (const std::string divisor : {"0", "0.00", "-0"}) {
    for (const std::string dividend : {"1", "0", "-2.5"}) {
      SCOPED_TRACE(dividend + " / " + divisor);
      EXPECT_EQ(thrown_decimal_kind([&] { (void)(D(dividend) / D(divisor)); }), DecimalKind::DivisionByZero);
      EXPECT_FALSE(D(dividend).checked_div(D(divisor)));
    }
  }
}

// Exact results agree with integer arithmetic on small random operands.
TEST(DecimalArithmetic, AgreesWithIntegerArithmetic) {
  // The fixed seed gives the same generator output on each run. How the distributions map it to
  // values is left to the standard library, so operands may differ between platforms.
  std::mt19937_64 rng(20240229);
  // These bounds keep each tested result exact. Aligned operands stay below 10^20, products below
  // 10^24 with at most 16 places, all within 96 bits and 28 places. Wider ranges would bring in
  // rounding, which the integer model does not imitate.
  std::uniform_int_distribution<std::int64_t> units(-999'999'999'999, 999'999'999'999);
  std::uniform_int_distribution<std::uint32_t> scales(0, 8);
  // The keyword stops pedantic builds from warning about the non-standard 128-bit type.
  __extension__ using i128 = __int128;
  // Independent formatter for the expected text. For v = -5 and scale 3 it collects "5", pads to
  // "0005", sets the point three from the end and returns "-0.005".
  const auto text_of = [](i128 v, std::uint32_t scale) {
    const bool neg = v < 0;
    unsigned __int128 m = neg ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    std::string digits;
    // Runs at least once, so zero still yields the digit 0.
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
      m /= 10;
    } while (m != 0);
    while (digits.size() <= scale) digits.insert(digits.begin(), '0');
    // The padding above guarantees more digits than places, so there is always a digit before the
    // point.
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    return (neg ? "-" : "") + digits;
  };
  const auto pow10 = [](std::uint32_t k) {
    i128 p = 1;
    while (k-- > 0) p *= 10;
    return p;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t ua = units(rng);
    const std::int64_t ub = units(rng);
    const std::uint32_t sa = scales(rng);
    const std::uint32_t sb = scales(rng);
    const Decimal a = Decimal::from_scaled(ua, sa);
    const Decimal b = Decimal::from_scaled(ub, sb);
    const std::uint32_t s = std::max(sa, sb);
    // Brings both operands to the larger scale so that plain integers can be added and compared.
    // With 15 at scale 1 against scale 3, xa is 15 * 100 = 1500.
    const i128 xa = static_cast<i128>(ua) * pow10(s - sa);
    const i128 xb = static_cast<i128>(ub) * pow10(s - sb);
    ASSERT_EQ((a + b).to_string(), text_of(xa + xb, s));
    ASSERT_EQ((a - b).to_string(), text_of(xa - xb, s));
    const i128 prod = static_cast<i128>(ua) * ub;
    // Zero products are left out because Decimal writes 0 times a negative as -0, while an integer
    // zero has no sign to print.
    if (prod != 0) {
      ASSERT_EQ((a * b).to_string(), text_of(prod, sa + sb));
    }
    ASSERT_EQ(a < b, xa < xb);
    ASSERT_EQ(a == b, xa == xb);
    if (ub != 0 && prod != 0) {
      // The exact product divided by b must return a by value. The operands are streamed because
      // this loop sets no trace to identify a failing pair.
      ASSERT_EQ(((a * b) / b), a) << a << " " << b;
    }
  }
}

// ---- rounding -----------------------------------------------------------------

TEST(DecimalRounding, RoundDpNeverAddsPlaces) {
  struct Case {
    std::string value;
    std::uint32_t places;
    std::string half_even;
    std::string half_away;
    std::string toward_zero;
  };
  // Places are a ceiling, so 12.5 and 7 come back unchanged at 2. The three modes part only at
  // ties or dropped digits: 10.125 gives 10.12, 10.13 and 10.12, and 0.9999 carries to 1.00 except
  // toward zero. A negative rounded to nothing keeps its sign as -0.00.
  const std::vector<Case> cases = {
      {"10.125", 2, "10.12", "10.13", "10.12"},
      {"10.135", 2, "10.14", "10.14", "10.13"},
      {"12.5", 2, "12.5", "12.5", "12.5"},
      {"7", 2, "7", "7", "7"},
      {"100.00", 2, "100.00", "100.00", "100.00"},
      {"0.125", 2, "0.12", "0.13", "0.12"},
      {"0.135", 2, "0.14", "0.14", "0.13"},
      {"-10.125", 2, "-10.12", "-10.13", "-10.12"},
      {"-0.001", 2, "-0.00", "-0.00", "-0.00"},
      {"0.005", 2, "0.00", "0.01", "0.00"},
      {"1.0051", 2, "1.01", "1.01", "1.00"},
      {"0.9999", 2, "1.00", "1.00", "0.99"},
      {"2.5", 0, "2", "3", "2"},
      {"3.5", 0, "4", "4", "3"},
      {"-2.5", 0, "-2", "-3", "-2"},
      {"20072.44", 0, "20072", "20072", "20072"},
      {kMax, 0, kMax, kMax, kMax},
      {"7.9228162514264337593543950335", 27, "7.922816251426433759354395034", "7.922816251426433759354395034",
       "7.922816251426433759354395033"},
      {"0.0000000000000000000000000005", 27, "0.000000000000000000000000000", "0.000000000000000000000000001",
       "0.000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " to " + std::to_string(c.places));
    const Decimal v = D(c.value);
    // Called without a mode, so this also fixes half to even as the default.
    EXPECT_EQ(v.round_dp(c.places).to_string(), c.half_even);
    EXPECT_EQ(v.round_dp(c.places, RoundingMode::HalfAwayFromZero).to_string(), c.half_away);
    EXPECT_EQ(v.round_dp(c.places, RoundingMode::TowardZero).to_string(), c.toward_zero);
  }
}

TEST(DecimalRounding, WithScaleGivesExactlyThePlaces) {
  struct Case {
    std::string value;
    std::uint32_t places;
    RoundingMode mode;
    std::string expected;
  };
  // Unlike round_dp, missing places are filled with zeros. The last row ends at
  // 79228162514264337593543950300 units, only 35 below the limit.
  const std::vector<Case> cases = {
      {"5", 2, RoundingMode::HalfEven, "5.00"},
      {"-0.5", 2, RoundingMode::HalfEven, "-0.50"},
      {"12.345", 2, RoundingMode::HalfEven, "12.34"},
      {"12.345", 2, RoundingMode::TowardZero, "12.34"},
      {"12.345", 2, RoundingMode::HalfAwayFromZero, "12.35"},
      {"-0.001", 2, RoundingMode::TowardZero, "-0.00"},
      {"1", 28, RoundingMode::HalfEven, "1.0000000000000000000000000000"},
      {"7.92281625142643375935439503", 28, RoundingMode::HalfEven, "7.9228162514264337593543950300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(D(c.value).with_scale(c.places, c.mode).to_string(), c.expected);
  }
  // A scale above 28 is refused as such, even for a small value. The next two lines use permitted
  // scales but run out of bits: 10 with 28 places would need 10^29 units.
  EXPECT_EQ(thrown_decimal_kind([] { (void)D("1").with_scale(29); }), DecimalKind::Scale);
  EXPECT_EQ(thrown_decimal_kind([] { (void)D("10").with_scale(28); }), DecimalKind::Overflow);
  EXPECT_EQ(thrown_decimal_kind([] { (void)D(kMax).with_scale(1); }), DecimalKind::Overflow);
}

// ---- comparison, sign, text ---------------------------------------------------

TEST(DecimalCompare, ByValueWhateverTheScaleOrSignOfZero) {
  struct Case {
    std::string a;
    std::string b;
    int expected;  // sign of a - b
  };
  // Negatives order against their magnitude, so -10 is below -9.99 and the tiny -10^-28 is above
  // -10^-8.
  const std::vector<Case> cases = {
      {"0", "0.00", 0},
      {"0", "-0", 0},
      {"-0.00", "0", 0},
      {"1.5", "1.50", 0},
      {"10.0", "10.00000000000000000000", 0},
      {"1.5", "1.49", 1},
      {"-1.5", "-1.49", -1},
      {"-0.01", "0", -1},
      {"0", "-0.01", 1},
      {"0.01", "-0", 1},
      {"10", "9.999999999999999999999999999", 1},
      {"-10", "-9.999999999999999999999999999", -1},
      {"-0.0000000000000000000000000001", "-0.00000001", 1},
      // 29 nines exceed 96 bits: parsing rounds the value to 10.
      {"10", "9.9999999999999999999999999999", 0},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.50", 0},
      {"0.0000000000000000000000000001", "0", 1},
      {kMin, kMax, -1},
      {kMax, "79228162514264337593543950334", 1},
      // Parsing rounds the 30th digit away: equal to the largest value.
      {kMax, "79228162514264337593543950334.9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const Decimal a = D(c.a);
    const Decimal b = D(c.b);
    const auto ord = a <=> b;
    EXPECT_EQ(ord < 0, c.expected < 0);
    EXPECT_EQ(ord == 0, c.expected == 0);
    EXPECT_EQ(ord > 0, c.expected > 0);
    // Checked apart from the ordering, since C++ does not derive == from a user-written <=>. The
    // two must agree.
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a != b, c.expected != 0);
    EXPECT_EQ(b < a, c.expected > 0);
    EXPECT_EQ(a <= b, c.expected <= 0);
    if (c.expected == 0) {
      // Equal values must hash alike or hashed containers would keep duplicates. Unequal values
      // are not checked, because collisions are allowed.
      EXPECT_EQ(std::hash<Decimal>{}(a), std::hash<Decimal>{}(b));
    }
  }
  // Plain integers can be compared directly, and the scale of the Decimal does not matter.
  EXPECT_TRUE(D("5.00") == 5);
  EXPECT_TRUE(D("-0.01") < 0);
}

TEST(DecimalSign, NegatingZeroGivesNegativeZero) {
  struct Case {
    std::string value;
    std::string negated;
    std::string absolute;
    bool zero;
    bool negative;
    bool sign_negative;
  };
  // The two negative tests differ only for negative zero: is_negative looks at the value and says
  // false, is_sign_negative looks at the sign and says true. Zero is neither positive nor
  // negative.
  const std::vector<Case> cases = {
      {"0", "-0", "0", true, false, false},
      {"-0", "0", "0", true, false, true},
      {"0.00", "-0.00", "0.00", true, false, false},
      {"1.50", "-1.50", "1.50", false, false, false},
      {"-1.50", "1.50", "1.50", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Decimal v = D(c.value);
    EXPECT_EQ((-v).to_string(), c.negated);
    EXPECT_EQ(v.abs().to_string(), c.absolute);
    EXPECT_EQ(v.is_zero(), c.zero);
    EXPECT_EQ(v.is_negative(), c.negative);
    EXPECT_EQ(v.is_sign_negative(), c.sign_negative);
    EXPECT_EQ(v.is_positive(), !c.zero && !c.negative);
  }
  // A credit-side amount with no bookings: debit 0 minus credit 0, negated.
  const Decimal balance = Decimal() - Decimal();
  EXPECT_EQ(balance.to_string(), "0");
  EXPECT_EQ((-balance).to_string(), "-0");
  // Rounding adds no places, so this zero stays "-0", while a real amount rounded away to two
  // places prints "-0.00".
  EXPECT_EQ((-balance).round_dp(2).to_string(), "-0");
  EXPECT_EQ((-D("0.001")).round_dp(2).to_string(), "-0.00");
}

TEST(DecimalText, NormalizedAndIntegerTests) {
  struct Case {
    std::string value;
    std::string normalized;
    bool integer;
  };
  // Normalizing strips trailing zeros and also the sign of zero, so -0.00 becomes 0. Being an
  // integer depends on the value, not the scale: 25.00 counts.
  const std::vector<Case> cases = {
      {"1.500", "1.5", false}, {"-0.00", "0", true}, {"100", "100", true},
      {"0.010", "0.01", false}, {"25.00", "25", true}, {"-3.10", "-3.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(D(c.value).normalized().to_string(), c.normalized);
    EXPECT_EQ(D(c.value).is_integer(), c.integer);
  }
  // Five spellings collapse to two entries, 1.5 and zero, which needs both == and the hash to
  // ignore scale and zero sign.
  const std::unordered_set<Decimal> set = {D("1.5"), D("1.50"), D("1.500"), D("0"), D("-0.00")};
  EXPECT_EQ(set.size(), 2U);
}

TEST(DecimalDouble, ConversionsBothWays) {
  struct ToCase {
    std::string value;
    double expected;
  };
  // A double has 53 significant bits, so 2^96 - 1 lands on its nearest neighbour, 2^96. The
  // comparison is exact, so 0.1 must give the same double as the literal.
  const std::vector<ToCase> to = {
      {"12.50", 12.5}, {"0.1", 0.1}, {"-3", -3.0}, {"1210.00", 1210.0}, {kMax, 0x1p96},
  };
  for (const auto& c : to) EXPECT_EQ(D(c.value).to_double(), c.expected) << c.value;
  // A plain comparison would not do, since -0.0 == 0.0 is true.
  EXPECT_TRUE(std::signbit(D("-0").to_double()));

  struct FromCase {
    double value;
    std::string expected;
  };
  // The exact binary value is converted, not its shortest decimal form, so 0.1 shows its error
  // digits and 1e28 prints the double actually stored. Trailing zeros are dropped, as in 12.5. The
  // sign of -0.0 is lost here, though to_double keeps it. Nonzero values too small for 28 places
  // become a zero with all 28 places.
  const std::vector<FromCase> from = {
      {12.5, "12.5"},
      {7.0, "7"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1000000000000000055511151231"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e28, "9999999999999999583119736832"},
      {0x1p-30, "0.0000000009313225746154785156"},
      {1e-30, "0.0000000000000000000000000000"},
      {std::numeric_limits<double>::denorm_min(), "0.0000000000000000000000000000"},
  };
  for (const auto& c : from) {
    SCOPED_TRACE(c.expected);
    const auto d = Decimal::from_double(c.value);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->to_string(), c.expected);
  }
  // NaN, both infinities and magnitudes above 2^96 - 1, about 7.92e28, yield an empty result
  // instead of an exception.
  for (const double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e30, -8e28}) {
    EXPECT_FALSE(Decimal::from_double(v).has_value()) << v;
  }
}

}  // namespace
}  // namespace morvinta::core
