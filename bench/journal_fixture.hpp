#pragma once
// The journal benchmarks' database and booking, shared by the programs that
// compare against the journal benchmark's rates.
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/period_repo.hpp"

namespace morvinta::bench {

inline constexpr const char* kCompany = "bench";

// The journal benchmarks' database: the shared one with the periods of 2025
// and the two accounts `sample_booking` books on.
class JournalDatabase : public bench::BenchDatabase {
 public:
  JournalDatabase() {
    storage::ensure_fiscal_periods(pool(), kCompany, 2025);
    add_account(kCompany, "4000", "Kosten", core::AccountType::ProfitLoss);
    add_account(kCompany, "1100", "Bank", core::AccountType::Balance);
  }
};

// A fresh database per benchmark, so that each measures from the same start.
inline std::unique_ptr<JournalDatabase> fresh_database() { return std::make_unique<JournalDatabase>(); }

inline core::Transaction sample_booking(std::int64_t n) {
  core::Transaction t;
  t.company_id = kCompany;
  t.journal_id = "MEMO";
  t.description = "Benchmark booking " + std::to_string(n);
  t.fiscal_year = 2025;
  t.period_number = static_cast<std::uint8_t>(n % 12 + 1);
  t.date = *core::Date::from_ymd(2025, static_cast<unsigned>(n % 12 + 1), static_cast<unsigned>(n % 28 + 1));
  const auto amount = core::Decimal::from_scaled(10000 + n % 5000, 2);
  const auto line = [&](std::int64_t nr, const char* account, core::DebitCredit side) {
    core::TransactionLine l;
    l.line_nr = nr;
    l.account_id = account;
    l.effective_date = t.date;
    l.description = t.description;
    l.amount = amount;
    l.debit_credit = side;
    return l;
  };
  t.lines = {line(1, "4000", core::DebitCredit::Debit), line(2, "1100", core::DebitCredit::Credit)};
  return t;
}

}  // namespace morvinta::bench
