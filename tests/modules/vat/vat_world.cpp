/*
 * Sets up a server with two companies and three users for the VAT tests, and gives them two ways
 * in. Requests go over HTTP with a user's session, while bookings are inserted straight into
 * storage and results are read back with SQL, all through the one pool the server object exposes.
 * The constructor has to run first, since it stores the user handles that the request helpers fall
 * back on.
 */
#include "vat_world.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::vat_test {

// Companies come first because the users are then tied to them, and the admin must exist before
// its session can apply the template. Both companies get the same chart of accounts, but keeper
// and reader are linked to acme only.
VatWorld::VatWorld() {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  keeper = api.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  for (const char* company : {"acme", "beta"}) {
    const auto r = api.client().post_json("/api/v1/coa-templates/apply?company_id=" + std::string(company),
                                          {{"company_id", company}, {"template_id", "algemeen"}}, as(admin));
    // A fatal ASSERT cannot be used in a constructor, so a failed template is recorded and setup
    // carries on.
    EXPECT_EQ(r.status, 200) << r.body;
  }
}

// An empty user name means the keeper, here and in the other request helpers.
HttpResult VatWorld::get(const std::string& path, const std::string& who) {
  return api.client().get(path, as(who.empty() ? keeper : who));
}

HttpResult VatWorld::send(const std::string& method, const std::string& path, const Json& body,
                          const std::string& who) {
  auto headers = api.session_headers(who.empty() ? keeper : who, true);
  return api.client().request(method, path, body.dump(), headers);
}

HttpResult VatWorld::del(const std::string& path, const std::string& who) {
  return api.client().request("DELETE", path, "", as(who.empty() ? keeper : who));
}

// Skips the HTTP layer, so whatever the API would check on a booking is not checked here. The
// period has to fit in eight bits, as the cast would wrap 256 to 0.
std::int64_t VatWorld::book(const std::string& company, int year, int period, const std::vector<Line>& lines,
                            const std::string& relation, const std::string& date) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = "MEMO";
  t.description = "Boeking";
  t.period_number = static_cast<std::uint8_t>(period);
  t.fiscal_year = year;
  // Without a date the booking falls on the 15th, a day every month has: 2024 period 3 gives
  // 2024-03-15. A period outside 1 to 12 is dated in January but keeps its own number, so period
  // 13 gives 2024-01-15. A given date is not compared with the period.
  t.date = date.empty() ? *core::Date::from_ymd(year, period < 1 || period > 12 ? 1 : period, 15)
                        : core::Date::parse(date);
  std::int64_t nr = 0;
  for (const auto& [account, amount, side] : lines) {
    core::TransactionLine l;
    l.line_nr = ++nr;
    l.account_id = account;
    l.effective_date = t.date;
    l.description = "regel";
    l.amount = core::Decimal::parse(amount);
    l.debit_credit = side;
    if (!relation.empty()) l.relation_id = relation;
    t.lines.push_back(l);
  }
  return storage::insert_transaction(api.pool(), t);
}

std::string VatWorld::text(const std::string& sql) {
  auto lease = api.pool().acquire();
  SQLite::Statement q(lease.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
}

// Flattens a company's rows into one string, so that two calls can be compared to see whether
// anything in these tables changed.
std::string VatWorld::state(const std::string& company) {
  std::string out;
  auto lease = api.pool().acquire();
  for (const char* table : {"margin_goods", "transactions", "transaction_lines", "vat_codes", "vat_rate_periods",
                            "ob_rubriek_mapping", "vat_return_status", "margin_period_totals"}) {
    // SQLite cannot bind a table name, so it is joined in from the fixed list above; the company
    // is bound.
    SQLite::Statement q(lease.db(), std::string("SELECT * FROM ") + table + " WHERE company_id = ?1 ORDER BY 1, 2");
    q.bind(1, company);
    out += std::string(table) + ":";
    while (q.executeStep()) {
      // NULL is written as "~" to keep it apart from an empty string.
      for (int i = 0; i < q.getColumnCount(); ++i) out += "|" + (q.getColumn(i).isNull() ? "~" : q.getColumn(i).getString());
      out += "\n";
    }
  }
  SQLite::Statement s(lease.db(), "SELECT key, value FROM settings WHERE company_id = ?1 ORDER BY key");
  s.bind(1, company);
  while (s.executeStep()) out += s.getColumn(0).getString() + "=" + s.getColumn(1).getString() + "\n";
  return out;
}

}  // namespace morvinta::vat_test
