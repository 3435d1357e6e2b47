// Payments that settle open invoices, through the real server: the upload
// proposes the invoice's own receivable or payable account (a split when
// one payment names several invoices), and booking the proposals as they
// stand closes every invoice and counts its revenue once.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

// An invoice booked through the journal route: the relation's receivable
// (1300) against revenue (8000), or a supplier's payable (1600) against
// costs (4000).
void book_invoice(BankWorld& w, const std::string& relation, const std::string& invoice, const std::string& amount,
                  bool purchase = false) {
  const auto line = [&](int nr, const char* account, const char* side, bool on_invoice) {
    return Json{{"line_nr", nr},
                {"account_id", account},
                {"doc_ref", invoice},
                {"effective_date", "2025-03-01"},
                {"description", "Factuur " + invoice},
                {"amount", amount},
                {"debit_credit", side},
                {"relation_id", on_invoice ? Json(relation) : Json(nullptr)},
                {"invoice_ref", on_invoice ? Json(invoice) : Json(nullptr)}};
  };
  const Json lines = purchase ? Json::array({line(1, "4000", "Debit", false), line(2, "1600", "Credit", true)})
                              : Json::array({line(1, "1300", "Debit", true), line(2, "8000", "Credit", false)});
  const Json body = {{"company_id", "default"}, {"id", 0},           {"journal_id", purchase ? "INK" : "VERK"},
                     {"description", "Factuur " + invoice},          {"period_number", 3},
                     {"fiscal_year", 2025},     {"date", "2025-03-01"}, {"lines", lines}};
  const auto r = w.send("POST", "/api/v1/journals/book?force=true", body);
  ASSERT_EQ(r.status, 200) << r.body;
}

// The booking of every line exactly as the upload proposed it.
Json as_proposed(const Json& entries) {
  Json out = Json::array();
  for (const auto& e : entries) {
    Json entry = {{"date", e["date"]},
                  {"amount", e["amount"]},
                  {"credit_debit", e["credit_debit"]},
                  {"description", e["description"]},
                  {"counter_account_id", e["matched_account_id"]},
                  {"relation_id", e["matched_relation_id"]}};
    if (e.contains("matched_invoice_ref")) entry["invoice_ref"] = e["matched_invoice_ref"];
    if (e.contains("matched_splits")) entry["splits"] = e["matched_splits"];
    out.push_back(std::move(entry));
  }
  return out;
}

// Five open invoices, four of customer R1 on 1300 and one of supplier R2
// on 1600, and a statement that pays them all: one line names its invoice,
// one pays two named invoices at once (a split), one pays an invoice by its
// amount and one pays the supplier. The lines as the upload proposes them.
Json upload_payments_of_five_invoices(BankWorld& w) {
  const std::string supplier_iban = "NL39RABO0300065264";  // as the statement names R2
  for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{{"1600", "Balance"},
                                                                                 {"4000", "ProfitLoss"}}) {
    w.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '" + id +
           "', 'rekening " + id + "', '" + type + "')");
  }
  w.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', 'INK', 'Inkoop', "
         "'Purchase')");
  w.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R2', 'Energie BV')");
  w.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('default', 'R2', '" +
         supplier_iban + "')");
  book_invoice(w, "R1", "F-2025-1", "121.00");
  book_invoice(w, "R1", "F-2025-2", "60.50");
  book_invoice(w, "R1", "F-2025-3", "39.50");
  book_invoice(w, "R1", "F-2025-4", "250.00");
  book_invoice(w, "R2", "I-77", "80.00", true);

  const auto& file = statement_file("camt settlement: payments of five invoices");
  const auto r = w.upload(file.query, file.filename, file.content);
  EXPECT_EQ(r.status, 200) << r.body;
  return Json::parse(r.body)["statements"][0]["entries"];
}

constexpr const char* kSplitOfTwo =
    R"([{"invoice_ref":"F-2025-2","amount":"60.50"},{"invoice_ref":"F-2025-3","amount":"39.50"}])";

// After the four payments are booked: every invoice is settled,
// receivables and payables alike, and the revenue stands once, from the
// invoices.
void expect_five_invoices_settled(BankWorld& w, const std::string& how) {
  for (const char* kind : {"debtor", "creditor"}) {
    const auto open = w.get(std::string("/api/v1/bank/open-items?kind=") + kind);
    ASSERT_EQ(open.status, 200) << open.body;
    EXPECT_EQ(Json::parse(open.body)["count"], 0) << how << ", " << kind << ": " << open.body;
  }
  const auto balance = [&](const std::string& account) {
    return w.text("SELECT printf('%.2f', COALESCE(SUM(CASE debit_credit WHEN 'Debit' THEN CAST(amount AS REAL) "
                  "ELSE -CAST(amount AS REAL) END), 0)) FROM transaction_lines WHERE company_id = 'default' AND "
                  "account_id = '" +
                  account + "'");
  };
  EXPECT_EQ(balance("8000"), "-471.00") << how;
  EXPECT_EQ(balance("1300"), "0.00") << how;
  EXPECT_EQ(balance("1600"), "0.00") << how;
  EXPECT_EQ(balance("1100"), "391.00") << how;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE account_id IN ('80002', '47990')"), 0) << how;
  EXPECT_EQ(w.text("SELECT group_concat(invoice_ref || ':' || amount, ',') FROM (SELECT invoice_ref, amount FROM "
                   "transaction_lines t JOIN transactions b ON b.company_id = t.company_id AND b.id = "
                   "t.transaction_id WHERE b.journal_id = 'BANK' AND t.line_nr > 1 ORDER BY t.invoice_ref)"),
            "F-2025-1:121.00,F-2025-2:60.50,F-2025-3:39.50,F-2025-4:250.00,I-77:80.00")
      << how;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), 4) << how;
}

TEST(StatementSettlement, PaymentsBookedAsProposedCloseTheirInvoicesAndCountRevenueOnce) {
  BankWorld w;
  const Json entries = upload_payments_of_five_invoices(w);
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    const char* account;
    const char* relation;
    Json invoice;
    const char* reason;
  } proposals[] = {
      {"1300", "R1", "F-2025-1", "Factuur F-2025-1 in omschrijving"},
      {"1300", "R1", nullptr, "Facturen F-2025-2, F-2025-3 in omschrijving"},
      {"1300", "R1", "F-2025-4", "Exacte bedrag-match op factuur F-2025-4"},
      {"1600", "R2", "I-77", "Factuur I-77 in omschrijving"},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Json& e = entries[i];
    EXPECT_EQ(e["matched_account_id"], proposals[i].account) << i;
    EXPECT_EQ(e["matched_relation_id"], proposals[i].relation) << i;
    EXPECT_EQ(e.value("matched_invoice_ref", Json(nullptr)), proposals[i].invoice) << i;
    EXPECT_EQ(e["match_open_item_reason"], proposals[i].reason) << i;
  }
  EXPECT_EQ(entries[1]["matched_splits"].dump(), kSplitOfTwo);
  EXPECT_FALSE(entries[0].contains("matched_splits"));
  EXPECT_EQ(w.text("SELECT group_concat(suggested_account_id, ',') FROM (SELECT suggested_account_id FROM "
                   "bank_staging_lines ORDER BY id)"),
            "1300,1300,1300,1600");

  const Json request = {
      {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", as_proposed(entries)}};
  const auto booked = w.send("POST", "/api/v1/bank/book", request);
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(booked.body, R"({"status":"booked","count":4})");
  expect_five_invoices_settled(w, "from the upload's reply");
}

// The same payments booked the usual way, from the staging inbox: the line
// that pays two invoices is staged with its split and listed with it, a
// later upload finds those invoices paid, and the lines booked as proposed
// settle what the upload's reply settles, whether the client sends the
// split on or books only the proposed account, relation and invoice.
TEST(StatementSettlement, PaymentsBookedFromTheStagingInboxAsProposedCloseTheirInvoices) {
  for (const bool sends_splits : {true, false}) {
    const std::string how = sends_splits ? "split sent on" : "split left to the staged line";
    BankWorld w;
    upload_payments_of_five_invoices(w);
    if (sends_splits) {
      // Staged, not yet booked, the split settles both invoices for a later upload.
      const auto& file = statement_file("camt settlement: a later payment of F-2025-2");
      const auto later = w.upload(file.query, file.filename, file.content);
      ASSERT_EQ(later.status, 200) << later.body;
      const Json late = Json::parse(later.body)["statements"][0]["entries"][0];
      EXPECT_FALSE(late.contains("matched_invoice_ref")) << late.dump();
      EXPECT_FALSE(late.contains("match_open_item_reason")) << late.dump();
      const auto dismissed = w.send("POST", "/api/v1/bank/staging/dismiss",
                                    {{"ids", Json::array({w.count("SELECT MAX(id) FROM bank_staging_lines")})}});
      ASSERT_EQ(dismissed.body, R"({"status":"dismissed","count":1})");
    }
    const auto listed = w.get("/api/v1/bank/staging");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const Json items = Json::parse(listed.body)["items"];
    ASSERT_EQ(items.size(), 4u) << how;
    Json entries = Json::array();
    for (const auto& item : items) {
      const bool split = item["description"] == "Facturen F-2025-2 en F-2025-3";
      EXPECT_EQ(item["suggested_splits"].dump(), split ? kSplitOfTwo : "null") << how;
      Json entry = {{"staging_id", item["id"]},
                    {"date", item["date"]},
                    {"amount", item["amount"]},
                    {"credit_debit", item["credit_debit"]},
                    {"description", item["description"]},
                    {"counter_account_id", item["suggested_account_id"]},
                    {"relation_id", item["suggested_relation_id"]},
                    {"invoice_ref", item["suggested_invoice_ref"]}};
      if (sends_splits && !item["suggested_splits"].is_null()) entry["splits"] = item["suggested_splits"];
      entries.push_back(std::move(entry));
    }
    const Json request = {
        {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", entries}};
    const auto booked = w.send("POST", "/api/v1/bank/book", request);
    ASSERT_EQ(booked.status, 200) << how << ": " << booked.body;
    EXPECT_EQ(booked.body, R"({"status":"booked","count":4})") << how;
    expect_five_invoices_settled(w, how);
    EXPECT_EQ(w.text("SELECT group_concat(description, ' | ') FROM (SELECT description FROM transaction_lines WHERE "
                     "account_id = '1300' AND invoice_ref IN ('F-2025-2', 'F-2025-3') AND debit_credit = 'Credit' "
                     "ORDER BY line_nr)"),
              "Facturen F-2025-2 en F-2025-3 (factuur F-2025-2) | Facturen F-2025-2 en F-2025-3 (factuur F-2025-3)")
        << how;
    // Sent again, nothing is booked twice.
    const auto again = w.send("POST", "/api/v1/bank/book", request);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(Json::parse(again.body)["count"], 0) << how;
    EXPECT_EQ(Json::parse(again.body)["already_booked"].size(), 4u) << how;
    expect_five_invoices_settled(w, how + ", sent again");
  }
}

// Several open invoices of the paying relation with the line's amount: the
// invoice is the user's to choose, the account is proposed when they share
// it; invoices named together that do not make the amount are no split.
TEST(StatementSettlement, AmbiguousPaymentsKeepTheChoiceOpen) {
  BankWorld w;
  // The fallback for money received, so that it is proposed.
  w.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '80002', "
         "'Nog te verdelen ontvangsten', 'ProfitLoss')");
  book_invoice(w, "R1", "F-10", "75.00");
  book_invoice(w, "R1", "F-11", "75.00");
  book_invoice(w, "R1", "F-12", "20.00");
  const auto& file = statement_file("camt settlement: ambiguous payments");
  const auto r = w.upload(file.query, file.filename, file.content);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json entries = Json::parse(r.body)["statements"][0]["entries"];
  EXPECT_EQ(entries[0]["matched_account_id"], "1300");
  EXPECT_FALSE(entries[0].contains("matched_invoice_ref"));
  EXPECT_EQ(entries[0]["match_open_item_reason"], "Meerdere openstaande posten met bedrag 75.00 — handmatig kiezen");
  EXPECT_EQ(entries[1]["matched_account_id"], "80002");
  EXPECT_FALSE(entries[1].contains("matched_splits"));
  EXPECT_FALSE(entries[1].contains("match_open_item_reason"));
}

// An invoice that an earlier line of the upload, or a line staged earlier
// and not yet booked, pays in full is offered to no later line: that line
// falls back to the next invoice, or to none; a part paid leaves the rest to
// match. A line uploaded again does not count against itself. Booked as
// proposed, every invoice is closed once.
TEST(StatementSettlement, AnInvoicePaidInFullIsOfferedToNoLaterLine) {
  BankWorld w;
  w.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '80002', "
         "'Nog te verdelen ontvangsten', 'ProfitLoss')");
  book_invoice(w, "R1", "F-20", "121.00");
  book_invoice(w, "R1", "F-21", "121.00");
  book_invoice(w, "R1", "F-22", "100.00");
  const auto& file = statement_file("camt settlement: one invoice paid three times");
  const struct {
    const char* account;
    Json invoice;
    Json reason;
  } proposals[] = {
      {"1300", "F-20", "Factuur F-20 in omschrijving"},
      {"1300", "F-21", "Exacte bedrag-match op factuur F-21"},
      {"80002", nullptr, nullptr},
      {"1300", "F-22", "Factuur F-22 in omschrijving"},
      {"1300", "F-22", "Exacte bedrag-match op factuur F-22"},
  };
  Json entries;
  for (const char* upload : {"first", "again"}) {
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << upload << ": " << r.body;
    entries = Json::parse(r.body)["statements"][0]["entries"];
    ASSERT_EQ(entries.size(), 5u) << upload;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Json& e = entries[i];
      EXPECT_EQ(e["matched_account_id"], proposals[i].account) << upload << " " << i;
      EXPECT_EQ(e["matched_relation_id"], "R1") << upload << " " << i;
      EXPECT_EQ(e.value("matched_invoice_ref", Json(nullptr)), proposals[i].invoice) << upload << " " << i;
      EXPECT_EQ(e.value("match_open_item_reason", Json(nullptr)), proposals[i].reason) << upload << " " << i;
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 5);
  EXPECT_EQ(w.text("SELECT group_concat(COALESCE(suggested_invoice_ref, '-'), ',') FROM (SELECT "
                   "suggested_invoice_ref FROM bank_staging_lines ORDER BY id)"),
            "F-20,F-21,-,F-22,F-22");

  // The staged lines, not yet booked, settle all three invoices.
  const auto& april = statement_file("camt settlement: a later payment of F-21");
  const auto later = w.upload(april.query, april.filename, april.content);
  ASSERT_EQ(later.status, 200) << later.body;
  const Json late = Json::parse(later.body)["statements"][0]["entries"][0];
  EXPECT_EQ(late["matched_account_id"], "80002");
  EXPECT_FALSE(late.contains("matched_invoice_ref"));
  EXPECT_FALSE(late.contains("match_open_item_reason"));

  const Json request = {
      {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025}, {"entries", as_proposed(entries)}};
  const auto booked = w.send("POST", "/api/v1/bank/book", request);
  ASSERT_EQ(booked.status, 200) << booked.body;
  const auto open = w.get("/api/v1/bank/open-items?kind=debtor&min_open=0.000001");
  ASSERT_EQ(open.status, 200) << open.body;
  EXPECT_EQ(Json::parse(open.body)["count"], 0) << open.body;
  // Each invoice is paid once; the second payment of F-20 stands apart.
  EXPECT_EQ(w.text("SELECT group_concat(invoice_ref || ':' || amount, ',') FROM (SELECT invoice_ref, amount FROM "
                   "transaction_lines WHERE account_id = '1300' AND debit_credit = 'Credit' "
                   "ORDER BY transaction_id, line_nr)"),
            "F-20:121.00,F-21:121.00,F-22:40.00,F-22:60.00");
  EXPECT_EQ(w.text("SELECT COALESCE(invoice_ref, '-') || ':' || amount FROM transaction_lines WHERE account_id = "
                   "'80002'"),
            "-:121.00");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE status = 'booked'"), 5);
}

}  // namespace
}  // namespace morvinta::bank_test
