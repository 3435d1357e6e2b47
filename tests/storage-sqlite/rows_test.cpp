// Row readers over literal result rows, so that rows the schema's checks
// would refuse can be read too.
#include <functional>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "storage-sqlite/rows.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using core::ApiErrorKind;

// Feeds a row reader one row made by a SELECT of constants. No table is involved, so a test sets
// the type, the order and the presence of each column itself.
class RowReaders : public BooksTest {
 protected:
  // Works for any reader that takes the statement. The result is returned by value after the
  // statement and its connection are gone, so a reader must hand back values of its own, not views
  // into the row.
  template <class Reader>
  auto read(const std::string& sql, Reader reader) {
    auto conn = pool().acquire();
    SQLite::Statement stmt(conn.db(), sql);
    // The row has to be stepped to before the reader may touch a column. EXPECT is used because
    // ASSERT returns without a value, which a function with a result does not allow.
    EXPECT_TRUE(stmt.executeStep()) << sql;
    return reader(stmt);
  }
  // For rows that must be refused: runs read(), drops any result and returns the error that came
  // out of it.
  template <class Reader>
  core::ApiError read_error(const std::string& sql, Reader reader) {
    return api_error([&] { read(sql, reader); });
  }
};

// Without currency, exchange_rate and reverses_id, so a test can append its own, as in ", 'USD' AS
// currency", or leave them out.
const std::string kTransaction =
    "SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, 3 AS period_number, "
    "2024 AS fiscal_year, '2024-03-01' AS date";
// Without amount and debit_credit, which a reader needs and each test must append.
const std::string kLineRow =
    "SELECT 1 AS line_nr, '4000' AS account_id, NULL AS doc_ref, '2024-03-01' AS effective_date, 'x' AS description, "
    "NULL AS relation_id, NULL AS invoice_ref";
// Ends before end_date and status, which each test appends.
const std::string kPeriod =
    "SELECT 'acme' AS company_id, 2024 AS fiscal_year, 1 AS period_number, 'P' AS description, "
    "'2024-01-01' AS start_date";
// Has the street address but no postal one. The order matters: one case cuts this text off just
// before the name.
const std::string kRelation =
    "SELECT 'acme' AS company_id, 'R1' AS id, 'Jansen' AS name, NULL AS contact, NULL AS telephone, NULL AS fax, "
    "NULL AS email, NULL AS website, NULL AS commerce_nr, 'NL' AS tax_registration_country, NULL AS tax_ident, "
    "'Dorpsstraat 1' AS street_address_street, 'Utrecht' AS street_address_city, "
    "'3511AA' AS street_address_postal_code, 'NL' AS street_address_country";

TEST_F(RowReaders, RefusedRowsNameTheirFault) {
  struct Case {
    std::string sql;
    // Returns void, so readers with different result types fit in one list; what they return is
    // dropped.
    std::function<void(const SQLite::Statement&)> reader;
    ApiErrorKind kind;
    // Only the start of the message is compared, so the list need not repeat what follows, such as
    // the value or a parser's own words.
    std::string text_prefix;
  };
  // Names are matched with their case: 'memorial', 'debit' and 'closed' are refused, though
  // 'Memorial', 'Debit' and 'Closed' are read. 2023-02-29 is refused because 2023 is no leap year,
  // and 3000000000 lies beyond 32 bits. A period number out of range is a Validation error, the
  // other faults are Storage errors. The last case cuts kRelation before the name instead of
  // appending a second one: of two columns with one name the first counts, so 'Jansen' would still
  // be read.
  const std::vector<Case> cases{
      {"SELECT 'acme' AS company_id, '21' AS id, 'Hoog' AS description, 'abc' AS rate, NULL AS to_pay_account_id, "
       "NULL AS to_claim_account_id",
       [](const auto& r) { storage::row_to_vat_code(r); }, ApiErrorKind::Storage, "Invalid rate: "},
      {"SELECT 'acme' AS company_id, 'M' AS id, 'Memoriaal' AS description, 'memorial' AS journal_type",
       [](const auto& r) { storage::row_to_journal(r); }, ApiErrorKind::Storage,
       "Unknown journal type in DB: memorial"},
      {"SELECT 'acme' AS company_id, 'M' AS id, 'Memoriaal' AS description",
       [](const auto& r) { storage::row_to_journal(r); }, ApiErrorKind::Storage, "no column found for name: journal_type"},
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, 3 AS period_number, "
       "2024 AS fiscal_year, '2024-03-01 10:00:00' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Storage, "Invalid date in DB: "},
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, 2 AS period_number, "
       "2023 AS fiscal_year, '2023-02-29' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Storage, "Invalid date in DB: "},
      // A period number beyond a byte is refused, not cut to its low 8 bits (300 would read as 44).
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, 300 AS period_number, "
       "2024 AS fiscal_year, '2024-03-01' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Validation,
       "Invalid period_number: 300 (must be 0 to 255)"},
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, -1 AS period_number, "
       "2024 AS fiscal_year, '2024-03-01' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Validation, "Invalid period_number: -1"},
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, 1 AS period_number, "
       "3000000000 AS fiscal_year, '2024-03-01' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Storage,
       "error occurred while decoding column \"fiscal_year\""},
      {"SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 5 AS description, 1 AS period_number, "
       "2024 AS fiscal_year, '2024-03-01' AS date",
       [](const auto& r) { storage::row_to_transaction(r); }, ApiErrorKind::Storage,
       "error occurred while decoding column \"description\": expected TEXT, found INTEGER"},
      {kLineRow + ", '10.00' AS amount, 'debit' AS debit_credit",
       [](const auto& r) { storage::row_to_transaction_line(r); }, ApiErrorKind::Storage, "Invalid debit_credit: debit"},
      {kLineRow + ", '12,50' AS amount, 'Debit' AS debit_credit",
       [](const auto& r) { storage::row_to_transaction_line(r); }, ApiErrorKind::Storage, "Invalid amount in DB: "},
      {kPeriod + ", '2024-01-31' AS end_date, 'closed' AS status",
       [](const auto& r) { storage::row_to_fiscal_period(r); }, ApiErrorKind::Storage, "Invalid period status: closed"},
      {kPeriod + ", '31-01-2024' AS end_date, 'Open' AS status",
       [](const auto& r) { storage::row_to_fiscal_period(r); }, ApiErrorKind::Storage, "Invalid date: "},
      {"SELECT 'acme' AS company_id, '8000' AS id, 'Balance' AS account_type",
       [](const auto& r) { storage::row_to_ledger_account(r); }, ApiErrorKind::Storage,
       "no column found for name: description"},
      {kRelation.substr(0, kRelation.find(", 'Jansen'")) + ", NULL AS name, NULL AS postal_address_street",
       [](const auto& r) { storage::row_to_relation(r); }, ApiErrorKind::Storage,
       "error occurred while decoding column \"name\": unexpected NULL"},
  };
  for (const auto& c : cases) {
    const auto e = read_error(c.sql, c.reader);
    EXPECT_EQ(e.kind(), c.kind) << c.sql;
    // A message shorter than the prefix is compared whole and so fails as unequal; substr from 0
    // does not throw.
    EXPECT_EQ(e.text().substr(0, c.text_prefix.size()), c.text_prefix) << c.sql << "\n" << e.text();
  }
}

// Unlike the columns of the test above, these three never make a row fail: a value that cannot be
// used reads as absent.
TEST_F(RowReaders, TransactionLenientColumns) {
  struct Case {
    std::string extra;  // currency, exchange_rate, reverses_id
    std::optional<std::string> currency;
    std::optional<std::string> exchange_rate;
    std::optional<std::int64_t> reverses_id;
  };
  // 'EUR' and the empty text read as no currency, but 'eur' is kept as written, since only the
  // exact capitals match. An exchange rate is taken from text alone: the number 2 gives none, just
  // as 'n/a' does.
  const std::vector<Case> cases{
      {", 'EUR' AS currency, NULL AS exchange_rate, NULL AS reverses_id", {}, {}, {}},
      {", '' AS currency, '1.0850' AS exchange_rate, 4 AS reverses_id", {}, "1.0850", 4},
      {", NULL AS currency, 'n/a' AS exchange_rate, 'x' AS reverses_id", {}, {}, {}},
      {", 'USD' AS currency, 2 AS exchange_rate, NULL AS reverses_id", "USD", {}, {}},
      {", 'eur' AS currency, '0.9' AS exchange_rate, NULL AS reverses_id", "eur", "0.9", {}},
      {"", {}, {}, {}},  // columns from later migrations may be missing altogether
  };
  for (const auto& c : cases) {
    const auto t = read(kTransaction + c.extra, storage::row_to_transaction);
    EXPECT_EQ(t.currency, c.currency) << c.extra;
    // Compared as text, so that the last zero of "1.0850" counts; a comparison of numbers could
    // miss its loss.
    EXPECT_EQ(t.exchange_rate ? std::optional(t.exchange_rate->to_string()) : std::nullopt, c.exchange_rate) << c.extra;
    EXPECT_EQ(t.reverses_id, c.reverses_id) << c.extra;
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.period_number, 3);
    EXPECT_EQ(t.date.to_string(), "2024-03-01");
    // A transaction row carries no lines, so the reader leaves the list empty.
    EXPECT_TRUE(t.lines.empty());
  }
}

TEST_F(RowReaders, ColumnsAreFoundByNameWhateverStatementCameBefore) {
  // Statements of the same width in turn, built in the same place: each
  // row is read by its own statement's names; of two columns with one name
  // the first counts.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"SELECT 'acme' AS company_id, 'J1' AS id, 'Eerste' AS description, 'Memorial' AS journal_type", "J1"},
      {"SELECT 'Memorial' AS journal_type, 'Eerste' AS description, 'J2' AS id, 'acme' AS company_id", "J2"},
      {"SELECT 'acme' AS company_id, 'J3' AS id, 'Eerste' AS description, 'Memorial' AS journal_type, 'J9' AS id",
       "J3"},
      {"SELECT 'acme' AS company_id, 'J1' AS id, 'Eerste' AS description, 'Memorial' AS journal_type", "J1"},
  };
  // The second round lets the first statement, too, follow others. A reader that kept the
  // positions of J1 (id second) would read 'Eerste' as the id of J2, where the description stands
  // second.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [sql, id] : cases) {
      const auto journal = read(sql, storage::row_to_journal);
      EXPECT_EQ(journal.id, id) << sql;
      EXPECT_EQ(journal.company_id, "acme") << sql;
      EXPECT_EQ(journal.description, "Eerste") << sql;
    }
  }
}

TEST_F(RowReaders, ValuesKeepTheirWrittenForm) {
  // 255 is the highest period number accepted, next to the refused 300 above. The fiscal year has
  // no such floor at 0: -5 is read as it is.
  const auto last = read("SELECT 'acme' AS company_id, 7 AS id, 'MEM' AS journal_id, 'x' AS description, "
                         "255 AS period_number, -5 AS fiscal_year, '2024-03-01' AS date",
                         storage::row_to_transaction);
  EXPECT_EQ(last.period_number, 255);
  EXPECT_EQ(last.fiscal_year, -5);

  // The rate keeps its two decimals, and each account is read by itself: one is set while the
  // other is NULL.
  const auto vat = read(
      "SELECT 'acme' AS company_id, '21' AS id, 'Hoog' AS description, '21.00' AS rate, '1600' AS to_pay_account_id, "
      "NULL AS to_claim_account_id",
      storage::row_to_vat_code);
  EXPECT_EQ(vat.rate.to_string(), "21.00");
  EXPECT_EQ(vat.to_pay_account_id, "1600");
  EXPECT_EQ(vat.to_claim_account_id, std::nullopt);

  // A base_amount that is no number reads as absent, whereas a bad amount refuses the row. The
  // amount stays "100.5" and is not filled up to two decimals.
  const auto l = read(kLineRow + ", '100.5' AS amount, 'Credit' AS debit_credit, 'x' AS base_amount",
                      storage::row_to_transaction_line);
  EXPECT_EQ(l.amount.to_string(), "100.5");
  EXPECT_EQ(l.debit_credit, core::DebitCredit::Credit);
  EXPECT_EQ(l.base_amount, std::nullopt);

  const auto p = read(kPeriod + ", '2024-01-31' AS end_date, 'Closed' AS status",
                      storage::row_to_fiscal_period);
  EXPECT_EQ(p.status, core::PeriodStatus::Closed);
  EXPECT_EQ(p.end_date.to_string(), "2024-01-31");

  // The row has no category or rgs_code column at all, and both read as absent; a missing
  // description, by contrast, is refused above.
  const auto a = read("SELECT 'acme' AS company_id, '8000' AS id, 'Omzet' AS description, 'ProfitLoss' AS account_type",
                      storage::row_to_ledger_account);
  EXPECT_EQ(a.category, std::nullopt);
  EXPECT_EQ(a.rgs_code, std::nullopt);

  const auto b = read("SELECT 'NL91ABNA0417164300' AS account_nr, NULL AS bank_id", storage::row_to_bank_account);
  EXPECT_EQ(b.account_nr, "NL91ABNA0417164300");
  EXPECT_EQ(b.bank_id, std::nullopt);
}

TEST_F(RowReaders, PostalAddressIsAbsentOnlyWhenItsStreetIsNull) {
  struct Case {
    std::string postal;
    std::optional<core::Address> expected;
  };
  // The street alone decides. With a NULL street the city 'Zeist' is dropped too; with a street,
  // NULL parts become empty text; an empty street is not NULL, so the address is kept.
  const std::vector<Case> cases{
      {", NULL AS postal_address_street, 'Zeist' AS postal_address_city, NULL AS postal_address_postal_code, "
       "NULL AS postal_address_country",
       std::nullopt},
      {", 'Postbus 5' AS postal_address_street, NULL AS postal_address_city, NULL AS postal_address_postal_code, "
       "NULL AS postal_address_country",
       core::Address{"Postbus 5", "", "", ""}},
      {", '' AS postal_address_street, 'Zeist' AS postal_address_city, '3700AA' AS postal_address_postal_code, "
       "'NL' AS postal_address_country",
       core::Address{"", "Zeist", "3700AA", "NL"}},
  };
  for (const auto& c : cases) {
    const auto r = read(kRelation + c.postal, storage::row_to_relation);
    EXPECT_EQ(r.postal_address, c.expected) << c.postal;
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(r.street_address, (core::Address{"Dorpsstraat 1", "Utrecht", "3511AA", "NL"}));
    EXPECT_TRUE(r.bank_accounts.empty());
  }
}

TEST_F(RowReaders, AListFailsAsAWholeAtItsFirstBadRow) {
  auto conn = pool().acquire();
  // The bad row is the second of three, between two good ones. The column names come from the
  // first SELECT of the union.
  SQLite::Statement rows(conn.db(),
                         "SELECT 'acme' AS company_id, '1' AS id, 'a' AS description, 'Balance' AS account_type "
                         "UNION ALL SELECT 'acme', '2', 'b', 'Asset' UNION ALL SELECT 'acme', '3', 'c', 'ProfitLoss'");
  // read_all steps through the statement itself, so it is passed unstepped. The error leaves no
  // partial list, not even the first account.
  const auto e = api_error([&] { storage::read_all(rows, storage::row_to_ledger_account); });
  EXPECT_EQ(e.text(), "Unknown account type in DB: Asset");

  // A real table with a condition that is never true: no rows give an empty list, not an error.
  SQLite::Statement none(conn.db(), "SELECT * FROM ledger_accounts WHERE 0");
  EXPECT_TRUE(storage::read_all(none, storage::row_to_ledger_account).empty());
}

TEST_F(RowReaders, CompanyIdsInRowOrder) {
  auto conn = pool().acquire();
  // UNION ALL keeps the second 'b', which a plain UNION would remove. The expected list shows that
  // the reader neither sorts nor drops repeats.
  SQLite::Statement rows(conn.db(), "SELECT 'b' AS company_id UNION ALL SELECT 'a' UNION ALL SELECT 'b'");
  EXPECT_EQ(storage::map_company_id_row(rows), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace
}  // namespace morvinta::books_test
