/*
 * Sets up bookkeeping data for tests against a live test server, by two routes. Accounts, journals
 * and periods are inserted straight into the database for company "default", past the API, while
 * entries are booked over HTTP as the administrator. The SQL helpers each borrow a pooled
 * connection for a single statement.
 */
#include "documents_fixture.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "storage-sqlite/pool.hpp"

namespace morvinta::records_test {

namespace {
void bind_all(SQLite::Statement& q, const std::vector<std::string>& params) {
  // SQLite numbers parameters from 1, hence i + 1. Every value is bound as text, numbers included.
  for (std::size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
}
}  // namespace

DocumentsWorld::DocumentsWorld() {
  api_.add_companies_with_groups({"acme"});
  admin = api_.add_user("admin", {{"default", "Admin"}});
  headers_ = api_.session_headers(admin);
}

HttpResult DocumentsWorld::call(const std::string& method, const std::string& path, const std::string& body) const {
  // Works on a copy, so the content type added for a body never leaks into later requests without
  // one.
  HeaderList h = headers_;
  if (!body.empty()) h.emplace("Content-Type", "application/json");
  return api_.client().request(method, path, body, h);
}

std::string DocumentsWorld::text(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

void DocumentsWorld::exec(const std::string& sql, const std::vector<std::string>& params) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  bind_all(q, params);
  q.exec();
}

void DocumentsWorld::add_account(const std::string& id, const std::string& type) {
  // ?1 appears twice, so the id also serves as the description and two values fill three columns.
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', ?1, ?1, ?2)",
       {id, type});
}

void DocumentsWorld::add_journal(const std::string& id, const std::string& type) {
  exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', ?1, ?1, ?2)", {id, type});
}

void DocumentsWorld::add_calendar_year(int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    // Month 4 of 2025 gives period 4, from 2025-04-01 to 2025-04-30; days is indexed from 0, hence
    // m - 1.
    exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
         "status) VALUES ('default', ?1, ?2, 'Periode', ?3, ?4, 'Open')",
         {std::to_string(year), std::to_string(m), fmt::format("{:04}-{:02}-01", year, m),
          fmt::format("{:04}-{:02}-{:02}", year, m, days[m - 1])});
  }
}

HttpResult DocumentsWorld::book(const std::string& date, const std::vector<std::pair<std::string, std::string>>& debits,
                                const std::vector<std::pair<std::string, std::string>>& credits,
                                const std::string& description) const {
  Json lines = Json::array();
  const auto add = [&](const auto& side, const char* dc) {
    for (const auto& [account, amount] : side) {
      // The number comes from the lines already collected, so it runs on across both sides: two
      // debits and one credit become 1, 2 and 3.
      lines.push_back(Json{{"line_nr", lines.size() + 1}, {"account_id", account}, {"doc_ref", nullptr},
                           {"effective_date", date}, {"description", "regel"}, {"amount", amount},
                           {"debit_credit", dc}, {"relation_id", nullptr}, {"invoice_ref", nullptr}});
    }
  };
  add(debits, "Debit");
  add(credits, "Credit");
  // Period and year are cut from fixed positions, so date must be YYYY-MM-DD: "2025-03-14" gives
  // period 3 of 2025. Debit and credit totals are not compared here, so an unbalanced entry is
  // sent as given.
  return post("/api/v1/journals/book?force=true",
              Json{{"company_id", "default"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", description},
                   {"period_number", std::stoi(date.substr(5, 2))}, {"fiscal_year", std::stoi(date.substr(0, 4))},
                   {"date", date}, {"lines", lines}});
}

}  // namespace morvinta::records_test
