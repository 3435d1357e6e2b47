// The margin sale books into its own journal, VERKAE, which no chart
// template makes: a company that lacks it gets it, a sales journal, with the
// sale; a journal the request names must exist, as for any booking.
#include <gtest/gtest.h>

#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

TEST(MarginSaleJournal, TheSaleMakesItsOwnJournalWhereTheCompanyLacksIt) {
  struct Case {
    std::string name;
    Json journal;            // the body's journal_id (null: absent)
    std::string existing;    // SQL run first
    int status;
    std::string journal_row; // "id description type" of the booking's journal after the sale
  };
  const std::vector<Case> cases{
      {"a fresh company on the standard chart", nullptr, "", 200, "VERKAE Verkoop Sales"},
      {"a VERKAE of the company's own is kept", nullptr,
       "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VERKAE', 'Marge', 'Sales')",
       200, "VERKAE Marge Sales"},
      {"the sale names a journal the company holds", "VERKOOP", "", 200, "VERKOOP Verkoop Sales"},
      {"the sale names a journal the company lacks", "NOPE", "", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VatWorld w;
    for (const char* account : {"15030", "30000", "30100"}) w.add_account("acme", account);
    w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'K1', 'Koper')");
    if (!c.existing.empty()) w.api.exec(c.existing);
    const auto bought = w.post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"},
                                                                         {"description", "Eiken kast"},
                                                                         {"purchase_date", "2024-03-01"},
                                                                         {"purchase_price", "100.00"}});
    ASSERT_EQ(bought.status, 200) << bought.body;
    Json sale{{"company_id", "acme"},
              {"good_id", bought.json()["id"]},
              {"sale_date", "2024-03-05"},
              {"sale_price", "150.00"},
              {"sale_relation_id", "K1"}};
    if (!c.journal.is_null()) sale["journal_id"] = c.journal;
    const std::string before = w.state("acme");
    const std::int64_t journals = w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'");
    const auto sold = w.post("/api/v1/margin/goods/sell?company_id=acme", sale);
    ASSERT_EQ(sold.status, c.status) << sold.body;
    if (c.status != 200) {
      EXPECT_EQ(sold.json()["error_key"], "error.not_found") << sold.body;
      EXPECT_EQ(w.state("acme"), before);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), journals);
      continue;
    }
    const std::int64_t id = sold.json()["transaction_id"];
    EXPECT_EQ(w.text("SELECT j.id || ' ' || j.description || ' ' || j.journal_type FROM transactions t JOIN journals j "
                     "ON j.company_id = t.company_id AND j.id = t.journal_id WHERE t.company_id = 'acme' AND t.id = " +
                     std::to_string(id)),
              c.journal_row);
  }
}
