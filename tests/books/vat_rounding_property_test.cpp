// Every VAT the rounding keeper takes as rounding is one the receivers of
// an invoice take (EN 16931: less than a unit from the taxable amount at the
// rate, rounded to cents) and one that rounding line by line can give (at
// most half a cent a line from the exact product). Checked on random sales
// against an oracle in whole cents; the bound of rounding alone, which grows
// with the lines, must fail the oracle.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>

#include "books/vat_rounding.hpp"
#include "core/decimal.hpp"

using morvinta::core::Decimal;

namespace {

struct Sale {
  std::int64_t taxable_cents;  // the lines' sum
  std::int64_t lines;
  std::int64_t rate_bp;  // the rate in hundredths of a percent: 2100 is 21 %
  std::int64_t vat_cents;
};

Decimal cents(std::int64_t c) { return Decimal::parse(fmt::format("{}{}.{:02}", c < 0 ? "-" : "", std::abs(c) / 100, std::abs(c) % 100)); }
Decimal rate_of(std::int64_t bp) { return Decimal::parse(fmt::format("{}.{:02}", bp / 100, bp % 100)); }

// The oracle, in units of 1/10000 of a cent.
bool receivers_take(const Sale& s) {
  const std::int64_t exact = s.taxable_cents * s.rate_bp;  // cents × 10000
  const std::int64_t rounded = (exact + 5000) / 10000;     // half up, amounts are positive
  return std::abs(s.vat_cents - rounded) < 100;
}
bool rounding_can_give(const Sale& s) {
  const std::int64_t gap = std::abs(s.vat_cents * 10000 - s.taxable_cents * s.rate_bp);
  const std::int64_t whole = (s.taxable_cents * s.rate_bp + 5000) / 10000;
  return s.vat_cents == whole || gap <= s.lines * 5000;
}

Sale random_sale(std::mt19937_64& rng) {
  const std::int64_t rates[] = {2100, 900, 800, 600, 1950, 2500};
  Sale s;
  s.lines = std::uniform_int_distribution<std::int64_t>(1, 400)(rng);
  s.taxable_cents = s.lines * std::uniform_int_distribution<std::int64_t>(1, 500)(rng);
  s.rate_bp = rates[std::uniform_int_distribution<int>(0, 5)(rng)];
  const std::int64_t at_rate = (s.taxable_cents * s.rate_bp + 5000) / 10000;
  // Around the VAT at the rate, out to past both bounds.
  const std::int64_t spread = std::max<std::int64_t>(150, s.lines / 2 + 150);
  s.vat_cents = std::max<std::int64_t>(0, at_rate + std::uniform_int_distribution<std::int64_t>(-spread, spread)(rng));
  return s;
}

}  // namespace

TEST(VatRoundingProperty, EveryVatTakenAsRoundingIsOneTheReceiversTake) {
  for (const std::uint64_t seed : {1u, 2u, 3u, 88u, 2026u}) {
    std::mt19937_64 rng(seed);
    std::int64_t taken = 0, refused = 0, wider_bound_wrong = 0;
    for (int i = 0; i < 4000; ++i) {
      const Sale s = random_sale(rng);
      const Decimal vat = cents(s.vat_cents), taxable = cents(s.taxable_cents), rate = rate_of(s.rate_bp);
      const auto lines = static_cast<std::size_t>(s.lines);
      const bool expected = receivers_take(s) && rounding_can_give(s);
      ASSERT_EQ(morvinta::books::vat_explained_at_rate(vat, taxable, rate, lines), expected)
          << "seed " << seed << ": vat " << vat.to_string() << " on " << taxable.to_string() << " in " << s.lines
          << " lines at " << rate.to_string();
      ASSERT_EQ(morvinta::books::within_receivers_margin(vat, taxable, rate), receivers_take(s));
      (expected ? taken : refused) += 1;
      // The control: rounding's own bound takes VAT the receivers refuse.
      if (morvinta::books::rounding_explains(vat, taxable, rate, lines) && !receivers_take(s)) ++wider_bound_wrong;
    }
    EXPECT_GT(taken, 100) << seed;
    EXPECT_GT(refused, 100) << seed;
    EXPECT_GT(wider_bound_wrong, 0) << "seed " << seed << ": the bound of rounding alone should take VAT receivers refuse";
  }
}
