/*
 * Checks the repositories of VAT codes and journals against a test database: reading, listing,
 * changing, deleting, and the errors they raise. Both kinds of row are keyed by company and id, so
 * some tests place rows of a second company beside the first to catch a statement that forgets the
 * company. Where the repository could hide how a value is stored, raw SQL reads or writes the
 * tables directly, and api_error hands back the error of a call that must fail.
 */
#include <gtest/gtest.h>

#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/vat_repo.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::JournalType;

// The rate also ends up in the description, so 21.00 gives BTW 21.00; 1600 and 1630 become the
// to-pay and to-claim accounts.
core::VatCode vat(std::string id, std::string_view rate, std::string company = "acme") {
  return {std::move(company), std::move(id), "BTW " + std::string(rate), core::Decimal::parse(rate), "1600", "1630"};
}

// The books keep every line on an account of its company's chart.
struct VatRepo : BooksTest {
  void SetUp() override {
    BooksTest::SetUp();
    for (const char* company : {"acme", "other"}) {
      for (const char* account : {"1000", "1300", "1600", "1630", "4000", "4100"}) add_account(company, account, "Rekening");
    }
  }
};

TEST_F(VatRepo, CodesKeepTheirRateAsWritten) {
  // Code 21 goes in twice, once per company, with rates 21.00 and 19; the other company's must
  // stay out of the list and untouched by the update below.
  for (const auto& v : {vat("9", "9"), vat("21", "21.00"), vat("10", "10.5"), vat("21", "19", "other")}) {
    storage::insert_vat_code(pool(), v);
  }
  const auto codes = storage::list_vat_codes(pool(), "acme");
  std::vector<std::string> listed;
  for (const auto& c : codes) listed.push_back(c.id + "=" + c.rate.to_string());
  EXPECT_EQ(listed, (std::vector<std::string>{"10=10.5", "21=21.00", "9=9"}));  // ids compare as text
  EXPECT_EQ(text("SELECT rate FROM vat_codes WHERE company_id = 'acme' AND id = '21'"), "21.00");
  EXPECT_TRUE(storage::list_vat_codes(pool(), "default").empty());
  EXPECT_EQ(storage::get_vat_code(pool(), "acme", "6"), std::nullopt);

  // Same value, other spelling: the stored 21.00 must become 21.
  auto changed = vat("21", "21");
  changed.description = "Hoog tarief";
  changed.to_claim_account_id.reset();
  storage::update_vat_code(pool(), changed);
  const auto read = storage::get_vat_code(pool(), "acme", "21");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->description, "Hoog tarief");
  EXPECT_EQ(read->rate.to_string(), "21");
  EXPECT_EQ(read->to_pay_account_id, "1600");
  EXPECT_EQ(read->to_claim_account_id, std::nullopt);
  // The emptied account must be NULL in the table, not an empty string.
  EXPECT_EQ(text("SELECT to_claim_account_id FROM vat_codes WHERE company_id = 'acme' AND id = '21'"), "<null>");
  EXPECT_EQ(storage::get_vat_code(pool(), "other", "21")->rate.to_string(), "19");  // another company's code stays
}

TEST_F(VatRepo, DeleteTakesTheDatedRatesAlong) {
  storage::insert_vat_code(pool(), vat("21", "21"));
  exec("INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES ('acme', '21', '19', "
       "'2012-01-01'), ('acme', '21', '21', '2012-10-01')");
  storage::delete_vat_code(pool(), "acme", "21");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods"), 0);
  // A second delete finds nothing and raises no error.
  storage::delete_vat_code(pool(), "acme", "21");
  EXPECT_EQ(storage::get_vat_code(pool(), "acme", "21"), std::nullopt);
}

TEST_F(VatRepo, StorageFailuresAndBadRows) {
  storage::insert_vat_code(pool(), vat("21", "21"));
  // The whole messages are compared, codes included, so a change in wording fails here.
  EXPECT_EQ(api_error([&] { storage::insert_vat_code(pool(), vat("21", "9")); }).text(),
            "error returned from database: (code: 1555) UNIQUE constraint failed: vat_codes.company_id, vat_codes.id");
  EXPECT_EQ(api_error([&] { storage::insert_vat_code(pool(), vat("21", "9", "nobody")); }).text(),
            "error returned from database: (code: 1811) company_id does not reference an existing company");

  // Raw SQL plants this rate because the repository takes a parsed Decimal. One bad row makes the
  // whole list fail, although code 21 beside it is good, and reading the row alone gives the same
  // message.
  exec("INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', '0', 'kapot', 'twenty')");
  const auto bad = api_error([&] { storage::list_vat_codes(pool(), "acme"); });
  EXPECT_EQ(bad.kind(), core::ApiErrorKind::Storage);
  EXPECT_EQ(bad.text().rfind("Invalid rate: ", 0), 0u) << bad.text();
  EXPECT_EQ(api_error([&] { storage::get_vat_code(pool(), "acme", "0"); }).text(), bad.text());
}

// The books keep every line on an account of its company's chart.
struct JournalRepo : BooksTest {
  // The delete test books a transaction, whose lines need accounts.
  void SetUp() override {
    BooksTest::SetUp();
    for (const char* company : {"acme", "other"}) {
      for (const char* account : {"1000", "1300", "1600", "1630", "4000", "4100"}) add_account(company, account, "Rekening");
    }
  }
};

TEST_F(JournalRepo, ListReadUpdate) {
  for (const auto& j : {core::Journal{"acme", "VERK", "Verkoop", JournalType::Sales},
                        core::Journal{"acme", "BANK", "Bank", JournalType::Bank},
                        core::Journal{"acme", "10", "Kas", JournalType::Cash},
                        core::Journal{"other", "MEM", "Memoriaal", JournalType::Memorial}}) {
    storage::insert_journal(pool(), j);
  }
  std::vector<std::string> ids;
  for (const auto& j : storage::list_journals(pool(), "acme")) ids.push_back(j.id);
  // The order is by id, not by insertion: 10 went in last of the three and comes first.
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "BANK", "VERK"}));
  EXPECT_TRUE(storage::list_journals(pool(), "default").empty());
  EXPECT_EQ(storage::get_journal(pool(), "acme", "verk"), std::nullopt);  // ids are case-sensitive

  // A date in the past makes it visible if an update were to rewrite created_at.
  exec("UPDATE journals SET created_at = '2020-01-01 00:00:00' WHERE id = 'BANK'");
  const core::Journal changed{"acme", "BANK", "Rabobank", JournalType::Memorial};
  storage::update_journal(pool(), changed);
  EXPECT_EQ(storage::get_journal(pool(), "acme", "BANK"), changed);
  EXPECT_EQ(text("SELECT created_at FROM journals WHERE id = 'BANK'"), "2020-01-01 00:00:00");
  EXPECT_EQ(text("SELECT journal_type FROM journals WHERE id = 'BANK'"), "Memorial");

  // The row equals the stored one exactly and is still refused: the insert does not overwrite.
  const auto duplicate = api_error([&] { storage::insert_journal(pool(), changed); });
  EXPECT_NE(duplicate.text().find("UNIQUE constraint failed: journals.company_id, journals.id"), std::string::npos);
}

TEST_F(JournalRepo, DeleteIsRefusedWhileBookingsUseTheJournal) {
  storage::insert_journal(pool(), {"acme", "MEM", "Memoriaal", JournalType::Memorial});
  storage::insert_journal(pool(), {"acme", "LEEG", "Leeg", JournalType::Memorial});
  const auto id = storage::insert_transaction(pool(), simple_booking("acme", 2024, 1, "10"));
  // Unposted bookings block the delete as posted ones do, with the same count of 1 in the message.
  for (const int posted : {1, 0}) {
    exec("UPDATE transactions SET is_posted = " + std::to_string(posted) + " WHERE id = " + std::to_string(id));
    const auto refused = api_error([&] { storage::delete_journal(pool(), "acme", "MEM"); });
    EXPECT_EQ(refused.kind(), core::ApiErrorKind::Validation);
    EXPECT_EQ(refused.text(), "Cannot delete journal 'MEM': 1 transactions exist");
    EXPECT_TRUE(storage::get_journal(pool(), "acme", "MEM"));
  }
  storage::delete_journal(pool(), "acme", "LEEG");
  // No journal has this id; the delete passes without an error.
  storage::delete_journal(pool(), "acme", "NOOIT");
  EXPECT_EQ(storage::get_journal(pool(), "acme", "LEEG"), std::nullopt);
}

}  // namespace
}  // namespace morvinta::books_test
