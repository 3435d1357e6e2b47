// The close books its result into the memo journal and its opening into the
// opening journal of the settings: where the company lacks them it makes
// them, as a chart template makes a memorial journal and as the opening
// journal is made, so that every booking stored names a journal it holds.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

TEST(CloseJournals, TheCloseMakesTheJournalsItBooksInto) {
  struct Case {
    std::string name;
    std::string setup;                                  // SQL run after the chart
    std::vector<std::pair<std::string, std::string>> settings;  // saved through the route
    std::string memo, opening;                          // the journals booked into
    std::string memo_row, opening_row;                  // "description type" after the close
  };
  const std::vector<Case> cases{
      {"the standard chart: MEMO stands, BEGIN is made", "", {}, "MEMO", "BEGIN", "Memoriaal Memorial",
       "Opening balance Opening"},
      {"a company without MEMO", "DELETE FROM journals WHERE company_id = 'acme' AND id = 'MEMO'", {}, "MEMO", "BEGIN",
       "Memoriaal Memorial", "Opening balance Opening"},
      {"journals the settings name", "", {{"memo_journal", "JAAR"}, {"opening_journal", "OPEN"}}, "JAAR", "OPEN",
       "Memoriaal Memorial", "Opening balance Opening"},
      {"journals of the company's own are kept",
       "UPDATE journals SET description = 'Memo eigen' WHERE company_id = 'acme' AND id = 'MEMO'", {}, "MEMO", "BEGIN",
       "Memo eigen Memorial", "Opening balance Opening"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiHarness api;
    api.add_companies_with_groups({"acme"});
    const auto clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    api.apply_chart("acme", clerk);
    if (!c.setup.empty()) api.exec(c.setup);
    for (const auto& [key, value] : c.settings) {
      const auto saved = api.client().post_json("/api/v1/settings/",
                                                {{"company_id", "acme"}, {"key", key}, {"value", value}},
                                                api.session_headers(clerk));
      ASSERT_EQ(saved.status, 200) << saved.body;
    }
    // A sale of 100.00 in the bank journal.
    core::Transaction t;
    t.company_id = "acme";
    t.journal_id = "BANK";
    t.description = "Verkoop";
    t.period_number = 3;
    t.fiscal_year = 2025;
    t.date = *core::Date::from_ymd(2025, 3, 15);
    for (const auto& [nr, account, side] : {std::tuple{1, "11000", core::DebitCredit::Debit},
                                            std::tuple{2, "80000", core::DebitCredit::Credit}}) {
      core::TransactionLine l;
      l.line_nr = nr;
      l.account_id = account;
      l.effective_date = t.date;
      l.description = t.description;
      l.amount = core::Decimal::parse("100.00");
      l.debit_credit = side;
      t.lines.push_back(l);
    }
    storage::insert_transaction(api.pool(), t);

    // A year is made before it is closed.
    ASSERT_EQ(api.client().request("POST", "/api/v1/periods?company_id=acme&year=2025", "", api.session_headers(clerk))
                  .status,
              200);
    const auto closed = api.client().request("POST", "/api/v1/yearend/2025/close?company_id=acme", "",
                                             api.session_headers(clerk));
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(closed.json()["opening_balance_generated"], true) << closed.body;
    const auto journal_of = [&](const std::string& id) {
      auto lease = api.pool().acquire();
      SQLite::Statement q(lease.db(),
                          "SELECT description || ' ' || journal_type FROM journals WHERE company_id = 'acme' AND id = ?");
      q.bind(1, id);
      return q.executeStep() ? q.getColumn(0).getString() : std::string("<none>");
    };
    EXPECT_EQ(journal_of(c.memo), c.memo_row);
    EXPECT_EQ(journal_of(c.opening), c.opening_row);
    // Every booking names a journal the company holds.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM transactions t WHERE t.company_id = 'acme' AND NOT EXISTS (SELECT 1 FROM "
                        "journals j WHERE j.company_id = t.company_id AND j.id = t.journal_id)"),
              0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND journal_id = '" + c.memo +
                        "' AND fiscal_year = 2025"),
              1);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND journal_id = '" + c.opening +
                        "' AND fiscal_year = 2026 AND period_number = 0"),
              1);
  }
}
