/*
 * Sets up the report tests' world and gives them two ways in: reads go through the HTTP routes,
 * while bookings skip those and go to the transaction repository. The constructor needs its order,
 * since the charts are applied in the clerk's session.
 */
#include "reports_world.hpp"

#include <gtest/gtest.h>

#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::reports_test {

ReportsWorld::ReportsWorld() {
  api.add_companies_with_groups({"acme", "beta"});
  admin = api.add_user("admin", {{"default", "Admin"}});
  clerk = api.add_user("clerk", {{"acme", "Boekhouder"}, {"beta", "Boekhouder"}}, {"acme", "beta"});
  reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  // Belongs to acme but holds no role, so a refusal for lack of a right can be told from one for a
  // foreign company.
  stranger = api.add_user("stranger", {}, {"acme"});
  for (const char* company : {"acme", "beta"}) {
    const auto r = api.client().post_json("/api/v1/coa-templates/apply?company_id=" + std::string(company),
                                          {{"company_id", company}, {"template_id", "algemeen"}}, as(clerk));
    EXPECT_EQ(r.status, 200) << r.body;
  }
}

// Leaves the status unchecked, so tests can read refusals too.
harness::HttpResult ReportsWorld::get(const std::string& path, const std::string& who) {
  return api.client().get("/api/v1/reports" + path, as(who.empty() ? clerk : who));
}

Json ReportsWorld::report(const std::string& path, const std::string& who) {
  const auto r = get(path, who);
  EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  // With exceptions off, a body that is not JSON gives a discarded value instead of a throw.
  return Json::parse(r.body, nullptr, false);
}

std::int64_t ReportsWorld::book(const std::string& company, int year, std::uint8_t period, core::Date date,
                                const std::vector<Line>& lines, const std::string& journal, bool posted) {
  // Year and period are taken as given, never derived from the date: 5 January 2026 can sit in
  // period 12 of 2025.
  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = "booking";
  t.period_number = period;
  t.fiscal_year = year;
  t.date = date;
  std::int64_t nr = 0;
  for (const auto& l : lines) {
    core::TransactionLine tl;
    tl.line_nr = ++nr;
    tl.account_id = l.account;
    tl.effective_date = date;
    tl.description = "line";
    tl.amount = core::Decimal::parse(l.amount);
    tl.debit_credit = l.side;
    // Empty text leaves the field unset.
    if (!l.relation.empty()) tl.relation_id = l.relation;
    if (!l.invoice.empty()) tl.invoice_ref = l.invoice;
    if (!l.base.empty()) tl.base_amount = core::Decimal::parse(l.base);
    t.lines.push_back(tl);
  }
  const auto id = storage::insert_transaction(api.pool(), t);
  if (!posted) api.exec("UPDATE transactions SET is_posted = 0 WHERE id = " + std::to_string(id));
  return id;
}

}  // namespace morvinta::reports_test
