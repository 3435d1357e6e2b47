// The open items handed over one at a time, in order of account, relation
// and invoice, are the items the whole reading gives, each once: held
// against it on random books (held bookings, closings, typed openings,
// lines without a relation or an invoice, an empty invoice beside none,
// amounts of every scale, dates out of order) for every kind of question.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "books/open_items.hpp"
#include "books/year_marks.hpp"
#include "storage-sqlite/migrations.hpp"
#include "random_open_item_books.hpp"

namespace morvinta::books_test {
namespace {

class OpenItemsInOrder : public RandomOpenItemBooks {
 protected:
  // Asks 32 random questions of the books filled with `seed` and holds the
  // items handed over in order against the whole reading; gives the number
  // of questions that had items.
  int ask_and_compare(unsigned seed) {
    int with_items = 0;
    std::mt19937 random(seed * 7919);
    const auto coin = [&] { return random() % 2 == 0; };
    auto lease = pool().acquire();
    for (int ask = 0; ask < 32; ++ask) {
      books::OpenItemsAsked asked;
      asked.account_patterns = coin() ? std::vector<std::string>{"13%", "16%"} : std::vector<std::string>{"1300"};
      asked.fiscal_year = kOrderFirstYear + static_cast<int>(random() % 5);
      asked.by_invoice = coin();
      asked.need_relation = coin();
      asked.need_invoice = coin() && coin();
      asked.with_relation_names = coin();
      asked.with_first_date = coin();
      asked.with_aged_from = coin();
      asked.with_last_date = coin();
      if (coin()) {
        asked.as_of = core::Date::from_ymd(asked.fiscal_year, static_cast<unsigned>(1 + random() % 12),
                                           static_cast<unsigned>(1 + random() % 28));
      }
      if (coin()) asked.aged_against = core::Date::from_ymd(asked.fiscal_year, 6, 30);
      if (random() % 4 == 0) asked.relation_id = fmt::format("K{}", 1 + random() % 3);
      // Every other question as the audit file's opening asks it: every
      // relation by invoice, no day, band, last date or name.
      if (ask % 2 == 0) {
        asked.by_invoice = true;
        asked.need_relation = true;
        asked.relation_id.reset();
        asked.as_of.reset();
        asked.aged_against.reset();
        asked.with_last_date = false;
        asked.with_relation_names = false;
      }
      SCOPED_TRACE(ask);
      std::vector<Row> expected;
      books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) { expected.push_back(row(i)); });
      std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a), std::get<3>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b), std::get<3>(b));
      });
      std::vector<Row> streamed;
      std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, int>> keys;
      asked.in_order = true;
      books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) {
        streamed.push_back(row(i));
        keys.emplace_back(i.account_id, i.relation_id, i.invoice_ref, i.band);
      });
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
      // The order above sorts an item without an invoice first, by text.
      std::sort(streamed.begin(), streamed.end(), [](const Row& a, const Row& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a), std::get<3>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b), std::get<3>(b));
      });
      EXPECT_EQ(streamed, expected);
      with_items += expected.empty() ? 0 : 1;
      ++compared_;
    }
    return with_items;
  }

  int compared_ = 0;

};

TEST_F(OpenItemsInOrder, StreamedItemsAreTheWholeReadingInOrderOnRandomBooks) {
  int with_items = 0, merged_seen = 0;
  // Seeds past 10: books whose relation lines all name an invoice.
  for (unsigned seed = 1; seed <= 14; ++seed) {
    SCOPED_TRACE(seed);
    empty_books();
    fill(seed, seed > 10);
    with_items += ask_and_compare(seed);
    // Books where an empty invoice and none meet in one item.
    auto lease = pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT COUNT(*) FROM (SELECT account_id, relation_id FROM transaction_lines WHERE invoice_ref IS NULL AND "
                        "relation_id IS NOT NULL GROUP BY account_id, relation_id) a JOIN (SELECT account_id, "
                        "relation_id FROM transaction_lines WHERE invoice_ref = '' GROUP BY 1, 2) b USING "
                        "(account_id, relation_id)");
    merged_seen += q.executeStep() && q.getColumn(0).getInt() > 0 ? 1 : 0;
  }
  EXPECT_EQ(compared_, 448);
  EXPECT_GT(with_items, 200);
  EXPECT_GT(merged_seen, 5);
}

// The day an item ages from, in both readings: a sale booked on the 30th
// whose line is effective the 15th ages from the 30th, an opening's line
// from its own day, the earliest of an item's lines counts, and an item
// whose lines cancel ages from no day.
TEST_F(OpenItemsInOrder, AnItemAgesFromItsBookingsDateAndAnOpeningsLineFromItsOwn) {
  empty_books();
  exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
       "('acme', 1, 'MEM', 'o', 0, 2026, '2026-01-01'), ('acme', 2, 'MEM', 's', 11, 2026, '2026-11-30'), "
       "('acme', 3, 'MEM', 'p', 12, 2026, '2026-12-02'), ('acme', 4, 'MEM', 's', 10, 2026, '2026-10-20'), "
       "('acme', 5, 'MEM', 'c', 10, 2026, '2026-10-25')");
  exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit, relation_id, invoice_ref) VALUES "
       "('acme', 1, 1, '1300', '2025-12-05', 'r', '80.00', 'Debit', 'K1', 'O1'), "
       "('acme', 1, 2, '9999', '2026-01-01', 'r', '80.00', 'Credit', NULL, NULL), "
       "('acme', 2, 1, '1300', '2026-11-15', 'r', '300.00', 'Debit', 'K2', 'F2'), "
       "('acme', 2, 2, '8000', '2026-11-30', 'r', '300.00', 'Credit', NULL, NULL), "
       "('acme', 3, 1, '1300', '2026-11-01', 'r', '100.00', 'Credit', 'K2', 'F2'), "
       "('acme', 3, 2, '8000', '2026-12-02', 'r', '100.00', 'Debit', NULL, NULL), "
       "('acme', 4, 1, '1300', '2026-10-20', 'r', '50.00', 'Debit', 'K1', 'F3'), "
       "('acme', 4, 2, '8000', '2026-10-20', 'r', '50.00', 'Credit', NULL, NULL), "
       "('acme', 5, 1, '1300', '2026-10-25', 'r', '50.00', 'Credit', 'K1', 'F3'), "
       "('acme', 5, 2, '8000', '2026-10-25', 'r', '50.00', 'Debit', NULL, NULL), "
       "('acme', 5, 3, '1300', '2026-09-25', 'r', '7.00', 'Debit', 'K1', NULL), "
       "('acme', 5, 4, '8000', '2026-10-25', 'r', '7.00', 'Credit', NULL, NULL)");
  books::OpenItemsAsked asked;
  asked.account_patterns = {"13%"};
  asked.fiscal_year = 2027;
  asked.by_invoice = true;
  asked.with_relation_names = false;
  asked.with_aged_from = true;
  auto lease = pool().acquire();
  const std::vector<std::string> expected{"1300 K1 <none> 2026-10-25", "1300 K1 F3 <none>", "1300 K1 O1 2025-12-05",
                                          "1300 K2 F2 2026-11-30"};
  std::vector<std::string> whole, streamed;
  books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) {
    whole.push_back(i.account_id + " " + *i.relation_id + " " + or_none(i.invoice_ref) + " " + or_none(i.aged_from));
  });
  asked.in_order = true;
  books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) {
    streamed.push_back(i.account_id + " " + *i.relation_id + " " + or_none(i.invoice_ref) + " " + or_none(i.aged_from));
  });
  const auto unquoted = [](std::vector<std::string> rows) {
    for (auto& r : rows) std::erase(r, '\'');
    return rows;
  };
  whole = unquoted(whole);
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(whole, expected);
  EXPECT_EQ(unquoted(streamed), expected);
}

// Books written before the indexes of the relation lines by account
// existed: the start that adds them builds them over their lines, and the
// items read through them are the whole reading's, first dates and all.
TEST_F(OpenItemsInOrder, BooksWrittenBeforeTheIndexesOfRelationLinesByAccountReadTheSameAfterTheStart) {
  for (const unsigned seed : {3u, 12u}) {
    SCOPED_TRACE(seed);
    empty_books();
    exec("DROP INDEX idx_tl_open_items_by_account; DROP INDEX idx_tl_relation_lines_without_invoice; DELETE FROM "
         "schema_migrations WHERE number = 124");
    fill(seed, seed > 10);
    storage::migrate(pool());
    EXPECT_EQ(text("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_tl_open_items_by_account', "
                   "'idx_tl_relation_lines_without_invoice')"),
              "2");
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(text("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE "
                   "company_id = 'acme' AND account_id = '1300' AND invoice_ref > ''"),
              text("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme' AND account_id = '1300' AND "
                   "invoice_ref > ''"));
    EXPECT_EQ(text("SELECT COUNT(*) FROM transaction_lines INDEXED BY idx_tl_relation_lines_without_invoice WHERE "
                   "company_id = 'acme' AND relation_id IS NOT NULL AND (invoice_ref IS NULL OR invoice_ref = '')"),
              text("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'acme' AND relation_id IS NOT NULL AND "
                   "(invoice_ref IS NULL OR invoice_ref = '')"));
    EXPECT_GT(ask_and_compare(seed), 5);
  }
}

}  // namespace
}  // namespace morvinta::books_test
