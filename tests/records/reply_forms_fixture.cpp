#include "records/reply_forms_fixture.hpp"

#include <cstdio>

#include <gtest/gtest.h>

namespace morvinta::records_test {

ReplyFormsWorld::ReplyFormsWorld() {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    char row[200];
    std::snprintf(row, sizeof row,
                  "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                  "end_date, status) VALUES ('acme', 2025, %d, 'Periode %d', '2025-%02d-01', '2025-%02d-%02d', 'Open')",
                  m, m, m, m, days[m - 1]);
    api.exec(row);
  }
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
           "VALUES ('acme', 'MEM', 'Memoriaal', 'Memorial')");
  api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('acme', '1000', 'Kas', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
           "('acme', '4300', 'Huur', 'ProfitLoss')");
}

std::int64_t ReplyFormsWorld::book(const std::string& amount) {
  const Json body = {{"company_id", "acme"},
                     {"id", 0},
                     {"journal_id", "MEM"},
                     {"description", "Boeking"},
                     {"period_number", 3},
                     {"fiscal_year", 2025},
                     {"date", "2025-03-14"},
                     {"lines", Json::array({booking_line(1, "1000", amount, "Debit"),
                                            booking_line(2, "8000", amount, "Credit")})}};
  const auto r = admin_post("/api/v1/journals/book?force=true", body);
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return 0;
  return harness::body_of(r).value("id", std::int64_t{0});
}

Json booking_line(std::int64_t nr, const std::string& account, const std::string& amount, const std::string& side) {
  return Json{{"line_nr", nr},
              {"account_id", account},
              {"doc_ref", nullptr},
              {"effective_date", "2025-03-14"},
              {"description", "regel"},
              {"amount", amount},
              {"debit_credit", side},
              {"relation_id", nullptr},
              {"invoice_ref", nullptr}};
}

std::string keys_of(const Json& object) {
  std::string out;
  if (!object.is_object()) return "<not an object>";
  for (const auto& [key, value] : object.items()) out += (out.empty() ? "" : ",") + key;
  return out;
}

}  // namespace morvinta::records_test
