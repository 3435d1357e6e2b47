// The bank's open items and the statement matcher read the items as the
// debtors report does: a year with an opening of its own starts them from
// that opening, so a typed opening holding an invoice is open, paid and
// matched like any invoice, and an opening restating an item under another
// key, or only part of it, counts once, as the trial balance counts it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {
namespace {

// Writes bookings straight into the tables and then asks the bank's open items, the debtors and
// aging reports, the trial balance and the statement matcher about the same receivables on account
// 1300. Bookings go in through SQL and answers come back through the HTTP API, so what is tested
// is how the readers treat the stored rows. One test follows a single invoice from a typed opening
// to its payment; the other restates the items of 2025 in an opening for 2026 in three ways. The
// order of the steps matters in the first, where the payment changes what the later questions must
// answer.
struct Line {
  const char* account;
  const char* side;
  const char* amount;
  // Left out for lines such as the contra side of an opening; a null pointer is stored as SQL
  // NULL.
  const char* relation = nullptr;
  const char* invoice = nullptr;
};

// Adds what an opening needs: the equity account 0900 as contra side, a journal of type Opening
// and a second relation. R1 is used without being added here, so it has to come from BankWorld.
struct OpeningWorld : BankWorld {
  OpeningWorld() {
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '0900', "
         "'Eigen vermogen', 'Balance')");
    exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', 'BEGIN', 'Begin', "
         "'Opening')");
    exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R2', 'Pieters')");
  }

  // Stores one transaction with its lines. Nothing checks that debit and credit are equal, so the
  // caller has to pass balanced lines; openings are booked in journal BEGIN with period 0.
  void book(const char* journal, int year, int period, const char* date, const std::vector<Line>& lines) {
    const int id = ++next_id;
    exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', {}, '{}', 'Boeking', {}, {}, '{}')",
                     id, journal, period, year, date));
    int nr = 0;
    for (const auto& l : lines) {
      // Quotes belong to the value only: "R1" becomes 'R1', while a null pointer gives the bare
      // word NULL and not a text.
      const auto text = [](const char* v) { return v ? fmt::format("'{}'", v) : std::string("NULL"); };
      exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                       "description, amount, debit_credit, relation_id, invoice_ref) VALUES ('default', {}, {}, '{}', "
                       "'{}', 'regel', '{}', '{}', {}, {})",
                       id, ++nr, l.account, date, l.amount, l.side, text(l.relation), text(l.invoice)));
    }
  }

  // Open amount per "relation/invoice" of /bank/open-items, every item.
  std::map<std::string, std::string> bank_items() {
    // The bound of -1 lets settled items through as well, so a paid invoice shows as "0.00" here
    // while the plain list leaves it out.
    const auto r = get("/api/v1/bank/open-items?min_open=-1");
    EXPECT_EQ(r.status, 200) << r.body;
    std::map<std::string, std::string> out;
    const Json answer = Json::parse(r.body);
    for (const auto& item : answer["items"]) {
      // An item on no relation is keyed with "-". The invoice is read as a string without a null
      // check, so a listed item without one would throw.
      const std::string relation = item["relation_id"].is_null() ? "-" : item["relation_id"].get<std::string>();
      out[relation + "/" + item["invoice_ref"].get<std::string>()] = item["open_amount"];
    }
    return out;
  }
  // `path` starts with its slash and carries its own query.
  Json report(const std::string& path) {
    const auto r = get("/api/v1/reports" + path);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body);
  }
  // An account that is not in the report gives "0", one listed with nothing on it "0.00", so the
  // two can be told apart in a comparison.
  std::string trial_balance(int year, const std::string& account) {
    const Json tb = report("/trial-balance?fiscal_year=" + std::to_string(year));
    for (const auto& line : tb["lines"]) {
      if (line["account_id"] == account) return line["balance"];
    }
    return "0";
  }

  // The last transaction id given out. It is raised before use, so the first booking of a world
  // gets 1.
  int next_id = 0;
};

// Money received from R1's own IBAN, so the relation is found by the account and the text is free
// to name an invoice.
std::string statement_paying(const std::string& amount, const std::string& text) {
  return camt("<Ntry><Amt Ccy=\"EUR\">" + amount +
              "</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2026-02-10</Dt></BookgDt><NtryDtls><TxDtls><RltdPties>"
              "<Dbtr><Nm>Jansen Installatie</Nm></Dbtr><DbtrAcct><Id><IBAN>" +
              kR1Iban + "</IBAN></Id></DbtrAcct></RltdPties><RmtInf><Ustrd>" + text +
              "</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>");
}

TEST(OpeningItems, ATypedOpeningWithAnInvoiceIsOpenMatchedAndThenSettled) {
  OpeningWorld w;
  // The opening is the only booking in this world, so the 121.00 can come from nowhere else.
  w.book("BEGIN", 2026, 0, "2026-01-01", {{"1300", "Debit", "121.00", "R1", "F1"}, {"0900", "Credit", "121.00"}});
  EXPECT_EQ(w.bank_items(), (std::map<std::string, std::string>{{"R1/F1", "121.00"}}));
  const auto summary = w.get("/api/v1/bank/open-items/summary");
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_EQ(Json::parse(summary.body)["items"][0]["total_open"], "121.00");
  EXPECT_EQ(w.report("/debtors?fiscal_year=2026")["total_open"], "121.00");

  // Amount, account and text all point to F1, so the line must be proposed on the receivable
  // account with that invoice.
  const auto upload = w.upload("", "februari.xml", statement_paying("121.00", "Factuur F1"));
  ASSERT_EQ(upload.status, 200) << upload.body;
  const auto line = Json::parse(upload.body)["statements"][0]["entries"][0];
  EXPECT_EQ(line["matched_relation_id"], "R1");
  EXPECT_EQ(line["matched_account_id"], "1300");
  EXPECT_EQ(line["matched_invoice_ref"], "F1");

  // The payment is booked by hand below and not from the staged line, so that line is cleared away
  // first.
  w.exec("DELETE FROM bank_staging_lines");
  // The credit carries the same relation and invoice as the opening's debit, which brings R1/F1 to
  // 121.00 - 121.00 = 0.00.
  w.book("BANK", 2026, 2, "2026-02-10", {{"1100", "Debit", "121.00"}, {"1300", "Credit", "121.00", "R1", "F1"}});
  EXPECT_EQ(w.bank_items(), (std::map<std::string, std::string>{{"R1/F1", "0.00"}}));
  const auto listed = w.get("/api/v1/bank/open-items");
  EXPECT_EQ(Json::parse(listed.body)["count"], 0) << listed.body;
  EXPECT_EQ(Json::parse(w.get("/api/v1/bank/open-items/summary").body)["items"].size(), 0u);
  // The same money again, with a text that still names F1: a settled invoice must not be proposed,
  // and the field is then absent from the entry, not null.
  const auto again = w.upload("", "maart.xml", statement_paying("121.00", "Nogmaals factuur F1"));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_FALSE(Json::parse(again.body)["statements"][0]["entries"][0].contains("matched_invoice_ref")) << again.body;
}

// Openings that restate the items of the year before, under another key or
// in part: every reader lists what the trial balance of the year holds.
TEST(OpeningItems, AnOpeningThatRestatesItemsCountsThemOnce) {
  struct Case {
    const char* name;
    std::vector<Line> opening;
    const char* trial_balance;  // 1300 in 2026
    // Compared as a whole map, so an item too many fails just like a missing one.
    std::map<std::string, std::string> items;
    const char* debtors;
  };
  // The readers may differ by design. An opening under no invoice gives the bank nothing to list,
  // yet the debtors still count its 1000.00. In the last case the credit of 60.50 has no relation:
  // it brings the trial balance to 0.00, but R1 keeps 60.50 open on F1.
  const std::vector<Case> cases = {
      {"under no invoice",
       {{"1300", "Debit", "1000.00", "R2", nullptr}, {"0900", "Credit", "1000.00"}},
       "1000.00",
       {},
       "1000.00"},
      {"under another invoice",
       {{"1300", "Debit", "1000.00", "R2", "OB-D"}, {"0900", "Credit", "1000.00"}},
       "1000.00",
       {{"R2/OB-D", "1000.00"}},
       "1000.00"},
      {"in part, the rest on no relation",
       {{"1300", "Debit", "60.50", "R1", "F1"}, {"1300", "Credit", "60.50"}},
       "0.00",
       {{"R1/F1", "60.50"}},
       "60.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, since an opening left from the case before would add to the
    // balances of 2026.
    OpeningWorld w;
    // The sales of 2025 come to 1000.00 + 121.00 + 242.00 = 1363.00. No opening below repeats F2,
    // so its 242.00 may not turn up in 2026.
    w.book("VERK", 2025, 12, "2025-12-20", {{"1300", "Debit", "1000.00", "R2", "D"}, {"8000", "Credit", "1000.00"}});
    w.book("VERK", 2025, 11, "2025-11-20", {{"1300", "Debit", "121.00", "R1", "F1"}, {"8000", "Credit", "121.00"}});
    w.book("VERK", 2025, 11, "2025-11-21", {{"1300", "Debit", "242.00", "R2", "F2"}, {"8000", "Credit", "242.00"}});
    w.book("BEGIN", 2026, 0, "2026-01-01", c.opening);
    EXPECT_EQ(w.trial_balance(2026, "1300"), c.trial_balance);
    EXPECT_EQ(w.bank_items(), c.items);
    EXPECT_EQ(w.report("/debtors?fiscal_year=2026")["total_open"], c.debtors);
    // The aging report has to reach the same total as the debtors report, so both are held to one
    // expected value.
    EXPECT_EQ(w.report("/aging?fiscal_year=2026")["totals"]["total"], c.debtors);
    // 2025 itself keeps its own invoices.
    EXPECT_EQ(w.report("/debtors?fiscal_year=2025")["total_open"], "1363.00");
  }
}

}  // namespace
}  // namespace morvinta::bank_test
