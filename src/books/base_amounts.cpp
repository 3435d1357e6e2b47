#include "books/base_amounts.hpp"

#include <string>

#include "core/api_error.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {

namespace {

using core::ApiError;
using core::Decimal;

std::optional<std::string> latest_rate(storage::Pool& pool, const std::string& from, const std::string& to,
                                       const std::string& date) {
  return storage::with_storage_errors([&]() -> std::optional<std::string> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT rate FROM exchange_rates WHERE from_currency = ?1 AND to_currency = ?2 "
                           "AND date <= ?3 ORDER BY date DESC LIMIT 1");
    q->bind(1, from);
    q->bind(2, to);
    q->bind(3, date);
    if (!q->executeStep()) return std::nullopt;
    return q->getColumn(0).getString();
  });
}

}  // namespace

void fill_base_amounts(storage::Pool& pool, core::Transaction& booking) {
  const std::string base = storage::get_setting(pool, "default", "base_currency", "EUR");
  if (!booking.currency || booking.currency->empty() || *booking.currency == base) {
    booking.currency.reset();
    booking.exchange_rate.reset();
    for (auto& line : booking.lines) line.base_amount.reset();
    return;
  }
  const std::string& currency = *booking.currency;
  const std::string date = booking.date.to_string();
  const auto not_found = [&] {
    return ApiError::validation("error.currency.rate_not_found|currency=" + currency + "&date=" + date);
  };

  Decimal rate;
  if (booking.exchange_rate) {
    rate = *booking.exchange_rate;
  } else if (const auto direct = latest_rate(pool, currency, base, date)) {
    const auto value = Decimal::try_parse(*direct);
    if (!value) throw not_found();
    rate = *value;
  } else if (const auto inverse = latest_rate(pool, base, currency, date)) {
    const Decimal value = Decimal::try_parse(*inverse).value_or(Decimal());
    if (value.is_zero()) {
      rate = Decimal(1);
    } else {
      const auto quotient = Decimal(1).checked_div(value);
      if (!quotient) throw not_found();
      rate = quotient->round_dp(8);
    }
  } else {
    throw not_found();
  }

  // Computed on a copy: a refusal leaves the booking as it came.
  auto lines = booking.lines;
  for (auto& line : lines) {
    if (line.base_amount) continue;
    const auto product = line.amount.checked_mul(rate);
    if (!product) throw ApiError::validation("error.currency.amount_out_of_range");
    line.base_amount = product->round_dp(2);
  }
  booking.exchange_rate = rate;
  booking.lines = std::move(lines);
}

std::optional<core::Decimal> vat_in_gross(const core::Decimal& gross, unsigned rate) {
  const auto product = gross.checked_mul(core::Decimal(rate));
  if (!product) return std::nullopt;
  const auto quotient = product->checked_div(core::Decimal(100 + rate));
  if (!quotient) return std::nullopt;
  return quotient->round_dp(2);
}

}  // namespace morvinta::journal
