/*
 * Sets up two companies and three users, sends requests as one of them and reads the results back.
 * Ledger accounts and bookings are inserted by SQL, so the checks of the booking routes do not
 * apply to them; sections go through the route and need it to work. Requests take an empty user
 * name to mean the administrator. Replies pass through ok() when success is expected and through
 * error_text() when a refusal is.
 */
#include "world.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

namespace morvinta::annual_report_test {

// `http` is built from `api`, which works because the header declares `api` first; keep that
// order.
World::World() : http(api.client()) {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  keeper = api.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
}

harness::HttpResult World::send(const std::string& method, const std::string& path, const Json& body,
                                const std::string& user) {
  return http.request(method, path, body.dump(), api.session_headers(user.empty() ? admin : user, true));
}

harness::HttpResult World::get(const std::string& path, const std::string& user) { return call("GET", path, user); }

// Sends no body and no JSON content type; send() is the variant for routes that read a body.
harness::HttpResult World::call(const std::string& method, const std::string& path, const std::string& user) {
  return http.request(method, path, {}, api.session_headers(user.empty() ? admin : user));
}

// EXPECT_EQ does not stop the test, so after a failure a null value is returned and the body is
// not parsed. Reading a typed field from it then throws.
Json World::ok(const harness::HttpResult& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return Json();
  return Json::parse(r.body);
}

void World::account(const std::string& company, const std::string& id, const std::string& description,
                    const std::string& type, const std::string& rgs, const std::string& category) {
  auto conn = api.pool().acquire();
  SQLite::Statement s(conn.db(),
                      "INSERT INTO ledger_accounts (company_id, id, description, account_type, rgs_code, category) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  s.bind(1, company);
  s.bind(2, id);
  s.bind(3, description);
  s.bind(4, type);
  // Binding an index without a value stores NULL, so an empty code or category is saved as absent
  // and not as "".
  if (rgs.empty()) s.bind(5); else s.bind(5, rgs);
  if (category.empty()) s.bind(6); else s.bind(6, category);
  s.exec();
}

std::int64_t World::booking(const std::string& company, std::int32_t year, const std::vector<Line>& lines, bool posted,
                            const std::string& journal, const std::string& description) {
  // The counter starts at 1000 and is raised first, so the first booking is 1001. All companies
  // share it.
  const std::int64_t id = ++next_booking_;
  // The date lies in June to agree with the fixed period 6 in the insert.
  const std::string date = std::to_string(year) + "-06-15";
  auto conn = api.pool().acquire();
  SQLite::Statement t(conn.db(),
                      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                      "date, is_posted) VALUES (?1, ?2, ?3, ?4, 6, ?5, ?6, ?7)");
  t.bind(1, company);
  t.bind(2, id);
  t.bind(3, journal);
  t.bind(4, description.empty() ? "booking " + std::to_string(id) : description);
  t.bind(5, year);
  t.bind(6, date);
  t.bind(7, posted ? 1 : 0);
  t.exec();
  int nr = 0;
  // Lines are numbered from 1 in the given order. Debits and credits are not compared here, so a
  // caller that needs a balanced booking must supply one.
  for (const auto& l : lines) {
    SQLite::Statement s(conn.db(),
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                        "effective_date, description, amount, debit_credit) VALUES (?1, ?2, ?3, ?4, ?5, 'line', ?6, ?7)");
    s.bind(1, company);
    s.bind(2, id);
    s.bind(3, ++nr);
    s.bind(4, l.account);
    s.bind(5, date);
    s.bind(6, l.amount);
    s.bind(7, l.side);
    s.exec();
  }
  return id;
}

std::int64_t World::section(const std::string& company, const std::string& parent, const std::string& label) {
  const auto r = send("POST", "/api/v1/annual-report/sections",
                      Json{{"company_id", company}, {"parent", parent}, {"label", label}});
  return ok(r)["id"].get<std::int64_t>();
}

// Returns "" for no row, for NULL and for an empty text alike; use count() where the difference
// matters.
std::string World::text(const std::string& sql) {
  auto conn = api.pool().acquire();
  SQLite::Statement s(conn.db(), sql);
  if (!s.executeStep() || s.getColumn(0).isNull()) return "";
  return s.getColumn(0).getString();
}

// A body that is not JSON, or an "error" that is not a string, throws inside the try and ends at
// the raw body.
std::string error_text(const harness::HttpResult& r) {
  try {
    const auto j = nlohmann::json::parse(r.body);
    if (j.is_object() && j.contains("error")) return j["error"].get<std::string>();
  } catch (const std::exception&) {
  }
  return r.body;
}

}  // namespace morvinta::annual_report_test
