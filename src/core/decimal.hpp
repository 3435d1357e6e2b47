#pragma once
// The one exact decimal type of the system: a 96-bit unsigned coefficient, a
// sign and a scale of 0 to 28 (value = ±coefficient × 10^-scale).
//
// Every value keeps its own scale, because amounts are shown with the places
// they were written or computed with ("21.00" stays "21.00"):
// - parse keeps the written scale;
// - a sum or difference keeps the larger scale of its operands;
// - a product carries the sum of the scales;
// - a quotient is exact at the smallest scale not below (dividend scale −
//   divisor scale) when it terminates, else it keeps as many fraction digits
//   as fit (28, or fewer when the integer part is large), the last one
//   rounded half to even;
// - a result that does not fit 96 bits or 28 places loses places, rounded
//   half to even; when even scale 0 cannot hold it, DecimalError is thrown
//   (never wrapped).
// Equality and ordering are by value: 0, 0.00 and -0 are equal.
// Zero has a sign: negating 0 gives -0 (text "-0"). x + (-x) is +0 and a
// product or quotient takes the exclusive-or of the operand signs, as in
// IEEE arithmetic.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace morvinta::core {

class DecimalError : public std::runtime_error {
 public:
  enum class Kind { Parse, Overflow, DivisionByZero, Scale };
  DecimalError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

enum class RoundingMode {
  HalfEven,          // ties to the even digit: 10.125 -> 10.12, 10.135 -> 10.14
  HalfAwayFromZero,  // ties away from zero: 10.125 -> 10.13, -10.125 -> -10.13
  TowardZero,        // cut off: 12.349 -> 12.34, -0.001 -> -0.00
};

struct DecimalOps;  // the arithmetic kernel, decimal.cpp

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;

  // Zero with scale 0, the value of an empty sum.
  constexpr Decimal() noexcept = default;

  // Integers convert exactly with scale 0 (every 64-bit value fits).
  template <std::integral T>
    requires(!std::same_as<std::remove_cv_t<T>, bool> && !std::same_as<std::remove_cv_t<T>, char> &&
             !std::same_as<std::remove_cv_t<T>, char8_t> && !std::same_as<std::remove_cv_t<T>, char16_t> &&
             !std::same_as<std::remove_cv_t<T>, char32_t> && !std::same_as<std::remove_cv_t<T>, wchar_t>)
  constexpr Decimal(T value) noexcept {  // NOLINT(google-explicit-constructor): integers are decimals
    if constexpr (std::is_signed_v<T>) {
      negative_ = value < 0;
      lo_ = negative_ ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    } else {
      lo_ = static_cast<std::uint64_t>(value);
    }
  }

  // units × 10^-scale, e.g. from_scaled(1250, 2) is 12.50. Throws DecimalError
  // (Kind::Scale) when scale exceeds 28.
  static Decimal from_scaled(std::int64_t units, std::uint32_t scale);

  // Largest and smallest values: ±79228162514264337593543950335.
  static Decimal max_value() noexcept;
  static Decimal min_value() noexcept;

  // Plain text form:
  //   [+|-] digits [. [digits]]   or   [+|-] . digits
  // Underscores may follow the first digit anywhere and are ignored
  // ("1_000.50"). No white space, no exponent, no grouping commas. The scale
  // is the number of fraction digits written; "-0" and "-0.00" keep their
  // sign. Fraction digits beyond what fits (28 places or 96 bits) are
  // rounded half to even. Refusals throw DecimalError (Kind::Parse) whose
  // message is one of:
  //   "Invalid decimal: empty", "Invalid decimal: no digits found",
  //   "Invalid decimal: unknown character", "Invalid decimal: two decimal points",
  //   "Invalid decimal: must start lead with a number" (underscore before any digit),
  //   "Invalid decimal: overflow from too many digits" (integer part too large),
  //   "Invalid decimal: overflow from mantissa after rounding".
  static Decimal parse(std::string_view text);
  static std::optional<Decimal> try_parse(std::string_view text) noexcept;

  // The plain form, or a plain mantissa followed by "e"/"E", an optional sign
  // and decimal exponent digits: the exact value it denotes, with scale
  // (mantissa places − exponent) when that is not negative, else 0
  // ("1.5e2" is 150, "1.250e2" is 125.0, "1e-2" is 0.01). A resulting scale
  // above 28 throws "Scale exceeds maximum supported scale"; a value beyond
  // 96 bits "Invalid decimal: overflow from too many digits".
  static Decimal parse_scientific(std::string_view text);
  static std::optional<Decimal> try_parse_scientific(std::string_view text) noexcept;

  // The exact value of a double, kept to as many places as fit (so 0.1
  // becomes 0.1000000000000000055511151231, 12.5 stays 12.5). None for NaN,
  // infinities and magnitudes beyond 96 bits. A zero gives 0.
  static std::optional<Decimal> from_double(double value) noexcept;
  // The double nearest to the value.
  double to_double() const noexcept;

  // "-" when the sign is negative (also "-0"), the integer digits, then "."
  // and exactly scale() digits when the scale is above 0.
  std::string to_string() const;

  std::uint32_t scale() const noexcept { return scale_; }
  bool is_zero() const noexcept { return lo_ == 0 && hi_ == 0; }
  // Below zero by value; a negative zero is not negative.
  bool is_negative() const noexcept { return negative_ && !is_zero(); }
  bool is_positive() const noexcept { return !negative_ && !is_zero(); }
  // The sign itself, set also on -0.
  bool is_sign_negative() const noexcept { return negative_; }
  bool is_integer() const noexcept;

  Decimal abs() const noexcept;
  // At most `places` fraction digits; never adds places (12.5 stays 12.5 at
  // 2 places). The sign is kept, so -0.001 becomes -0.00.
  Decimal round_dp(std::uint32_t places, RoundingMode mode = RoundingMode::HalfEven) const noexcept;
  // Exactly `places` fraction digits: pads with zeros or rounds. Throws
  // DecimalError when places exceeds 28 (Kind::Scale) or the padded
  // coefficient does not fit 96 bits (Kind::Overflow).
  Decimal with_scale(std::uint32_t places, RoundingMode mode = RoundingMode::HalfEven) const;
  // Trailing zeros removed; a zero becomes 0 with positive sign.
  Decimal normalized() const noexcept;

  // Arithmetic without exceptions: none on overflow or division by zero.
  std::optional<Decimal> checked_add(const Decimal& other) const noexcept;
  std::optional<Decimal> checked_sub(const Decimal& other) const noexcept;
  std::optional<Decimal> checked_mul(const Decimal& other) const noexcept;
  std::optional<Decimal> checked_div(const Decimal& other) const noexcept;

  Decimal operator-() const noexcept {
    Decimal r = *this;
    r.negative_ = !negative_;
    return r;
  }
  Decimal operator+() const noexcept { return *this; }
  // Throw DecimalError (Kind::Overflow, or Kind::DivisionByZero).
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
  Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
  Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
  Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

  friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
  // weak: equal values may differ in scale and so in text.
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

  // Equal for values that compare equal.
  std::size_t hash() const noexcept;

 private:
  friend struct DecimalOps;

  std::uint64_t lo_ = 0;  // coefficient bits 0..63
  std::uint32_t hi_ = 0;  // coefficient bits 64..95
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// Writes to_string(); for diagnostics and test output.
std::ostream& operator<<(std::ostream& out, const Decimal& value);

}  // namespace morvinta::core

template <>
struct std::hash<morvinta::core::Decimal> {
  std::size_t operator()(const morvinta::core::Decimal& d) const noexcept { return d.hash(); }
};
