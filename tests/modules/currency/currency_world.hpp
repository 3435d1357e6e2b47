#pragma once
// The currency routes through a real server (the chart world of the
// harness), with bookings in a foreign currency.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/chart_world.hpp"

namespace morvinta::currency_test {

using harness::HttpResult;
using Json = nlohmann::ordered_json;

struct ForeignLine {
  std::string account;
  std::string amount;
  std::string base_amount;
  core::DebitCredit side;
  std::string invoice_ref;
  std::string relation;
};

class CurrencyWorld : public harness::ChartWorld {
 public:
  // A posted booking in `currency`, in journal VERKOOP, dated the 10th of
  // the period's month.
  std::int64_t book_foreign(const std::string& company, int year, int period, const std::string& currency,
                            const std::vector<ForeignLine>& lines) {
    core::Transaction t;
    t.company_id = company;
    t.journal_id = "VERKOOP";
    t.description = "Factuur";
    t.fiscal_year = year;
    t.period_number = static_cast<std::uint8_t>(period);
    t.date = *core::Date::from_ymd(year, static_cast<unsigned>(period), 10);
    t.currency = currency;
    std::int64_t nr = 0;
    for (const auto& l : lines) {
      core::TransactionLine line;
      line.line_nr = ++nr;
      line.account_id = l.account;
      line.effective_date = t.date;
      line.description = "regel";
      line.amount = core::Decimal::parse(l.amount);
      line.base_amount = core::Decimal::parse(l.base_amount);
      line.debit_credit = l.side;
      if (!l.invoice_ref.empty()) line.invoice_ref = l.invoice_ref;
      if (!l.relation.empty()) line.relation_id = l.relation;
      t.lines.push_back(line);
    }
    return storage::insert_transaction(api.pool(), t);
  }
};

using harness::body_of;

}  // namespace morvinta::currency_test
