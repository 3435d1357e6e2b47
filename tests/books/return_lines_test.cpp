// Which bookings a filed VAT return's judgement counts as holding a line a
// return reads: by the accounts the installed reader gives, once per
// company; every booking where no reader is installed or the reader cannot
// tell.
#include <gtest/gtest.h>

#include "books/journal_service.hpp"
#include "books/return_lines.hpp"
#include "storage-sqlite/write_transaction.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::DebitCredit;

// Takes the reader away again at the end of a test.
struct InstalledReader {
  explicit InstalledReader(books::ReturnAccountsReader reader) {
    books::install_return_accounts_reader(std::move(reader));
  }
  ~InstalledReader() { books::install_return_accounts_reader(nullptr); }
};

class ReturnLines : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', 'Memoriaal', "
         "'Memorial')");
    add_account("acme", "4000", "Kosten");
    add_account("acme", "8000", "Omzet");
    add_account("acme", "1000", "Kas", core::AccountType::Balance);
    add_account("acme", "1500", "Btw", core::AccountType::Balance);
    auto lease = pool().acquire();
    storage::WriteTransaction tx(lease);
    costs_ = books::create_transaction_in(lease, simple_booking("acme", 2024, 3, "10.00", "4000", "1000"));
    sale_ = books::create_transaction_in(
        lease, booking("acme", 2024, 3,
                       {line(1, "1000", "12.10", DebitCredit::Debit), line(2, "8000", "10.00", DebitCredit::Credit),
                        line(3, "1500", "2.10", DebitCredit::Credit)}));
    tx.commit();
  }
  std::int64_t costs_ = 0, sale_ = 0;
};

TEST_F(ReturnLines, WithoutAReaderEveryBookingHoldsOne) {
  auto lease = pool().acquire();
  books::ReturnLineJudge judge(lease, "acme");
  EXPECT_TRUE(judge.holds_return_line(costs_));
  EXPECT_TRUE(judge.holds_return_line(sale_));
}

TEST_F(ReturnLines, ABookingHoldsOneWhereALineIsOnAnAccountTheReturnsRead) {
  struct Case {
    const char* what;
    std::optional<std::set<std::string>> accounts;
    bool costs, sale;
  };
  const Case cases[] = {
      {"the VAT account", std::set<std::string>{"1500"}, false, true},
      {"the turnover and the VAT account", std::set<std::string>{"8000", "1500"}, false, true},
      {"the cash account", std::set<std::string>{"1000"}, true, true},
      {"no account", std::set<std::string>{}, false, false},
      {"accounts that cannot be told", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    InstalledReader reader([&](storage::Lease&, const std::string& company) {
      EXPECT_EQ(company, "acme");
      ++reads;
      return c.accounts;
    });
    auto lease = pool().acquire();
    books::ReturnLineJudge judge(lease, "acme");
    EXPECT_EQ(judge.holds_return_line(costs_), c.costs);
    EXPECT_EQ(judge.holds_return_line(sale_), c.sale);
    EXPECT_EQ(reads, 1);  // once for the company, whatever the bookings judged
  }
}

}  // namespace
}  // namespace morvinta::books_test
