/*
 * Sets up companies, users and bookkeeping data for the annual report tests and sends their
 * requests to the server. Everything goes through the one api member: the request helpers call the
 * HTTP client, while the data helpers write to the same database directly, past the server's own
 * checks. A test first creates accounts and sections, links them with the section id that comes
 * back, books transactions and then asks for the report. The function at the end does this for a
 * small, complete year with known figures.
 */
#include "report_world.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::annual_report_data_test {

namespace {

// Makes an SQL text literal by doubling each single quote, so d'Or becomes 'd''Or'. The statements
// below are put together as text, so every string value has to pass through here.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// An absent value becomes the bare word NULL, without quotes, so that the column is really null
// and doesn't hold the text "NULL".
std::string quoted(const std::optional<std::string>& s) { return s ? quoted(*s) : "NULL"; }

}  // namespace

// The companies must exist before the update and the users that refer to them. The clerk works in
// both companies and the reader only in acme; the stranger is linked to acme but has no role
// there, which lets tests reach the permission check itself.
ReportWorld::ReportWorld() {
  api.add_companies_with_groups({"acme", "beta"});
  api.exec("UPDATE companies SET name = 'Acme BV', city = 'Utrecht' WHERE id = 'acme'");
  clerk = api.add_user("clerk", {{"acme", "Boekhouder"}, {"beta", "Boekhouder"}}, {"acme", "beta"});
  reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  stranger = api.add_user("stranger", {}, {"acme"});
}

harness::HttpResult ReportWorld::get(const std::string& path, const std::string& who) {
  return api.client().get("/api/v1/annual-report" + path, as(who.empty() ? clerk : who));
}

// For requests that should succeed. A wrong status is recorded but doesn't stop the test, and a
// body that isn't JSON gives a discarded value instead of an exception.
Json ReportWorld::json(const std::string& path, const std::string& who) {
  const auto r = get(path, who);
  EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  return Json::parse(r.body, nullptr, false);
}

harness::HttpResult ReportWorld::post(const std::string& path, const Json& body, const std::string& who) {
  // The authentication layer checks the company of the query string.
  std::string query;
  // Without a text company_id the request goes out with no query, so a test can still send a body
  // that lacks the field or has it in the wrong type.
  if (body.is_object() && body.contains("company_id") && body["company_id"].is_string()) {
    query = "?company_id=" + body["company_id"].get<std::string>();
  }
  return api.client().request("POST", "/api/v1/annual-report" + path + query, body.dump(),
                              as(who.empty() ? clerk : who, true));
}

// Sends an empty body and adds nothing to the path, so the caller puts the company in the query
// string itself.
harness::HttpResult ReportWorld::del(const std::string& path, const std::string& who) {
  return api.client().request("DELETE", "/api/v1/annual-report" + path, {}, as(who.empty() ? clerk : who));
}

void ReportWorld::account(const std::string& company, const std::string& id, const std::string& description,
                          core::AccountType type) {
  storage::insert_ledger_account(api.pool(), {company, id, description, type, {}, {}});
}

// Returns the id that map() needs. It is read back as the highest id in the table, which is the
// new row as long as nothing else inserts sections in between.
std::int64_t ReportWorld::section(const std::string& company, const std::string& parent, const std::string& label,
                                  int sort_order, bool show_detail, bool calculated) {
  api.exec(fmt::format("INSERT INTO annual_report_sections (company_id, parent, sort_order, label, show_detail, "
                       "calculated) VALUES ({}, {}, {}, {}, {}, {})",
                       quoted(company), quoted(parent), sort_order, quoted(label), show_detail ? 1 : 0,
                       calculated ? 1 : 0));
  return api.count("SELECT MAX(id) FROM annual_report_sections");
}

// Doesn't look whether the account exists, so a test can map an unknown one and see how the report
// reacts.
void ReportWorld::map(std::int64_t section, const std::string& company, const std::string& account, int sort_order) {
  api.exec(fmt::format("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sort_order) "
                       "VALUES ({}, {}, {}, {})",
                       section, quoted(company), quoted(account), sort_order));
}

std::map<std::string, std::int64_t> ReportWorld::template_sections(const std::string& company) {
  // The small business template's sections, as the configuration applies it.
  const std::vector<std::pair<std::string, std::string>> fixture = {
      {"balance_assets", "Materiele vaste activa"}, {"balance_assets", "Voorraden"},
      {"balance_assets", "Liquide middelen"},       {"balance_liabilities", "Eigen vermogen"},
      {"balance_liabilities", "Kortlopende schulden"}, {"pl_revenue", "Netto-omzet"},
      {"pl_cost_of_sales", "Kostprijs van de omzet"}, {"pl_expenses", "Huisvestingskosten"},
      {"pl_expenses", "Algemene kosten"},           {"pl_financial", "Financiele baten en lasten"}};
  std::map<std::string, std::int64_t> out;
  int sort = 0;
  // Sort orders run from 10 to 100 in steps of 10, which leaves gaps for a test's own sections.
  // "Eigen vermogen", for instance, gets 40. The result is keyed by label, so labels must be
  // unique across all groups.
  for (const auto& [parent, label] : fixture) out[label] = section(company, parent, label, sort += 10);
  return out;
}

// Stores a booking through the repository and returns its id, with which a test can alter the row
// later. Debit and credit aren't compared here; the caller provides lines that balance.
std::int64_t ReportWorld::book(const std::string& company, int year, std::uint8_t period,
                               const std::vector<Line>& lines, const std::string& journal) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = "booking";
  t.period_number = period;
  t.fiscal_year = year;
  // The period is turned into a month: 0 falls in January and anything above 12 in December, while
  // period_number keeps the value given. Day 15 exists in every month, so the date can be
  // dereferenced for any normal year.
  t.date = *core::Date::from_ymd(year, period == 0 ? 1 : (period > 12 ? 12 : period), 15);
  std::int64_t nr = 0;
  for (const auto& l : lines) {
    core::TransactionLine tl;
    tl.line_nr = ++nr;
    tl.account_id = l.account;
    tl.effective_date = t.date;
    tl.description = "line";
    tl.amount = core::Decimal::parse(l.amount);
    tl.debit_credit = l.side;
    // Left unset when no base is given, so that readers fall back on the amount itself.
    if (!l.base.empty()) tl.base_amount = core::Decimal::parse(l.base);
    t.lines.push_back(tl);
  }
  return storage::insert_transaction(api.pool(), t);
}

// Percentages are passed as text and stored as written, without a detour through floating point.
// An account that isn't given becomes NULL.
void ReportWorld::stakeholder(const std::string& company, const std::string& id, const std::string& name,
                              const std::string& share_pct, std::optional<std::string> capital,
                              std::optional<std::string> current, const std::string& interest_rate,
                              int sort_order) {
  api.exec(fmt::format("INSERT INTO stakeholders (id, company_id, name, share_pct, capital_account_id, "
                       "current_account_id, interest_rate_pct, sort_order) VALUES ({}, {}, {}, {}, {}, {}, {}, {})",
                       quoted(id), quoted(company), quoted(name), quoted(share_pct), quoted(capital),
                       quoted(current), quoted(interest_rate), sort_order));
}

// Without a disposal date the column is NULL, and the price and residual value go in as decimal
// text, while the years are a plain number.
void ReportWorld::asset(const std::string& company, const std::string& id, const std::string& description,
                        std::optional<std::string> category, const std::string& purchase_date,
                        const std::string& price, int years, std::optional<std::string> disposed,
                        const std::string& residual) {
  api.exec(fmt::format("INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
                       "purchase_price, depreciation_years, disposed_date, residual_value) "
                       "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {})",
                       quoted(id), quoted(company), quoted(description), quoted(category), quoted(purchase_date),
                       quoted(price), years, quoted(disposed), quoted(residual)));
}

// Returns the first column of the first row. The two markers keep a query without rows apart from
// a row that holds NULL.
std::string ReportWorld::text(const std::string& sql) {
  auto lease = api.pool().acquire();
  storage::CachedQuery q(lease, sql);
  if (!q->executeStep()) return "<none>";
  return q->getColumn(0).isNull() ? "<null>" : q->getColumn(0).getString();
}

// Books one year for acme with a result of 1000.00 - 400.00 - 250.00 = 350.00, all of it on the
// bank. The equity account is mapped but never booked, so the balance sheet only balances once the
// result is added. Nothing is booked in 2023, so all previous figures are zero.
void add_trading_year(ReportWorld& w) {
  using core::AccountType;
  w.account("acme", "1100", "Bank", AccountType::Balance);
  w.account("acme", "0500", "Eigen vermogen", AccountType::Balance);
  w.account("acme", "8000", "Omzet", AccountType::ProfitLoss);
  w.account("acme", "40000", "Inkoopwaarde", AccountType::ProfitLoss);
  w.account("acme", "43100", "Huur", AccountType::ProfitLoss);
  const auto s = w.template_sections("acme");
  // at() throws on a mistyped label, where [] would quietly add an entry with section id 0.
  w.map(s.at("Liquide middelen"), "acme", "1100");
  w.map(s.at("Eigen vermogen"), "acme", "0500");
  w.map(s.at("Netto-omzet"), "acme", "8000");
  w.map(s.at("Kostprijs van de omzet"), "acme", "40000");
  w.map(s.at("Huisvestingskosten"), "acme", "43100");
  w.book("acme", 2024, 3, {{"1100", "1000.00", D}, {"8000", "1000.00", C}});
  w.book("acme", 2024, 4, {{"40000", "400.00", D}, {"1100", "400.00", C}});
  w.book("acme", 2024, 5, {{"43100", "250.00", D}, {"1100", "250.00", C}});
}

}  // namespace morvinta::annual_report_data_test
