#include "storage-sqlite/period_repo.hpp"

#include <limits>
#include <string>

#include "core/api_error.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

std::optional<core::FiscalPeriod> get_fiscal_period(Lease& conn, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number) {
  return with_storage_errors([&]() -> std::optional<core::FiscalPeriod> {
    CachedQuery q(conn,
                  "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->bind(3, static_cast<int>(period_number));
    if (!q->executeStep()) return std::nullopt;
    return row_to_fiscal_period(*q);
  });
}

std::optional<core::FiscalPeriod> get_fiscal_period(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return get_fiscal_period(lease, company_id, fiscal_year, period_number);
  });
}

std::vector<core::FiscalPeriod> list_fiscal_periods(Pool& pool, std::string_view company_id,
                                                    std::int32_t fiscal_year) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    return read_all(*q, row_to_fiscal_period);
  });
}

void close_fiscal_period(Pool& pool, std::string_view company_id, std::int32_t fiscal_year,
                         std::uint8_t period_number) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease,
                  "UPDATE fiscal_periods SET status = 'Closed' "
                  "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->bind(3, static_cast<int>(period_number));
    q->exec();
    tx.commit();
  });
}

void close_fiscal_year(Pool& pool, std::string_view company_id, std::int32_t fiscal_year) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    CachedQuery q(lease, "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->exec();
    tx.commit();
  });
}

std::int64_t count_closed_periods(Pool& pool, std::string_view company_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease, "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Closed'");
    q->bind(1, std::string(company_id));
    q->executeStep();
    return q->getColumn(0).getInt64();
  });
}

std::pair<std::int64_t, std::int64_t> period_status_counts(Pool& pool, std::string_view company_id,
                                                           std::int32_t fiscal_year) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    CachedQuery q(lease,
                  "SELECT SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), "
                  "SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END) "
                  "FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->executeStep();
    // SUM over no rows is NULL, which getInt64 reads as 0.
    return std::pair{q->getColumn(0).getInt64(), q->getColumn(1).getInt64()};
  });
}

unsigned fiscal_year_start_month(std::string_view setting) {
  std::string_view digits = setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 1;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 1;
  }
  if (value < 1) return 1;
  if (value > 12) return 12;
  return static_cast<unsigned>(value);
}

void ensure_fiscal_periods(Lease& conn, std::string_view company_id, std::int32_t fiscal_year, unsigned start) {
  with_storage_errors([&] {
    for (unsigned period = 1; period <= 12; ++period) {
      const unsigned month = (period + start - 2) % 12 + 1;
      const std::int64_t year = month >= start ? fiscal_year : std::int64_t{fiscal_year} + 1;
      const auto first = year <= core::Date::kMaxYear && year >= core::Date::kMinYear
                             ? core::Date::from_ymd(static_cast<int>(year), month, 1)
                             : std::nullopt;
      if (!first) {
        throw core::ApiError::validation("Fiscal year " + std::to_string(fiscal_year) + " is out of range");
      }
      CachedQuery q(conn,
                    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
                    "start_date, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      q->bind(1, std::string(company_id));
      q->bind(2, fiscal_year);
      q->bind(3, static_cast<int>(period));
      q->bind(4, "Periode " + std::to_string(period));
      q->bind(5, first->to_string());
      q->bind(6, first->end_of_month().to_string());
      q->exec();
    }
  });
}

void ensure_fiscal_periods(Pool& pool, std::string_view company_id, std::int32_t fiscal_year) {
  const unsigned start = fiscal_year_start_month(get_setting(pool, company_id, "fiscal_year_start_month", "1"));
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    ensure_fiscal_periods(lease, company_id, fiscal_year, start);
    tx.commit();
  });
}

}  // namespace morvinta::storage
