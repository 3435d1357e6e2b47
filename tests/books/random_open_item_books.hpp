#pragma once
// Random books for the open items' tests: bookings over four years
// numbered out of their years' order now and then, held bookings, closings,
// typed openings and openings a close booked, lines without a relation or
// an invoice, an empty invoice beside none, amounts of every scale, base
// amounts, dates out of order. Every item as text, for comparing readings.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "books/open_items.hpp"
#include "books/year_marks.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {

using core::AccountType;

constexpr int kOrderFirstYear = 2023;
constexpr int kOrderLastYear = 2026;

// Every field an item carries, as text.
using Row = std::tuple<std::string, std::string, std::string, int, std::string, std::string, std::string, std::string,
                       std::string, std::string>;

inline std::string or_none(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "<none>"; }

inline Row row(const books::OpenItem& i) {
  return {i.account_id, or_none(i.relation_id), or_none(i.invoice_ref), i.band, i.debit.to_string(),
          i.credit.to_string(), or_none(i.relation_name), or_none(i.first_effective_date),
          or_none(i.last_effective_date), or_none(i.aged_from)};
}

class RandomOpenItemBooks : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    add_account("acme", "1300", "Debiteuren", AccountType::Balance);
    add_account("acme", "1310", "Debiteuren buitenland", AccountType::Balance);
    add_account("acme", "1600", "Crediteuren", AccountType::Balance);
    add_account("acme", "8000", "Omzet", AccountType::ProfitLoss);
    add_account("acme", "9999", "Eigen vermogen", AccountType::Balance);
    exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
         "'Memoriaal', 'Memorial')");
    // K3 is named by lines but not on the list.
    for (const char* r : {"K1", "K2"}) {
      exec(fmt::format("INSERT INTO relations (company_id, id, name) VALUES ('acme', '{}', 'Relatie {}')", r, r));
    }
  }

  // `invoiced`: every line that names a relation names an invoice too, as
  // books whose payments are all matched hold them.
  void fill(unsigned seed, bool invoiced = false) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> amounts{"10.00", "25.5", "100", "3.333", "0.01", "72.40", "0"};
    const std::vector<std::string> invoices{"NULL", "''", "'F1'", "'F2'", "'F10'", "'f1'"};
    const std::vector<std::string> accounts{"1300", "1310", "1600", "8000"};
    std::int64_t id = 100;
    for (int i = 0; i < 120; ++i) {
      id += 1 + pick(3);
      int year = kOrderFirstYear + i * (kOrderLastYear - kOrderFirstYear + 1) / 120;
      if (pick(6) == 0) year = kOrderFirstYear + pick(kOrderLastYear - kOrderFirstYear + 1);
      const bool opening = pick(10) == 0;
      const int period = opening ? 0 : 1 + pick(12);
      const int posted = pick(10) == 0 ? 0 : 1;
      exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date, is_posted) VALUES ('acme', {}, 'MEM', 'b', {}, {}, '{}-{:02}-{:02}', {})",
                       id, period, year, year, std::max(period, 1), 1 + pick(28), posted));
      const int lines = 1 + pick(3);
      for (int nr = 1; nr <= lines; ++nr) {
        const std::string relation = pick(5) == 0 ? "NULL" : fmt::format("'K{}'", 1 + pick(3));
        const std::string& account = accounts[static_cast<std::size_t>(pick(static_cast<int>(accounts.size())))];
        const std::string& amount = amounts[static_cast<std::size_t>(pick(static_cast<int>(amounts.size())))];
        std::string invoice = invoices[static_cast<std::size_t>(pick(static_cast<int>(invoices.size())))];
        if (invoiced && relation != "NULL" && (invoice == "NULL" || invoice == "''")) invoice = "'F2'";
        // A base amount now and then, as a foreign booking carries it.
        const std::string base = pick(6) == 0 ? "'12.34'" : "NULL";
        exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, base_amount, debit_credit, relation_id, invoice_ref) "
                         "VALUES ('acme', {}, {}, '{}', '{}-{:02}-{:02}', 'r', '{}', {}, '{}', {}, {})",
                         id, nr, account, year, 1 + pick(12), 1 + pick(28), amount, base,
                         pick(2) == 0 ? "Debit" : "Credit", relation, invoice));
      }
      if (!opening && pick(25) == 0) {
        exec(fmt::format("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', '{}', {})",
                         periods::closing_mark(year), id));
      }
      // Now and then an opening the close of the year before booked, by its
      // mark (drawing nothing, so that the books stay those of the seed).
      if (opening && id % 3 == 0) {
        exec(fmt::format("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', '{}', {})",
                         periods::opening_mark(year - 1), id));
      }
    }
  }

  void empty_books() {
    exec("DELETE FROM transaction_lines; DELETE FROM transactions; DELETE FROM sequences WHERE name LIKE "
         "'year\\_end\\_%' ESCAPE '\\'");
  }
};

}  // namespace morvinta::books_test
