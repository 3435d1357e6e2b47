/*
 * Implements decimal arithmetic on a 96-bit coefficient, a scale of 0 to 28 places and a sign.
 * DecimalOps does the work and reports failure by its return value; the operators and parse
 * functions turn that into a DecimalError, while the checked_ and try_ forms turn it into an empty
 * optional. Sums, products and parsed digits that are too long or too wide go through
 * DecimalOps::fit, which drops places from a U256 with half-to-even rounding; division and
 * conversion from double round by themselves. The same value can exist at several scales (1.0 and
 * 1.00), which comparison and hashing both allow for.
 */
#include "core/decimal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <ostream>

namespace morvinta::core {

namespace {

// __extension__ lets pedantic builds accept the non-standard 128-bit type.
__extension__ using u128 = unsigned __int128;
using u64 = std::uint64_t;

// 2^96 - 1 is 79228162514264337593543950335, so 29 digits is the most a coefficient can have.
constexpr u128 kMaxCoef = (u128{1} << 96) - 1;
constexpr int kMaxScale = static_cast<int>(Decimal::kMaxScale);

// 10^19 is the largest power of ten that fits 64 bits, which is why longer shifts go in steps of
// 19 digits.
constexpr std::array<u64, 20> kPow10 = {1ULL,
                                        10ULL,
                                        100ULL,
                                        1000ULL,
                                        10000ULL,
                                        100000ULL,
                                        1000000ULL,
                                        10000000ULL,
                                        100000000ULL,
                                        1000000000ULL,
                                        10000000000ULL,
                                        100000000000ULL,
                                        1000000000000ULL,
                                        10000000000000ULL,
                                        100000000000000ULL,
                                        1000000000000000ULL,
                                        10000000000000000ULL,
                                        100000000000000000ULL,
                                        1000000000000000000ULL,
                                        10000000000000000000ULL};

// 10^k for k <= 38.
u128 pow10(unsigned k) {
  u128 r = 1;
  // 10^38 still fits 128 bits and 10^39 does not, hence the limit on k.
  while (k >= 19) {
    r *= kPow10[19];
    k -= 19;
  }
  return r * kPow10[k];
}

// A 256-bit unsigned integer, wide enough for every intermediate result:
// a 96-bit coefficient raised by 10^28 (a sum at a common scale), the
// product of two coefficients, or 60 parsed digits.
struct U256 {
  std::array<u64, 4> limb{};  // little-endian

  static U256 from(u128 v) {
    U256 r;
    r.limb[0] = static_cast<u64>(v);
    r.limb[1] = static_cast<u64>(v >> 64);
    return r;
  }
  // Schoolbook multiplication on 64-bit limbs, one row for each limb of a.
  static U256 product(u128 a, u128 b) {
    const u64 av[2] = {static_cast<u64>(a), static_cast<u64>(a >> 64)};
    const u64 bv[2] = {static_cast<u64>(b), static_cast<u64>(b >> 64)};
    U256 r;
    for (int i = 0; i < 2; ++i) {
      u128 carry = 0;
      for (int j = 0; j < 2; ++j) {
        // This cannot overflow: (2^64 - 1)^2 plus two terms of at most 2^64 - 1 is at most 2^128 -
        // 1.
        const u128 t = static_cast<u128>(av[i]) * bv[j] + r.limb[i + j] + carry;
        r.limb[i + j] = static_cast<u64>(t);
        carry = t >> 64;
      }
      // No earlier row has written this limb, so the carry is stored and not added.
      r.limb[i + 2] = static_cast<u64>(carry);
    }
    return r;
  }

  bool is_zero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
  bool fits_u128() const { return (limb[2] | limb[3]) == 0; }
  // Drops the two upper limbs, so it is the whole value only when fits_u128() holds.
  u128 low() const { return (static_cast<u128>(limb[1]) << 64) | limb[0]; }
  bool is_odd() const { return (limb[0] & 1) != 0; }
  // Position of the highest set bit counted from 1, and 0 for zero; fit estimates the decimal
  // length from it.
  int bit_length() const {
    for (int i = 3; i >= 0; --i) {
      if (limb[i] != 0) return i * 64 + 64 - std::countl_zero(limb[i]);
    }
    return 0;
  }

  // The callers keep every product below 2^256.
  void mul_small(u64 m) {
    u128 carry = 0;
    for (auto& l : limb) {
      const u128 t = static_cast<u128>(l) * m + carry;
      l = static_cast<u64>(t);
      carry = t >> 64;
    }
  }
  void mul_pow10(unsigned k) {
    while (k >= 19) {
      mul_small(kPow10[19]);
      k -= 19;
    }
    if (k > 0) mul_small(kPow10[k]);
  }
  void add_small(u64 v) {
    for (auto& l : limb) {
      const u64 before = l;
      l += v;
      // An unsigned sum smaller than before has wrapped, which means a carry of 1 into the next
      // limb; otherwise the work is done.
      if (l >= before) return;
      v = 1;
    }
  }
  void add(const U256& o) {
    u64 carry = 0;
    for (int i = 0; i < 4; ++i) {
      const u128 t = static_cast<u128>(limb[i]) + o.limb[i] + carry;
      limb[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  }
  // Requires *this >= o.
  void sub(const U256& o) {
    u64 borrow = 0;
    for (int i = 0; i < 4; ++i) {
      const u64 a = limb[i];
      const u64 d = a - o.limb[i] - borrow;
      // The comparison uses the original limbs, as d has already wrapped. Equal limbs borrow only
      // when a borrow came in from below.
      borrow = (a < o.limb[i] || (a == o.limb[i] && borrow != 0)) ? 1 : 0;
      limb[i] = d;
    }
  }
  // Long division from the top limb down; leaves the quotient in place and returns the remainder.
  // d must not be zero.
  u64 divmod_small(u64 d) {
    u128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      // rem is below d, so cur / d fits 64 bits and the cast loses nothing.
      const u128 cur = (rem << 64) | limb[i];
      limb[i] = static_cast<u64>(cur / d);
      rem = cur % d;
    }
    return static_cast<u64>(rem);
  }
  friend std::strong_ordering operator<=>(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const U256&, const U256&) = default;
};

// The upper limbs are tested first because low() would ignore them.
bool exceeds_max(const U256& w) { return !w.fits_u128() || w.low() > kMaxCoef; }

// Whether a quotient with the dropped digits `last` (the first one below the
// kept digits) and `sticky` (any non-zero digit further down) goes up by one.
bool rounds_up(unsigned last, bool sticky, bool kept_is_odd, RoundingMode mode) {
  switch (mode) {
    case RoundingMode::HalfEven:
      // Exactly half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, but 2.51 has
      // sticky set and becomes 3.
      return last > 5 || (last == 5 && (sticky || kept_is_odd));
    case RoundingMode::HalfAwayFromZero:
      // A first dropped digit of 5 is already half or more, so sticky makes no difference.
      return last >= 5;
    case RoundingMode::TowardZero:
      return false;
  }
  return false;
}

// c / 10^drop (1 <= drop <= 38), rounded by mode.
u128 round_div_pow10(u128 c, unsigned drop, RoundingMode mode) {
  const u128 p = pow10(drop);
  const u128 q = c / p;
  const u128 r = c % p;
  if (r == 0) return q;
  // Splits the remainder into its first digit and the rest. For c = 12350 and drop = 2, q is 123,
  // r 50, unit 10, last 5 and sticky false; half-to-even gives 124 as 123 is odd. With drop = 0
  // the unit would be 0 and the division by it undefined.
  const u128 unit = p / 10;
  const auto last = static_cast<unsigned>(r / unit);
  const bool sticky = r % unit != 0;
  return rounds_up(last, sticky, (q & 1) != 0, mode) ? q + 1 : q;
}

enum class Status { Ok, Overflow, DivisionByZero };

enum class ParseFault {
  None,
  Empty,
  NoDigits,
  UnknownCharacter,
  TwoPoints,
  LeadingUnderscore,
  TooManyDigits,
  OverflowAfterRounding,
  ScaleTooLarge,
};

const char* parse_fault_text(ParseFault f) {
  switch (f) {
    case ParseFault::Empty:
      return "Invalid decimal: empty";
    case ParseFault::NoDigits:
      return "Invalid decimal: no digits found";
    case ParseFault::UnknownCharacter:
      return "Invalid decimal: unknown character";
    case ParseFault::TwoPoints:
      return "Invalid decimal: two decimal points";
    case ParseFault::LeadingUnderscore:
      return "Invalid decimal: must start lead with a number";
    case ParseFault::TooManyDigits:
      return "Invalid decimal: overflow from too many digits";
    case ParseFault::OverflowAfterRounding:
      return "Invalid decimal: overflow from mantissa after rounding";
    case ParseFault::ScaleTooLarge:
      return "Scale exceeds maximum supported scale";
    case ParseFault::None:
      break;
  }
  return "Invalid decimal";
}

[[noreturn]] void throw_status(Status s, const char* operation) {
  // Any other status is reported as overflow, so this must not be called with Ok.
  if (s == Status::DivisionByZero) throw DecimalError(DecimalError::Kind::DivisionByZero, "Division by zero");
  throw DecimalError(DecimalError::Kind::Overflow, std::string(operation) + " overflowed");
}

// More digits than this cannot fit at any scale; the rest only decide rounding.
constexpr int kParseDigitLimit = 60;

}  // namespace

// Stateless helpers that work on the raw fields of Decimal. Where a result goes through `out`, it
// is assigned only on success, so a failed call leaves the caller's value alone.
struct DecimalOps {
  static u128 coef(const Decimal& d) { return (static_cast<u128>(d.hi_) << 64) | d.lo_; }

  // Checks nothing: c must be at most kMaxCoef and scale within 0..28, since the casts would
  // silently cut off anything above.
  static Decimal make(u128 c, int scale, bool negative) {
    Decimal d;
    d.lo_ = static_cast<u64>(c);
    d.hi_ = static_cast<std::uint32_t>(c >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative;
    return d;
  }

  // The value w × 10^-scale rounded half to even into a Decimal: places are
  // dropped until the scale is at most 28 and the coefficient fits 96 bits.
  // `sticky` tells that non-zero digits below w were already left out; it
  // is only set when digits must be dropped anyway. False when even scale 0
  // cannot hold the value.
  static bool fit(const U256& w, std::int64_t scale, bool negative, bool sticky, Decimal& out) {
    // A value that already fits keeps its scale, trailing zeros included.
    if (scale <= kMaxScale && !exceeds_max(w)) {
      out = make(w.low(), static_cast<int>(scale), negative);
      return true;
    }
    // Below this many dropped digits the coefficient is surely still too large.
    std::int64_t drop = std::max<std::int64_t>(scale - kMaxScale, 1);
    const int bits = w.bit_length();
    // 0.30102 is just under log10(2), so the estimate never drops more than needed. For 192 bits
    // it starts at 95 * 30102 / 100000 = 28 places, and the loop goes on from there.
    if (bits > 97) drop = std::max<std::int64_t>(drop, static_cast<std::int64_t>(bits - 97) * 30102 / 100000);
    for (;; ++drop) {
      // Dropping more places than there are would cut into the integer part.
      if (drop > scale) return false;
      // Each attempt starts again from w, so the value is rounded once; rounding an already
      // rounded quotient could tip a result the wrong way.
      U256 q = w;
      bool st = sticky;
      std::int64_t remaining = drop - 1;
      // All dropped digits but the topmost only feed the sticky flag. Once q is zero the remaining
      // digits are zeros too, so a huge scale does not cost a long loop.
      while (remaining > 0 && !q.is_zero()) {
        const auto chunk = static_cast<unsigned>(std::min<std::int64_t>(remaining, 19));
        st = q.divmod_small(kPow10[chunk]) != 0 || st;
        remaining -= chunk;
      }
      const auto last = static_cast<unsigned>(q.divmod_small(10));
      if (rounds_up(last, st, q.is_odd(), RoundingMode::HalfEven)) q.add_small(1);
      // Rounding up can carry past 96 bits; the loop then tries again with one more place dropped.
      if (!exceeds_max(q)) {
        out = make(q.low(), static_cast<int>(scale - drop), negative);
        return true;
      }
    }
  }

  static Status add(const Decimal& a, const Decimal& b, bool negate_b, Decimal& out) {
    const bool na = a.negative_;
    // Subtraction is addition with the sign of b flipped, so both share this code.
    const bool nb = b.negative_ != negate_b;
    // Both operands are raised to the larger scale: for 1.5 + 0.25, 15 becomes 150, the sum is 175
    // and the result 1.75.
    const int s = std::max(a.scale_, b.scale_);
    const unsigned ka = static_cast<unsigned>(s - a.scale_);
    const unsigned kb = static_cast<unsigned>(s - b.scale_);
    const u128 ca = coef(a);
    const u128 cb = coef(b);
    // Fast path: both coefficients at the common scale stay below 2^126.
    if (ka <= 9 && kb <= 9) {
      const u128 xa = ca * kPow10[ka];
      const u128 xb = cb * kPow10[kb];
      u128 r;
      bool neg;
      if (na == nb) {
        r = xa + xb;
        neg = na;
      } else if (xa >= xb) {
        r = xa - xb;
        // Operands that cancel out give a zero without a minus sign.
        neg = r == 0 ? false : na;
      } else {
        r = xb - xa;
        neg = nb;
      }
      if (r <= kMaxCoef) {
        out = make(r, s, neg);
        return Status::Ok;
      }
      // The sum is too wide for 96 bits at this scale, so fit gives up decimal places; it fails if
      // there are none left to give.
      return fit(U256::from(r), s, neg, false, out) ? Status::Ok : Status::Overflow;
    }
    U256 xa = U256::from(ca);
    // At most 28 places are added, which takes 96 bits to no more than 190.
    xa.mul_pow10(ka);
    U256 xb = U256::from(cb);
    xb.mul_pow10(kb);
    U256 r;
    bool neg;
    if (na == nb) {
      r = xa;
      r.add(xb);
      neg = na;
    } else if (xa >= xb) {
      r = xa;
      r.sub(xb);
      neg = r.is_zero() ? false : na;
    } else {
      r = xb;
      r.sub(xa);
      neg = nb;
    }
    return fit(r, s, neg, false, out) ? Status::Ok : Status::Overflow;
  }

  static Status mul(const Decimal& a, const Decimal& b, Decimal& out) {
    const bool neg = a.negative_ != b.negative_;
    // The scales add up to at most 56 and fit brings them back to 28. Trailing zeros survive: 2.0
    // * 3.0 is 600 at scale 2, or 6.00.
    const int s = a.scale_ + b.scale_;
    const U256 w = U256::product(coef(a), coef(b));
    return fit(w, s, neg, false, out) ? Status::Ok : Status::Overflow;
  }

  static Status div(const Decimal& a, const Decimal& b, Decimal& out) {
    const u128 cb = coef(b);
    if (cb == 0) return Status::DivisionByZero;
    const bool neg = a.negative_ != b.negative_;
    // ca / cb is the coefficient at scale t; the preferred scale is max(t, 0).
    const int t = static_cast<int>(a.scale_) - static_cast<int>(b.scale_);
    // With t below zero, digits must be produced until scale 0 before the quotient is whole. For 1
    // / 0.25, t is -2, q and r start at 0 and 1, and two more digits give q = 4 at scale 0.
    const int preferred = std::max(t, 0);
    const u128 ca = coef(a);
    u128 q = ca / cb;
    u128 r = ca % cb;
    int s = t;
    // One more digit: q and r stay below 2^100.
    const auto next_digit = [&](u128& nq, u128& nr) {
      // Called with q and r themselves as targets this still works, because r is overwritten last
      // and q is not read after being written.
      nq = q * 10 + (r * 10) / cb;
      nr = (r * 10) % cb;
    };
    while (s < preferred) {
      next_digit(q, r);
      // The integer part is not complete yet, so there are no decimal places to give up.
      if (q > kMaxCoef) return Status::Overflow;
      ++s;
    }
    // Further digits only while the quotient is inexact and they fit.
    while (r != 0 && s < kMaxScale) {
      u128 nq;
      u128 nr;
      next_digit(nq, nr);
      // q and r keep their values from before this digit, and r then decides the rounding.
      if (nq > kMaxCoef) break;
      q = nq;
      r = nr;
      ++s;
    }
    if (r != 0) {
      // Compares twice the remainder with the divisor, which tells above, below and exactly half
      // without another digit. In 1 / 3 the remainder is 1 and 2 < 3 leaves the last 3; in 2 / 3
      // it is 2 and 4 > 3 turns the last 6 into 7.
      const u128 twice = r * 2;
      if (twice > cb || (twice == cb && (q & 1) != 0)) {
        if (q == kMaxCoef) {
          // Rounding up leaves 96 bits: give up one place. The remainder is
          // non-zero, so a dropped 5 is above the tie.
          if (s == 0) return Status::Overflow;
          const auto last = static_cast<unsigned>(q % 10);
          q /= 10;
          --s;
          if (last >= 5) ++q;
        } else {
          ++q;
        }
      }
    }
    out = make(q, s, neg);
    return Status::Ok;
  }

  static std::weak_ordering compare(const Decimal& a, const Decimal& b) {
    const bool za = a.is_zero();
    const bool zb = b.is_zero();
    if (za && zb) return std::weak_ordering::equivalent;
    // A zero counts as sign 0 whatever its flag, so minus zero equals zero.
    const int sign_a = za ? 0 : (a.negative_ ? -1 : 1);
    const int sign_b = zb ? 0 : (b.negative_ ? -1 : 1);
    if (sign_a != sign_b) return sign_a <=> sign_b;
    std::strong_ordering mag = std::strong_ordering::equal;
    const int s = std::max(a.scale_, b.scale_);
    const unsigned ka = static_cast<unsigned>(s - a.scale_);
    const unsigned kb = static_cast<unsigned>(s - b.scale_);
    if (ka <= 9 && kb <= 9) {
      // At most 9 places are added to 96 bits, so 128 bits are enough here.
      mag = coef(a) * kPow10[ka] <=> coef(b) * kPow10[kb];
    } else {
      U256 xa = U256::from(coef(a));
      xa.mul_pow10(ka);
      U256 xb = U256::from(coef(b));
      xb.mul_pow10(kb);
      mag = xa <=> xb;
    }
    // Among negative numbers the larger magnitude is the smaller value, so the order is reversed.
    if (sign_a < 0) return 0 <=> mag;
    return mag;
  }

  // Collects the digits into w and counts the places, applies the exponent if there is one, and
  // leaves rounding to 28 places to fit.
  static ParseFault parse(std::string_view text, bool allow_exponent, Decimal& out) {
    if (text.empty()) return ParseFault::Empty;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
      negative = text[0] == '-';
      i = 1;
    }
    U256 w;
    int significant = 0;
    std::int64_t fraction_digits = 0;
    std::int64_t dropped_integer_digits = 0;
    bool seen_digit = false;
    bool seen_point = false;
    bool sticky = false;
    bool has_exponent = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        seen_digit = true;
        const auto d = static_cast<unsigned>(c - '0');
        // Leading zeros do not use up the digit limit, but after the point they still count as
        // places: 0.05 gives w = 5 and fraction_digits = 2.
        if (significant == 0 && d == 0) {
          if (seen_point) ++fraction_digits;
        } else if (significant < kParseDigitLimit) {
          w.mul_small(10);
          w.add_small(d);
          ++significant;
          if (seen_point) ++fraction_digits;
        } else if (!seen_point) {
          // An integer digit past the limit means a value of at least 10^60, refused after the
          // scan.
          ++dropped_integer_digits;
        } else {
          // Fraction digits past the limit do not raise the scale; they only record that something
          // non-zero follows, for the rounding.
          sticky = sticky || d != 0;
        }
      } else if (c == '_') {
        // After the first digit underscores are skipped wherever they stand, as in 1_000.
        if (!seen_digit) return ParseFault::LeadingUnderscore;
      } else if (c == '.') {
        if (seen_point) return ParseFault::TwoPoints;
        seen_point = true;
      } else if (allow_exponent && (c == 'e' || c == 'E') && seen_digit) {
        has_exponent = true;
        // The break bypasses the loop's own increment, so the index is moved past the 'e' here.
        ++i;
        break;
      } else {
        return ParseFault::UnknownCharacter;
      }
    }
    // Catches texts such as "+" or "." that hold no digit.
    if (!seen_digit) return ParseFault::NoDigits;
    if (dropped_integer_digits > 0) return ParseFault::TooManyDigits;

    std::int64_t scale = fraction_digits;
    if (has_exponent) {
      bool exp_negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        exp_negative = text[i] == '-';
        ++i;
      }
      if (i >= text.size()) return ParseFault::NoDigits;
      std::int64_t exponent = 0;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return ParseFault::UnknownCharacter;
        // Saturate: far beyond any representable exponent either way.
        if (exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
      }
      // A positive exponent lowers the scale: 1.5e3 has w = 15 and scale 1 - 3 = -2, which the
      // block below turns into 1500 at scale 0.
      scale -= exp_negative ? -exponent : exponent;
      // With an exponent, more than 28 places are refused (1e-29), whereas a plain text with that
      // many places is rounded.
      if (scale > kMaxScale) return ParseFault::ScaleTooLarge;
      if (scale < 0) {
        // Zero stays zero under any power, so 0e999 is accepted.
        if (!w.is_zero()) {
          // This is the number of integer digits; testing it first also keeps the multiplication
          // below within 256 bits.
          if (significant - scale > 30) return ParseFault::TooManyDigits;
          w.mul_pow10(static_cast<unsigned>(-scale));
          if (exceeds_max(w)) return ParseFault::TooManyDigits;
        }
        scale = 0;
      }
    }
    if (fit(w, scale, negative, sticky, out)) return ParseFault::None;
    // Too large: tell an integer part that never fits from one that only
    // overflows when its fraction rounds up.
    U256 integer = w;
    // Cuts off the fraction without rounding. For 79228162514264337593543950335.5 the integer part
    // fits, so the fault is OverflowAfterRounding; one more integer digit would make it
    // TooManyDigits.
    for (std::int64_t k = scale; k > 0 && !integer.is_zero();) {
      const auto chunk = static_cast<unsigned>(std::min<std::int64_t>(k, 19));
      integer.divmod_small(kPow10[chunk]);
      k -= chunk;
    }
    return exceeds_max(integer) ? ParseFault::TooManyDigits : ParseFault::OverflowAfterRounding;
  }

  // Takes the exact binary value apart and rounds only beyond 28 places or 96 bits. 0.1 therefore
  // becomes 0.1000000000000000055511151231, not 0.1.
  static std::optional<Decimal> from_double(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // Both zeros give a plain zero. The steps below also need a non-zero mantissa, as shifting out
    // 64 trailing zeros would be undefined.
    if (value == 0.0) return Decimal{};
    const bool negative = std::signbit(value);
    const auto bits = std::bit_cast<u64>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    u64 mantissa = bits & ((u64{1} << 52) - 1);
    int exponent;  // value = mantissa × 2^exponent
    if (biased == 0) {
      // Subnormal numbers have no implied leading bit and share one fixed exponent.
      exponent = -1074;
    } else {
      mantissa |= u64{1} << 52;
      // 1075 is the exponent bias 1023 plus the 52 fraction bits, as the mantissa is taken as an
      // integer.
      exponent = biased - 1075;
    }
    // Making the mantissa odd gives the smallest k, and so no needless decimal places: 0.5 becomes
    // 1 / 2^1.
    const int tz = std::countr_zero(mantissa);
    mantissa >>= tz;
    exponent += tz;
    if (exponent >= 0) {
      // An integer needing more than 96 bits cannot be held at any scale.
      if (64 - std::countl_zero(mantissa) + exponent > 96) return std::nullopt;
      return make(static_cast<u128>(mantissa) << exponent, 0, negative);
    }
    // mantissa / 2^k with mantissa odd has exactly k decimal places.
    const int k = -exponent;
    // Starts with as many places as are useful and gives up one at a time until the coefficient
    // fits 96 bits.
    for (int s = std::min(k, kMaxScale); s >= 0; --s) {
      U256 n = U256::from(mantissa);
      n.mul_pow10(static_cast<unsigned>(s));
      // q = n >> k, rounded half to even on the bits shifted out.
      U256 q;
      bool half = false;
      bool below_half = false;
      // n stays far below 2^256, so for larger k the quotient is zero and less than half is lost;
      // q keeps its initial zero.
      if (k < 256) {
        const int limb_shift = k / 64;
        const int bit_shift = k % 64;
        for (int i = 0; i + limb_shift < 4; ++i) {
          u64 v = n.limb[i + limb_shift] >> bit_shift;
          // With bit_shift 0 the second shift would be by 64, which is undefined, so the upper
          // limb is joined only otherwise.
          if (bit_shift != 0 && i + limb_shift + 1 < 4) v |= n.limb[i + limb_shift + 1] << (64 - bit_shift);
          q.limb[i] = v;
        }
        // The highest bit shifted out is worth one half, and the bits under it tell an exact tie
        // from more than half.
        const int hb = k - 1;
        half = (n.limb[hb / 64] >> (hb % 64)) & 1;
        for (int b = 0; b < hb && !below_half; ++b) below_half = (n.limb[b / 64] >> (b % 64)) & 1;
      }
      if (half && (below_half || q.is_odd())) q.add_small(1);
      if (!exceeds_max(q)) return make(q.low(), s, negative);
    }
    return std::nullopt;
  }
};

// ---------------------------------------------------------------------------

Decimal Decimal::from_scaled(std::int64_t units, std::uint32_t scale) {
  // Tested before the cast to 8 bits, which could otherwise turn a large scale into a
  // valid-looking one. from_scaled(12345, 2) is 123.45.
  if (scale > kMaxScale) {
    throw DecimalError(DecimalError::Kind::Scale, "Scale exceeds maximum supported scale");
  }
  Decimal d(units);
  d.scale_ = static_cast<std::uint8_t>(scale);
  return d;
}

Decimal Decimal::max_value() noexcept { return DecimalOps::make(kMaxCoef, 0, false); }
Decimal Decimal::min_value() noexcept { return DecimalOps::make(kMaxCoef, 0, true); }

Decimal Decimal::parse(std::string_view text) {
  Decimal out;
  const ParseFault f = DecimalOps::parse(text, false, out);
  if (f != ParseFault::None) throw DecimalError(DecimalError::Kind::Parse, parse_fault_text(f));
  return out;
}

std::optional<Decimal> Decimal::try_parse(std::string_view text) noexcept {
  Decimal out;
  if (DecimalOps::parse(text, false, out) != ParseFault::None) return std::nullopt;
  return out;
}

Decimal Decimal::parse_scientific(std::string_view text) {
  Decimal out;
  const ParseFault f = DecimalOps::parse(text, true, out);
  if (f != ParseFault::None) throw DecimalError(DecimalError::Kind::Parse, parse_fault_text(f));
  return out;
}

std::optional<Decimal> Decimal::try_parse_scientific(std::string_view text) noexcept {
  Decimal out;
  if (DecimalOps::parse(text, true, out) != ParseFault::None) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::from_double(double value) noexcept { return DecimalOps::from_double(value); }

double Decimal::to_double() const noexcept {
  // Going through the text avoids the double rounding that converting the coefficient and then
  // dividing by a power of ten could bring.
  const std::string text = to_string();
  double v = 0;
  // from_chars is locale-independent and correctly rounded.
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string Decimal::to_string() const {
  u128 c = DecimalOps::coef(*this);
  // A coefficient has at most 29 digits and the zero padding goes no further than 29 either, so 40
  // is enough.
  char digits[40];
  int n = 0;
  do {
    // Digits are stored lowest first and written out in reverse.
    digits[n++] = static_cast<char>('0' + static_cast<int>(c % 10));
    c /= 10;
  } while (c != 0);
  while (n <= scale_) digits[n++] = '0';  // at least one integer digit
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + 2);
  if (negative_) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    // Index scale_ is the units digit. For coefficient 5 at scale 2 the digits are 5, 0, 0 and the
    // output is 0.05.
    if (i == scale_ && i != 0) out.push_back('.');
  }
  return out;
}

bool Decimal::is_integer() const noexcept {
  return scale_ == 0 || DecimalOps::coef(*this) % pow10(scale_) == 0;
}

Decimal Decimal::abs() const noexcept {
  Decimal r = *this;
  r.negative_ = false;
  return r;
}

Decimal Decimal::round_dp(std::uint32_t places, RoundingMode mode) const noexcept {
  // Rounding never adds places, and past this line at least one is dropped, as round_div_pow10
  // requires.
  if (places >= scale_) return *this;
  const u128 c = round_div_pow10(DecimalOps::coef(*this), scale_ - places, mode);
  // A carry cannot leave 96 bits: dropping a digit divides by at least 10.
  return DecimalOps::make(c, static_cast<int>(places), negative_);
}

Decimal Decimal::with_scale(std::uint32_t places, RoundingMode mode) const {
  if (places > kMaxScale) {
    throw DecimalError(DecimalError::Kind::Scale, "Scale exceeds maximum supported scale");
  }
  if (places <= scale_) return round_dp(places, mode);
  const unsigned k = places - scale_;
  const u128 c = DecimalOps::coef(*this);
  // Dividing the limit tests for overflow before the multiplication happens. Padding fails here
  // and does not round, since the caller asked for an exact number of places.
  if (c > kMaxCoef / pow10(k)) throw DecimalError(DecimalError::Kind::Overflow, "Rescale overflowed");
  return DecimalOps::make(c * pow10(k), static_cast<int>(places), negative_);
}

Decimal Decimal::normalized() const noexcept {
  // All zeros come out alike, without scale or minus sign.
  if (is_zero()) return Decimal{};
  u128 c = DecimalOps::coef(*this);
  int s = scale_;
  // Strips trailing zeros after the point only: 1.500 becomes 1.5, while 100 at scale 0 stays as
  // it is.
  while (s > 0 && c % 10 == 0) {
    c /= 10;
    --s;
  }
  return DecimalOps::make(c, s, negative_);
}

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const noexcept {
  Decimal out;
  if (DecimalOps::add(*this, other, false, out) != Status::Ok) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const noexcept {
  Decimal out;
  if (DecimalOps::add(*this, other, true, out) != Status::Ok) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const noexcept {
  Decimal out;
  if (DecimalOps::mul(*this, other, out) != Status::Ok) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_div(const Decimal& other) const noexcept {
  Decimal out;
  if (DecimalOps::div(*this, other, out) != Status::Ok) return std::nullopt;
  return out;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  Decimal out;
  const Status s = DecimalOps::add(a, b, false, out);
  if (s != Status::Ok) throw_status(s, "Addition");
  return out;
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  Decimal out;
  const Status s = DecimalOps::add(a, b, true, out);
  if (s != Status::Ok) throw_status(s, "Subtraction");
  return out;
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal out;
  const Status s = DecimalOps::mul(a, b, out);
  if (s != Status::Ok) throw_status(s, "Multiplication");
  return out;
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  Decimal out;
  const Status s = DecimalOps::div(a, b, out);
  if (s != Status::Ok) throw_status(s, "Division");
  return out;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept { return DecimalOps::compare(a, b) == 0; }

// Weak ordering, because 1.0 and 1.00 are equivalent yet print differently.
std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept { return DecimalOps::compare(a, b); }

std::size_t Decimal::hash() const noexcept {
  // Values that compare equal must hash alike, so 1.0 and 1.00 are first brought to the same form.
  const Decimal n = normalized();
  std::size_t h = std::hash<u64>{}(n.lo_);
  // Sign in bit 0, scale from bit 1 and the upper coefficient part from bit 16 do not overlap, as
  // the scale is at most 28.
  h ^= std::hash<u64>{}((static_cast<u64>(n.hi_) << 16) | (static_cast<u64>(n.scale_) << 1) |
                        (n.negative_ ? 1U : 0U)) +
       0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::ostream& operator<<(std::ostream& out, const Decimal& value) { return out << value.to_string(); }

}  // namespace morvinta::core
