/*
 * Sets up companies and users for the analysis tests and gives them short ways to act on both
 * sides of the server. Requests go over HTTP under a chosen user's session, while accounts and
 * bookings are written straight through the storage layer, past the routes and their rights. The
 * companies are added first, because the users are placed in their groups.
 */
#include "analysis_world_test.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::analysis_test {

World::World() {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  keeper = api.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  robot = api.add_user("robot", {{"acme", "Api"}}, {"acme"});
}

HttpResult World::get(const std::string& path, const std::string& user) {
  return api.client().request("GET", path, {}, as(user));
}

HttpResult World::send(const std::string& method, const std::string& path, const Json& body,
                       const std::string& user) {
  HeaderList h = as(user);
  h.emplace("Content-Type", "application/json");
  return api.client().request(method, path, body.dump(), h);
}

HttpResult World::del(const std::string& path, const std::string& user) {
  return api.client().request("DELETE", path, {}, as(user));
}

std::string World::text(const std::string& sql) {
  auto conn = api.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
}

void World::add_account(const std::string& company, const std::string& id, const std::string& description,
                        bool balance) {
  storage::insert_ledger_account(api.pool(), {company, id, description,
                                              balance ? core::AccountType::Balance : core::AccountType::ProfitLoss,
                                              {}, {}});
}

std::int64_t World::book(const std::string& company, int year, int period, const std::vector<Line>& lines) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = "MEMO";
  t.description = "Boeking";
  t.fiscal_year = year;
  t.period_number = static_cast<std::uint8_t>(period);
  // The date is 15 January whatever the period: a booking in period 7 of 2026 is still dated
  // 2026-01-15.
  t.date = core::Date::parse(std::to_string(year) + "-01-15");
  std::int64_t nr = 0;
  for (const auto& l : lines) {
    core::TransactionLine line;
    line.line_nr = ++nr;
    line.account_id = l.account;
    line.effective_date = t.date;
    line.description = "regel";
    line.amount = core::Decimal::parse(l.amount);
    // Any side other than exactly "Debit" is booked as credit.
    line.debit_credit = l.side == "Debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    t.lines.push_back(line);
  }
  return storage::insert_transaction(api.pool(), t);
}

// A body that is not JSON, or has no such key, gives an empty string, so a test can compare the
// result directly.
std::string error_key(const HttpResult& r) {
  try {
    const auto j = nlohmann::json::parse(r.body);
    return j.contains("error_key") ? j["error_key"].get<std::string>() : "";
  } catch (const std::exception&) {
    return "";
  }
}

// Unlike error_key, this throws on a body that is not JSON. Json is the ordered kind here, so keys
// keep the order in which they were sent.
Json body_of(const HttpResult& r) { return Json::parse(r.body); }

}  // namespace morvinta::analysis_test
