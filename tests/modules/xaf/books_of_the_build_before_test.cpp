// Books an earlier build kept, opened by this one: every booking keeps its
// currency and amounts as stored, each company's books the base they were
// kept in, and its invoices and audit file say the same.
//
// The fixtures are SQLite dumps of databases those builds made, driven
// through their HTTP routes: a euro installation with a rate of the pound of
// 1.17; companies "euro" (no base of its own), "pond" (its own setting
// base_currency GBP) and "dollar" (its own USD), which the builds before
// the booking currency was kept by name booked in the installation's euro
// whatever their setting said; each a sale of 121.00 booked naming EUR, one
// naming no currency, and in "euro" and "pond" one naming GBP (converted at
// 1.17 to 141.57). books_own_bases_after_132.sql is the same file after a
// start of the build that named every booking's currency, which renamed the
// sales of "pond" and "dollar" to their own settings' currencies, and in
// which a company "fresh" was made with its own GBP and booked a sale naming
// none and one naming GBP.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <SQLiteCpp/Statement.h>

#include "schema_check.hpp"
#include "support/api_harness.hpp"

namespace morvinta::xaf_test {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MORVINTA_XAF_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string flat(const std::string& xml) { return std::regex_replace(xml, std::regex(">\\s+<"), "><"); }

std::string element(const std::string& xml, const std::string& name) {
  std::smatch m;
  return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Sale {
  std::string description;
  std::string stored;   // currency, rate and the first line's base amount
  std::string invoice;  // the invoice's currency and amount due
};

struct Company {
  std::string id;
  std::string base;  // its books' base, as its setting now reads
  std::vector<Sale> sales;
  std::string debtors;         // the debtors' account as the books count it
  std::string stated_foreign;  // the audit file's line stating a foreign amount, "" for none
};

const Sale kEuroSale{"EUR sale", "EUR - -", "EUR 121.00"};
const Sale kPlainSale{"plain sale", "EUR - -", "EUR 121.00"};
const Sale kPoundSale{"GBP sale", "GBP 1.17 141.57", "GBP 121.00"};

std::string stated_pound_sale(const std::string& invoice) {
  return "<amnt>141.57</amnt><amntTp>D</amntTp><custSupID>K1</custSupID><invRef>" + invoice +
         "</invRef><currency><curCode>GBP</curCode><curAmnt>121.00</curAmnt></currency>";
}

void expect_books_as_kept(const std::string& file_name, const std::vector<Company>& companies) {
  SCOPED_TRACE(file_name);
  harness::ApiHarnessOptions options;
  options.database_sql = fixture(file_name);
  harness::ApiHarness api(std::move(options));
  const auto text = [&](const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    std::string out;
    while (q.executeStep()) out += (out.empty() ? "" : ";") + q.getColumn(0).getString();
    return out;
  };
  const auto admin = api.session_headers(text("SELECT id FROM users WHERE username = 'admin'"));
  for (const auto& c : companies) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'base_currency' AND company_id = '" + c.id + "'"),
              c.id == "euro" ? "" : c.base);
    for (const auto& sale : c.sales) {
      SCOPED_TRACE(sale.description);
      const std::string id = text("SELECT id FROM transactions WHERE company_id = '" + c.id + "' AND description = '" +
                                  sale.description + "'");
      EXPECT_EQ(text("SELECT t.currency || ' ' || COALESCE(t.exchange_rate, '-') || ' ' || COALESCE(l.base_amount, "
                     "'-') FROM transactions t JOIN transaction_lines l ON l.company_id = t.company_id AND "
                     "l.transaction_id = t.id AND l.line_nr = 1 WHERE t.company_id = '" + c.id + "' AND t.id = " + id),
                sale.stored);
      const auto invoice = api.client().get("/api/v1/ubl?company_id=" + c.id + "&id=" + id, admin);
      ASSERT_EQ(invoice.status, 200) << invoice.body;
      std::smatch m;
      const bool due = std::regex_search(invoice.body, m,
                                         std::regex("<cbc:PayableAmount currencyID=\"([A-Z]+)\">([0-9.]+)<"));
      EXPECT_EQ(element(invoice.body, "cbc:DocumentCurrencyCode"), sale.invoice.substr(0, 3)) << invoice.body;
      EXPECT_EQ(due ? m[1].str() + " " + m[2].str() : "none due", sale.invoice);
    }
    EXPECT_EQ(text("SELECT decimal_sum(CASE l.debit_credit WHEN 'Debit' THEN COALESCE(l.base_amount, l.amount) ELSE "
                   "'-' || COALESCE(l.base_amount, l.amount) END) FROM transaction_lines l WHERE l.company_id = '" +
                   c.id + "' AND l.account_id = '13000'"),
              c.debtors);

    // The audit file: headed by the books' base, its amounts as the books
    // count them, a foreign sale's lines stating their own.
    const auto exported = api.client().get("/api/v1/xaf/export?company_id=" + c.id + "&year=2026", admin);
    ASSERT_EQ(exported.status, 200) << exported.body;
    const std::string file = flat(exported.body);
    expect_valid_audit_file(exported.body, c.id);
    EXPECT_EQ(element(file, "curCode"), c.base);
    EXPECT_EQ(element(file, "totalDebit"), c.debtors);
    EXPECT_EQ(count_of(file, "<currency>"), c.stated_foreign.empty() ? 0 : 3) << file;
    if (!c.stated_foreign.empty()) EXPECT_NE(file.find(c.stated_foreign), std::string::npos) << file;
  }
  // Each base is the unit of books that hold bookings: changing it is
  // refused naming the company.
  for (const auto& c : companies) {
    const auto r = api.client().post_json("/api/v1/settings/",
                                          {{"company_id", c.id}, {"key", "base_currency"}, {"value", "CHF"}}, admin);
    EXPECT_EQ(r.status, 400) << c.id << ": " << r.body;
    EXPECT_EQ(r.json().value("error", "").rfind("Company " + c.id + " ", 0), 0u) << r.body;
  }
}

const std::vector<Company> kKeptInEuro{
    {"euro", "EUR", {kEuroSale, kPlainSale, kPoundSale}, "383.57", stated_pound_sale("E3")},
    {"pond", "EUR", {kEuroSale, kPlainSale, kPoundSale}, "383.57", stated_pound_sale("P3")},
    {"dollar", "EUR", {kEuroSale, kPlainSale}, "242.00", ""},
};

TEST(BooksOfTheBuildBefore, AFileOfTheBuildBeforeKeepsEveryBookingAsStored) {
  expect_books_as_kept("books_before_own_bases.sql", kKeptInEuro);
}

// After a start of the build that renamed them: the renamed sales get their
// books' base back; a company made since in its own base keeps it.
TEST(BooksOfTheBuildBefore, AFileThatRanTheRenamingGetsItsBookingsBack) {
  auto companies = kKeptInEuro;
  companies.push_back({"fresh",
                       "GBP",
                       {{"plain sale", "GBP - -", "GBP 121.00"}, {"GBP sale", "GBP - -", "GBP 121.00"}},
                       "242.00",
                       ""});
  expect_books_as_kept("books_own_bases_after_132.sql", companies);
}

}  // namespace
}  // namespace morvinta::xaf_test
