#include "documents_fixture.hpp"

#include <fmt/format.h>

#include "records/booking_body.hpp"
#include "records/database_text.hpp"

namespace morvinta::records_test {

DocumentsWorld::DocumentsWorld() {
  api_.add_companies_with_groups({"acme"});
  admin = api_.add_user("admin", {{"default", "Admin"}});
  headers_ = api_.session_headers(admin);
}

HttpResult DocumentsWorld::call(const std::string& method, const std::string& path, const std::string& body) const {
  HeaderList h = headers_;
  if (!body.empty()) h.emplace("Content-Type", "application/json");
  return api_.client().request(method, path, body, h);
}

std::string DocumentsWorld::text(const std::string& sql, const std::vector<std::string>& params) {
  return database_text(api_, sql, params);
}

void DocumentsWorld::exec(const std::string& sql, const std::vector<std::string>& params) {
  database_exec(api_, sql, params);
}

void DocumentsWorld::add_account(const std::string& id, const std::string& type) {
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', ?1, ?1, ?2)",
       {id, type});
}

void DocumentsWorld::add_journal(const std::string& id, const std::string& type) {
  exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', ?1, ?1, ?2)", {id, type});
}

void DocumentsWorld::add_calendar_year(int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
         "status) VALUES ('default', ?1, ?2, 'Periode', ?3, ?4, 'Open')",
         {std::to_string(year), std::to_string(m), fmt::format("{:04}-{:02}-01", year, m),
          fmt::format("{:04}-{:02}-{:02}", year, m, days[m - 1])});
  }
}

HttpResult DocumentsWorld::book(const std::string& date, const std::vector<std::pair<std::string, std::string>>& debits,
                                const std::vector<std::pair<std::string, std::string>>& credits,
                                const std::string& description) const {
  return post("/api/v1/journals/book?force=true", booking_of("default", "MEMO", date, description, debits, credits));
}

}  // namespace morvinta::records_test
