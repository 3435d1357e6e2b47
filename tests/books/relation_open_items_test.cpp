// One relation's open items by invoice are read from the invoice lines'
// index alone, the bookings that count told by their numbers. Held against
// the company-wide reading (every line joined to its booking) on random
// books whose numbers do not follow their years: late bookings into earlier
// years, held bookings, closings, typed openings by item and without
// invoices. Control: the same reading told the wrong bookings (those passed
// over let in) must disagree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <tuple>

#include "books/open_items.hpp"
#include "books/year_marks.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::AccountType;

constexpr int kRelationFirstYear = 2023;
constexpr int kRelationLastYear = 2026;

using ItemKey = std::tuple<std::string, std::string, std::string>;  // account, relation, invoice
using Items = std::map<ItemKey, std::tuple<std::string, std::string, std::string>>;  // debit, credit, name

class RelationOpenItems : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1300", "Debiteuren", AccountType::Balance);
    add_account("acme", "1600", "Crediteuren", AccountType::Balance);
    add_account("acme", "8000", "Omzet", AccountType::ProfitLoss);
    add_account("acme", "9999", "Eigen vermogen", AccountType::Balance);
    exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
         "'Memoriaal', 'Memorial')");
    for (const char* r : {"K1", "K2", "K3"}) {
      exec(fmt::format("INSERT INTO relations (company_id, id, name) VALUES ('acme', '{}', 'Relatie {}')", r, r));
    }
  }

  // Random books: bookings numbered out of their years' order now and then.
  void fill(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> amounts{"10.00", "25.5", "100", "3.333", "0.01", "72.40"};
    std::int64_t id = 100;
    for (int i = 0; i < 90; ++i) {
      id += 1 + pick(3);
      // Mostly the years in order; now and then a late booking into an earlier one.
      int year = kRelationFirstYear + i * (kRelationLastYear - kRelationFirstYear + 1) / 90;
      if (pick(6) == 0) year = kRelationFirstYear + pick(kRelationLastYear - kRelationFirstYear + 1);
      const bool opening = pick(12) == 0;
      const int period = opening ? 0 : 1 + pick(12);
      const int posted = pick(10) == 0 ? 0 : 1;
      exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date, is_posted) VALUES ('acme', {}, 'MEM', 'b', {}, {}, '{}-{:02}-15', {})",
                       id, period, year, year, std::max(period, 1), posted));
      const std::string relation = fmt::format("K{}", 1 + pick(3));
      const std::string account = pick(3) == 0 ? "1600" : "1300";
      const std::string amount = amounts[static_cast<std::size_t>(pick(static_cast<int>(amounts.size())))];
      const bool debit = pick(2) == 0;
      // An opening restates under an invoice, or under none.
      const std::string invoice = opening && pick(2) == 0 ? "NULL" : fmt::format("'F{}'", pick(8));
      exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                       "('acme', {0}, 1, '{1}', '{2}-01-15', 'r', '{3}', '{4}', '{5}', {6}), ('acme', {0}, 2, '{7}', "
                       "'{2}-01-15', 'r', '{3}', '{8}', NULL, NULL)",
                       id, account, year, amount, debit ? "Debit" : "Credit", relation, invoice,
                       opening ? "9999" : "8000", debit ? "Credit" : "Debit"));
      if (!opening && pick(25) == 0) {
        exec(fmt::format("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', '{}', {})",
                         periods::closing_mark(year), id));
      }
    }
  }

  static Items keyed(storage::Lease& lease, const books::OpenItemsAsked& asked,
                     const std::optional<std::string>& relation) {
    Items out;
    books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) {
      if (relation && i.relation_id != relation) return;
      out[{i.account_id, i.relation_id.value_or("<none>"), i.invoice_ref.value_or("<none>")}] = {
          i.debit.to_string(), i.credit.to_string(), i.relation_name.value_or("<none>")};
    });
    return out;
  }

  static books::OpenItemsAsked asked(std::int32_t year, std::optional<std::string> relation) {
    books::OpenItemsAsked a;
    a.account_patterns = {"13%", "16%"};
    a.fiscal_year = year;
    a.by_invoice = true;
    a.need_relation = true;
    a.need_invoice = true;
    a.relation_id = std::move(relation);
    return a;
  }
};

TEST_F(RelationOpenItems, ByNumberReadsWhatTheBookingsJoinedGiveOnRandomBooks) {
  int told_apart = 0, passed_over_seen = 0, items_seen = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    exec("DELETE FROM transaction_lines; DELETE FROM transactions; DELETE FROM sequences WHERE name LIKE "
         "'year\\_end\\_closing:%' ESCAPE '\\'");
    fill(seed);
    auto lease = pool().acquire();
    for (std::int32_t year = kRelationFirstYear; year <= kRelationLastYear + 1; ++year) {
      const Items all = keyed(lease, asked(year, std::nullopt), std::nullopt);
      // The bookings counted, as the first reading of one relation's items looks them up.
      books::OpenItemsMoment moment;
      auto first = asked(year, "K1");
      first.moment = &moment;
      keyed(lease, first, "K1");
      ASSERT_TRUE(moment.counted && moment.counted->usable);
      const auto counted = *moment.counted;
      passed_over_seen += counted.passed_over.empty() ? 0 : 1;
      for (const std::string relation : {"K1", "K2", "K3"}) {
        SCOPED_TRACE(fmt::format("{} {}", year, relation));
        Items expected;
        for (const auto& [key, value] : all) {
          if (std::get<1>(key) == relation) expected.emplace(key, value);
        }
        items_seen += expected.empty() ? 0 : 1;
        EXPECT_EQ(keyed(lease, asked(year, relation), relation), expected);
        // Told the bookings by the moment, and read joined where they cannot be told by number.
        auto given = asked(year, relation);
        given.moment = &moment;
        EXPECT_EQ(keyed(lease, given, relation), expected);
        books::OpenItemsMoment unusable{moment.start_year, counted};
        unusable.counted->usable = false;
        given.moment = &unusable;
        EXPECT_EQ(keyed(lease, given, relation), expected);
        // The control: the bookings passed over let in.
        auto wrong = asked(year, relation);
        books::OpenItemsMoment none_passed_over{moment.start_year, counted};
        none_passed_over.counted->passed_over.clear();
        wrong.moment = &none_passed_over;
        if (keyed(lease, wrong, relation) != expected) ++told_apart;
      }
    }
  }
  EXPECT_GT(items_seen, 100);
  EXPECT_GT(passed_over_seen, 10);
  EXPECT_GT(told_apart, 10);
}

}  // namespace
}  // namespace morvinta::books_test
