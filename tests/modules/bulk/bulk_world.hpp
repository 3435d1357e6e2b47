#pragma once
// Bulk edits and number control through a real server (the chart world of
// the harness), with short ways to book and close periods.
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

namespace morvinta::bulk_test {

using harness::HttpResult;
using Json = nlohmann::ordered_json;
using Line = std::tuple<std::string, std::string, core::DebitCredit>;  // account, amount, side

constexpr auto D = core::DebitCredit::Debit;
constexpr auto C = core::DebitCredit::Credit;

class BulkWorld : public harness::ChartWorld {
 public:
  // A posted booking of journal MEMO on `date`, in the calendar period of it.
  std::int64_t book(const std::string& company, const std::string& date, const std::vector<Line>& lines,
                    const std::string& journal = "MEMO", const std::string& invoice_ref = "") {
    core::Transaction t;
    t.company_id = company;
    t.journal_id = journal;
    t.description = "Boeking";
    t.date = core::Date::parse(date);
    t.fiscal_year = t.date.year();
    t.period_number = static_cast<std::uint8_t>(t.date.month());
    std::int64_t nr = 0;
    for (const auto& [account, amount, side] : lines) {
      core::TransactionLine l;
      l.line_nr = ++nr;
      l.account_id = account;
      l.effective_date = t.date;
      l.description = "regel";
      l.amount = core::Decimal::parse(amount);
      l.debit_credit = side;
      if (!invoice_ref.empty()) l.invoice_ref = invoice_ref;
      t.lines.push_back(l);
    }
    return storage::insert_transaction(api.pool(), t);
  }
  void close_period(const std::string& company, int year, int month) {
    const auto first = *core::Date::from_ymd(year, static_cast<unsigned>(month), 1);
    const auto last =
        *core::Date::from_ymd(year, static_cast<unsigned>(month), core::days_in_month(year, static_cast<unsigned>(month)));
    api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
             "status) VALUES ('" + company + "', " + std::to_string(year) + ", " + std::to_string(month) +
             ", 'p', '" + first.to_string() + "', '" + last.to_string() + "', 'Closed')");
  }
  // Every line of a company, to show that a refusal moved nothing.
  std::string lines(const std::string& company) {
    return text("SELECT group_concat(transaction_id || ':' || line_nr || ':' || account_id, ' ') FROM (SELECT * FROM "
                "transaction_lines WHERE company_id = '" + company + "' ORDER BY transaction_id, line_nr)");
  }
};

using harness::body_of;

}  // namespace morvinta::bulk_test
