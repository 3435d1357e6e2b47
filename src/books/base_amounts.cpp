#include "books/base_amounts.hpp"

#include <string>
#include <vector>

#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {

namespace {

using core::ApiError;
using core::Decimal;

}  // namespace

std::string base_currency(storage::Pool& pool, std::string_view company_id) {
  return storage::company_base_currency(pool, company_id);
}

std::optional<Decimal> rate_to_base(storage::Pool& pool, std::string_view currency, std::string_view base,
                                    std::string_view date) {
  // A rate that does not read, or reads as zero, is no rate: nothing is
  // valued at zero or at par.
  const auto found = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return books::find_pair_rate(lease, currency, base, date);
  });
  if (!found) return std::nullopt;
  if (found->reversed) return books::inverted_rate(found->rate, 8);
  return found->rate;
}

std::optional<Decimal> base_amount_of(const Decimal& amount, const Decimal& rate) {
  const auto product = amount.checked_mul(rate);
  if (!product) return std::nullopt;
  try {
    return product->with_scale(2);
  } catch (const core::DecimalError&) {
    return std::nullopt;
  }
}

void fill_base_amounts(storage::Pool& pool, core::Transaction& booking) {
  const std::string base = base_currency(pool, booking.company_id);
  if (!booking.currency || booking.currency->empty() || *booking.currency == base) {
    booking.currency.reset();
    booking.exchange_rate.reset();
    for (auto& line : booking.lines) line.base_amount.reset();
    return;
  }
  const std::string& currency = *booking.currency;
  const std::string date = booking.date.to_string();
  Decimal rate;
  if (booking.exchange_rate) {
    rate = *booking.exchange_rate;
  } else if (const auto found = rate_to_base(pool, currency, base, date)) {
    rate = *found;
  } else {
    // Such a booking is refused rather than valued at par.
    throw ApiError::refusal("error.currency.rate_not_found", {{"currency", currency}, {"date", date}});
  }

  // Computed on a copy: a refusal leaves the booking as it came.
  auto lines = booking.lines;
  std::vector<std::size_t> computed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& line = lines[i];
    if (line.base_amount) continue;
    line.base_amount = base_amount_of(line.amount, rate);
    if (!line.base_amount) throw ApiError::validation("error.currency.amount_out_of_range");
    computed.push_back(i);
  }
  settle_rounding(lines, computed);
  booking.exchange_rate = rate;
  booking.lines = std::move(lines);
}

void settle_rounding(std::vector<core::TransactionLine>& lines, const std::vector<std::size_t>& computed) {
  if (computed.empty()) return;
  Decimal difference;  // base debit minus base credit
  for (const auto& line : lines) {
    const Decimal& base = line.base_amount ? *line.base_amount : line.amount;
    const auto sum = line.debit_credit == core::DebitCredit::Debit ? difference.checked_add(base)
                                                                    : difference.checked_sub(base);
    if (!sum) return;  // beyond the decimal range: the balance check refuses it
    difference = *sum;
  }
  if (difference.is_zero()) return;
  // Each rounded line is at most half a cent off; a larger difference is
  // no rounding and stays for the balance check to refuse.
  const auto bound = Decimal::from_scaled(5, 3).checked_mul(Decimal(static_cast<std::int64_t>(computed.size())));
  if (!bound || *bound < difference.abs()) return;
  // The largest computed line (the first of equals) takes it: the least
  // changed in proportion.
  std::size_t at = computed.front();
  for (const auto i : computed) {
    if (lines[at].amount < lines[i].amount) at = i;
  }
  auto& line = lines[at];
  const Decimal settled =
      line.debit_credit == core::DebitCredit::Debit ? *line.base_amount - difference : *line.base_amount + difference;
  if (settled.is_negative()) return;
  line.base_amount = settled;
}

std::optional<core::Decimal> vat_in_gross(const core::Decimal& gross, unsigned rate) {
  const auto product = gross.checked_mul(core::Decimal(rate));
  if (!product) return std::nullopt;
  const auto quotient = product->checked_div(core::Decimal(100 + rate));
  if (!quotient) return std::nullopt;
  return quotient->round_dp(2);
}

}  // namespace morvinta::journal
