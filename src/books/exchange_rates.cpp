#include "books/exchange_rates.hpp"

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

std::optional<core::Decimal> usable(const std::string& text) {
  const auto value = core::Decimal::try_parse(text);
  if (!value || !value->is_positive()) return std::nullopt;
  return value;
}

std::optional<core::Decimal> latest_usable(storage::Lease& conn, std::string_view from, std::string_view to,
                                           std::string_view day) {
  return storage::with_storage_errors([&]() -> std::optional<core::Decimal> {
    storage::CachedQuery q(conn,
                           "SELECT rate FROM exchange_rates WHERE from_currency = ?1 AND to_currency = ?2 "
                           "AND date <= ?3 ORDER BY date DESC LIMIT 1");
    q->bind(1, std::string(from));
    q->bind(2, std::string(to));
    q->bind(3, std::string(day));
    if (!q->executeStep()) return std::nullopt;
    return usable(q->getColumn(0).getString());
  });
}

}  // namespace

std::optional<PairRate> find_pair_rate(storage::Lease& conn, std::string_view from, std::string_view to,
                                       std::string_view day) {
  if (auto direct = latest_usable(conn, from, to, day)) return PairRate{*direct, false};
  if (auto reverse = latest_usable(conn, to, from, day)) return PairRate{*reverse, true};
  return std::nullopt;
}

std::optional<core::Decimal> inverted_rate(const core::Decimal& rate, unsigned places) {
  const auto quotient = core::Decimal(1).checked_div(rate);
  if (!quotient) return std::nullopt;
  const auto rounded = quotient->round_dp(places);
  if (rounded.is_zero()) return std::nullopt;
  return rounded;
}

std::optional<std::string> exchange_rate_fault(std::string_view rate, std::string_view date) {
  const auto value = core::Decimal::try_parse(rate);
  if (!value || !value->is_positive()) return std::string("error.currency.invalid_rate");
  if (!core::Date::try_parse_strict(date)) return std::string("error.currency.invalid_date");
  return std::nullopt;
}

void save_exchange_rate(storage::Lease& conn, std::string_view from, std::string_view to, std::string_view rate,
                        std::string_view date, RateReplace replace) {
  if (const auto fault = exchange_rate_fault(rate, date)) throw core::ApiError::validation(*fault);
  storage::with_storage_errors([&] {
    storage::CachedQuery q(conn, replace == RateReplace::NewRow
                                     ? "INSERT OR REPLACE INTO exchange_rates (from_currency, to_currency, rate, "
                                       "date) VALUES (?1, ?2, ?3, ?4)"
                                     : "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
                                       "(?1, ?2, ?3, ?4) ON CONFLICT(from_currency, to_currency, date) DO UPDATE "
                                       "SET rate = excluded.rate");
    q->bind(1, std::string(from));
    q->bind(2, std::string(to));
    q->bind(3, std::string(rate));
    q->bind(4, std::string(date));
    q->exec();
  });
}

}  // namespace morvinta::books
