// The booking proposal of an uploaded e-invoice, through a real server: a
// document's allowances and charges, prepaid amount, payable rounding,
// negative lines and credit notes booked as an accountant books them, and
// every proposal balancing.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/decimal.hpp"
#include "documents_world.hpp"
#include "support/books_balance.hpp"
#include "support/ubl_fixture.hpp"

using namespace morvinta::documents_test;
using morvinta::core::Decimal;
using Json = nlohmann::json;

namespace {

using Fixture = morvinta::harness::UblFixture;

// "account|description|amount|side" per draft line.
std::vector<std::string> describe(const Json& lines) {
  // Leaves out line numbers, VAT percentages and relations, which the tests check apart, so an
  // expected draft reads as a short list in booking order.
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(l["account_id"].get<std::string>() + "|" + l["description"].get<std::string>() + "|" +
                  l["amount"].get<std::string>() + "|" + l["debit_credit"].get<std::string>());
  }
  return out;
}

// Debit total minus credit total; no amount below zero.
Decimal imbalance(const Json& lines) {
  // Adds each amount to the total of its side, so zero means the draft balances. The sign check
  // matters here: a debit of -50.00 would balance just as well as a credit of 50.00, but a draft
  // must use the side and not the sign.
  Decimal debit, credit;
  for (const auto& l : lines) {
    const auto amount = Decimal::parse(l["amount"].get<std::string>());
    EXPECT_FALSE(amount.is_sign_negative()) << l.dump();
    (l["debit_credit"] == "Debit" ? debit : credit) += amount;
  }
  return debit - credit;
}

}  // namespace

// Each case is uploaded as an XML document and its whole draft compared, order included. The
// fixtures differ in one feature at a time, most of them as a copy of the plain invoice, so a
// change to that one moves through several cases.
TEST(EinvoiceDraft, BookedAsAnAccountantBooksItAndAlwaysBalanced) {
  DocumentsWorld w;
  struct Case {
    const char* name;
    Fixture doc;
    std::vector<std::string> expected;
  };
  // The base case: 100.00 of goods and 21.00 VAT make 121.00 payable.
  Fixture plain;
  plain.lines = {{"Papier", "100.00"}};
  plain.tax = "21.00";
  plain.payable = "121.00";

  // A tax of 0.00 must give no VAT line at all, not one with a zero amount.
  Fixture no_vat = plain;
  no_vat.tax = "0.00";
  no_vat.payable = "100.00";

  Fixture allowances;
  // The line's own allowance is in its amount already: it is not booked again.
  allowances.lines = {{"Papier", "100.00", "10.00"}, {"Inkt", "50.00"}};
  // The false flag marks an allowance and true a charge. The taxed sum is 100 + 50 - 15 + 5 =
  // 140.00, its VAT at 21 percent 29.40 and the total 169.40. Taking the line's own 10.00 off
  // again would break the balance.
  allowances.allowance_charges = {{false, "Actie", "15.00"}, {true, "Vracht", "5.00"}};
  allowances.tax = "29.40";
  allowances.payable = "169.40";

  // Of the 121.00 owed 21.00 was paid before, so payable is 100.00. The draft puts both parts on
  // the creditor account, and together they match the debit side of 121.00.
  Fixture prepaid = plain;
  prepaid.prepaid = "21.00";
  prepaid.payable = "100.00";

  // 99.98 + 20.99 = 120.97, and 0.03 rounding brings it to 121.00. More to pay is a cost, so the
  // rounding line is a debit.
  Fixture rounding_up;
  rounding_up.lines = {{"Papier", "99.98"}};
  rounding_up.tax = "20.99";
  rounding_up.rounding = "0.03";
  rounding_up.payable = "121.00";

  // The other direction: 10.01 + 2.10 = 12.11, less 0.01 is 12.10, and the rounding line becomes a
  // credit of 0.01 without a minus sign.
  Fixture rounding_down;
  rounding_down.lines = {{"Papier", "10.01"}};
  rounding_down.tax = "2.10";
  rounding_down.rounding = "-0.01";
  rounding_down.payable = "12.10";

  // VAT is over the net 200 - 50 = 150.00, so 31.50. The returned goods keep their own line, moved
  // to the credit side, and are not netted with the first one.
  Fixture negative_line;
  negative_line.lines = {{"Papier", "200.00"}, {"Retour", "-50.00"}};
  negative_line.tax = "31.50";
  negative_line.payable = "181.50";

  // With every amount below zero all lines change sides, the creditor's included.
  Fixture negative_invoice;
  negative_invoice.lines = {{"Papier", "-100.00"}};
  negative_invoice.tax = "-21.00";
  negative_invoice.payable = "-121.00";

  // A credit note states positive amounts and its document type alone turns the sides round. The
  // resulting lines equal those of the invoice with negative amounts above.
  Fixture credit_note = plain;
  credit_note.root = "CreditNote";
  credit_note.id = "C-1";

  // An allowance on a credit note runs against its lines, so it lands on the debit side: 100 - 10
  // = 90.00, VAT 18.90, total 108.90. Its empty reason must give the plain "Korting", with no
  // colon after it.
  Fixture credit_allowance;
  credit_allowance.root = "CreditNote";
  credit_allowance.id = "C-2";
  credit_allowance.lines = {{"Papier", "100.00"}};
  credit_allowance.allowance_charges = {{false, "", "10.00"}};
  credit_allowance.tax = "18.90";
  credit_allowance.payable = "108.90";

  // Lines and VAT make 121.00 but the document asks 120.00. The creditor gets the stated amount,
  // and the 1.00 left over becomes a visible credit line.
  Fixture totals_disagree = plain;
  totals_disagree.payable = "120.00";

  const std::vector<Case> cases{
      {"an invoice as the document writes it", plain,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit", "16000|Crediteur: Kantoor & Co|121.00|Credit"}},
      {"no VAT, no VAT line", no_vat, {"47990|Papier|100.00|Debit", "16000|Crediteur: Kantoor & Co|100.00|Credit"}},
      {"allowance and charge as lines of their own", allowances,
       {"47990|Papier|100.00|Debit", "47990|Inkt|50.00|Debit", "47990|Korting: Actie|15.00|Credit",
        "47990|Toeslag: Vracht|5.00|Debit", "15030|BTW voorbelasting|29.40|Debit",
        "16000|Crediteur: Kantoor & Co|169.40|Credit"}},
      {"prepaid amount against the creditor", prepaid,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit",
        "16000|Vooruitbetaald: Kantoor & Co|21.00|Credit", "16000|Crediteur: Kantoor & Co|100.00|Credit"}},
      {"payable rounded up", rounding_up,
       {"47990|Papier|99.98|Debit", "15030|BTW voorbelasting|20.99|Debit", "47990|Afronding|0.03|Debit",
        "16000|Crediteur: Kantoor & Co|121.00|Credit"}},
      {"payable rounded down", rounding_down,
       {"47990|Papier|10.01|Debit", "15030|BTW voorbelasting|2.10|Debit", "47990|Afronding|0.01|Credit",
        "16000|Crediteur: Kantoor & Co|12.10|Credit"}},
      {"a negative line on the other side", negative_line,
       {"47990|Papier|200.00|Debit", "47990|Retour|50.00|Credit", "15030|BTW voorbelasting|31.50|Debit",
        "16000|Crediteur: Kantoor & Co|181.50|Credit"}},
      {"an invoice of negative amounts", negative_invoice,
       {"47990|Papier|100.00|Credit", "15030|BTW voorbelasting|21.00|Credit",
        "16000|Crediteur: Kantoor & Co|121.00|Debit"}},
      {"a credit note keeps its VAT line", credit_note,
       {"47990|Papier|100.00|Credit", "15030|BTW voorbelasting|21.00|Credit",
        "16000|Crediteur: Kantoor & Co|121.00|Debit"}},
      {"a credit note's allowance", credit_allowance,
       {"47990|Papier|100.00|Credit", "47990|Korting|10.00|Debit", "15030|BTW voorbelasting|18.90|Credit",
        "16000|Crediteur: Kantoor & Co|108.90|Debit"}},
      {"totals that do not add up leave a line of their own", totals_disagree,
       {"47990|Papier|100.00|Debit", "15030|BTW voorbelasting|21.00|Debit",
        "47990|Verschil met factuurtotaal|1.00|Credit", "16000|Crediteur: Kantoor & Co|120.00|Credit"}},
  };
  for (const auto& c : cases) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", c.doc.xml(), "f.xml"}}, w.clerk);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const auto draft = r.json()["draft"];
    EXPECT_EQ(describe(draft["lines"]), c.expected) << c.name;
    EXPECT_TRUE(imbalance(draft["lines"]).is_zero()) << c.name;
    // Line numbers must run from 1 without gaps, also where a case adds or leaves out a line.
    int nr = 1;
    for (const auto& l : draft["lines"]) EXPECT_EQ(l["line_nr"], nr++) << c.name;
    // The creditor line comes last and is the one that carries the invoice number. Its relation is
    // null because acme has no relation with the supplier's name in this test.
    const auto& creditor = draft["lines"].back();
    EXPECT_EQ(creditor["invoice_ref"], c.doc.id) << c.name;
    EXPECT_EQ(creditor["relation_id"], nullptr) << c.name;
  }
}

TEST(EinvoiceDraft, LineKeysAndTheRoundingAccountSetting) {
  DocumentsWorld w;
  // Gives the supplier's name and no tax number or bank account, so the name is all there is to
  // find relation R1 by.
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Kantoor & Co')");
  const auto saved = w.api.client().post_json("/api/v1/settings?company_id=acme",
                                              Json{{"key", "default_rounding_account"}, {"value", "88000"}},
                                              w.session(w.admin));
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Brings charge, VAT, rounding and prepayment together: 99.98 + 1.00 + 21.20 = 122.18, less 0.18
  // rounding is 122.00, less 50.00 prepaid is 72.00. That makes six lines, in the order goods,
  // charge, VAT, rounding, prepaid, creditor.
  Fixture doc;
  doc.lines = {{"Papier", "99.98"}};
  doc.allowance_charges = {{true, "Vracht", "1.00"}};
  doc.tax = "21.20";
  doc.rounding = "-0.18";
  doc.prepaid = "50.00";
  doc.payable = "72.00";
  const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", doc.xml()}}, w.clerk);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto lines = r.json()["draft"]["lines"];
  ASSERT_EQ(lines.size(), 6u) << lines.dump();
  // Whole objects are compared, so an extra key fails as well: a goods line has a VAT percentage
  // but neither relation nor invoice number.
  EXPECT_EQ(lines[0], (Json{{"line_nr", 1}, {"account_id", "47990"}, {"description", "Papier"}, {"amount", "99.98"},
                            {"debit_credit", "Debit"}, {"vat_percent", "21"}}));
  EXPECT_EQ(lines[1]["vat_percent"], "21");
  // The rounding line goes to the account from the setting instead of 47990, and has no VAT
  // percentage.
  EXPECT_EQ(lines[3], (Json{{"line_nr", 4}, {"account_id", "88000"}, {"description", "Afronding"}, {"amount", "0.18"},
                            {"debit_credit", "Credit"}}));
  // The prepaid line names the supplier, but its invoice number is present and null.
  EXPECT_EQ(lines[4], (Json{{"line_nr", 5}, {"account_id", "16000"}, {"description", "Vooruitbetaald: Kantoor & Co"},
                            {"amount", "50.00"}, {"debit_credit", "Credit"}, {"relation_id", "R1"},
                            {"invoice_ref", nullptr}}));
  EXPECT_EQ(lines[5]["relation_id"], "R1");
  EXPECT_TRUE(imbalance(lines).is_zero());
  // The figures read stay those of the document.
  EXPECT_EQ(r.json()["extracted"]["payable_amount"], "72.00");

  // Sums beyond the decimal range cannot be balanced: the lines stay as written.
  Fixture huge;
  // Either amount can be written as a decimal; it is their sum that overflows. The upload must
  // still answer 200 with its three lines instead of failing on the addition.
  huge.lines = {{"Een", "79228162514264337593543950335"}, {"Twee", "79228162514264337593543950335"}};
  huge.payable = "1.00";
  const auto big = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", huge.xml()}}, w.clerk);
  ASSERT_EQ(big.status, 200) << big.body;
  EXPECT_EQ(big.json()["draft"]["lines"].size(), 3u);
}

TEST(EinvoiceDraft, TotalsThatContradictEachOtherAreFlaggedWithTheRuleAndBothFigures) {
  DocumentsWorld w;
  Fixture consistent;
  consistent.lines = {{"Papier", "200.00"}};
  consistent.tax = "42.00";
  consistent.line_extension = "200.00";
  consistent.tax_exclusive = "200.00";
  consistent.tax_inclusive = "242.00";
  consistent.payable = "242.00";

  // The payable amount moves along to 243.00, so it still agrees with the total including VAT and
  // only the sum 200 + 42 is contradicted.
  Fixture inclusive_off = consistent;  // 200 + 42 is not 243
  inclusive_off.tax_inclusive = "243.00";
  inclusive_off.payable = "243.00";

  Fixture payable_off;  // no stated total with VAT: the lines' own
  payable_off.lines = {{"Papier", "100.00"}};
  payable_off.tax = "21.00";
  payable_off.payable = "120.00";

  // The stated line total stays at 200.00 while the one line is 150.00. Debits reach 150 + 42 =
  // 192.00 against 242.00 payable, hence a difference of 50.00 on the debit side.
  Fixture lines_off = consistent;
  lines_off.lines = {{"Papier", "150.00"}};

  const struct {
    const char* name;
    Fixture doc;
    std::vector<std::string> warnings;  // "code stated computed"
    const char* difference_line;        // "" when the totals leave none
  } cases[] = {
      {"totals that agree", consistent, {}, ""},
      {"total with VAT", inclusive_off, {"BR-CO-15 243.00 242.00"}, "47990|Verschil met factuurtotaal|1.00|Debit"},
      {"amount payable", payable_off, {"BR-CO-16 120.00 121.00"}, "47990|Verschil met factuurtotaal|1.00|Credit"},
      {"sum of the lines", lines_off, {"BR-CO-10 200.00 150.00"}, "47990|Verschil met factuurtotaal|50.00|Debit"},
  };
  for (const auto& c : cases) {
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", c.doc.xml(), "f.xml"}}, w.clerk);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const Json reply = r.json();
    std::vector<std::string> warnings;
    // Turns each warning into one string, so that the comparison after the loop covers their
    // number and order too: a second rule reported for the same fault fails the case.
    for (const auto& warning : reply["warnings"]) {
      warnings.push_back(warning["code"].get<std::string>() + " " + warning["stated"].get<std::string>() + " " +
                         warning["computed"].get<std::string>());
      // The text for the user has to name the rule and the stated figure by itself, without the
      // separate fields.
      const std::string message = warning["message"];
      EXPECT_NE(message.find(warning["code"].get<std::string>()), std::string::npos) << message;
      EXPECT_NE(message.find(warning["stated"].get<std::string>()), std::string::npos) << message;
    }
    EXPECT_EQ(warnings, c.warnings) << c.name;
    const auto lines = describe(reply["draft"]["lines"]);
    // An empty expectation never matches, since a described line holds at least its three bars.
    // That lets one check serve both the cases with a difference line and the one without.
    const bool has_difference = std::find(lines.begin(), lines.end(), c.difference_line) != lines.end();
    EXPECT_EQ(has_difference, *c.difference_line != '\0') << c.name << ": " << reply["draft"]["lines"].dump();
    EXPECT_TRUE(imbalance(reply["draft"]["lines"]).is_zero()) << c.name;
  }
}

namespace {

// A purchase book on the general chart, input VAT on 15200, and a posting
// of an e-invoice's draft as the booking screen sends it.
struct ForeignInvoiceWorld : DocumentsWorld {
  ForeignInvoiceWorld() {
    // Uses EXPECT, so a failed setup call is reported with its path while the constructor runs on;
    // later failures may only follow from that one.
    const auto admin_post = [&](const std::string& path, const Json& body) {
      const auto r = api.client().post_json(path, body, session(admin));
      EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    };
    admin_post("/api/v1/coa-templates/apply?company_id=acme", {{"company_id", "acme"}, {"template_id", "algemeen"}});
    admin_post("/api/v1/periods?company_id=acme&year=2024", Json::object());
    admin_post("/api/v1/journals?company_id=acme",
               {{"company_id", "acme"}, {"id", "INK"}, {"description", "Inkoop"}, {"journal_type", "Purchase"}});
    // Moves the VAT line of a draft from 15030, seen in the tests above, to 15200.
    admin_post("/api/v1/settings?company_id=acme", {{"key", "default_vat_input_account"}, {"value", "15200"}});
  }
  HttpResult upload(const Fixture& doc) {
    return post_form("/api/v1/peppol/upload?company_id=acme", {{"file", doc.xml(), "f.xml"}}, clerk);
  }
  // Copies the draft field by field into a booking request and changes no amount, so whatever the
  // route refuses was in the draft itself. The draft must hold currency, date and exchange_rate,
  // the last one possibly null, as reading a missing key from a const JSON object is not allowed.
  HttpResult book(const Json& draft) {
    Json lines = Json::array();
    for (const auto& l : draft["lines"]) {
      // Only some lines have a relation or an invoice number; the others send null for them.
      Json line{{"line_nr", l["line_nr"]},           {"account_id", l["account_id"]},
                {"amount", l["amount"]},             {"debit_credit", l["debit_credit"]},
                {"description", l["description"]},   {"effective_date", draft["date"]},
                {"doc_ref", nullptr},                {"relation_id", l.value("relation_id", Json())},
                {"invoice_ref", l.value("invoice_ref", Json())}};
      // Present only when the draft was converted at a rate. Copying it keeps the cents the draft
      // settled on, where converting again could give the creditor another cent.
      if (l.contains("base_amount")) line["base_amount"] = l["base_amount"];
      lines.push_back(std::move(line));
    }
    // The period and year are fixed at March 2024, so a draft with a date outside that month does
    // not fit this helper.
    Json body{{"company_id", "acme"},     {"id", 0},
              {"journal_id", "INK"},      {"description", draft["description"]},
              {"period_number", 3},       {"fiscal_year", 2024},
              {"date", draft["date"]},    {"currency", draft["currency"]},
              {"lines", std::move(lines)}};
    // Without a rate the key is left out, not sent as null.
    if (!draft["exchange_rate"].is_null()) body["exchange_rate"] = draft["exchange_rate"];
    return api.client().post_json("/api/v1/journals/book?company_id=acme&force=true", body, session(admin));
  }
};

}  // namespace

TEST(EinvoiceDraft, AnInvoiceInAnotherCurrencyIsBookedInItsCurrencyOrFlagged) {
  ForeignInvoiceWorld w;
  // The rate is of 1 March and the invoice of 5 March: an earlier day's rate serves when the day
  // itself has none.
  const auto rate = w.api.client().post_json("/api/v1/currency/rates",
                                             {{"from_currency", "SEK"}, {"rate", "0.0875"}, {"date", "2024-03-01"}},
                                             w.session(w.admin));
  ASSERT_EQ(rate.status, 200) << rate.body;
  Fixture sek;
  sek.currency = "SEK";
  sek.lines = {{"Papier", "2560.05"}};
  sek.tax = "640.01";
  sek.payable = "3200.06";
  const auto r = w.upload(sek);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json draft = r.json()["draft"];
  EXPECT_EQ(r.json()["warnings"], Json::array());
  EXPECT_EQ(draft["currency"], "SEK");
  EXPECT_EQ(draft["exchange_rate"], "0.0875");
  // Each line at the day's rate, rounded to cents; the creditor takes the
  // cent that rounding leaves (3200.06 x 0.0875 = 280.01) so both sides agree.
  std::vector<std::string> bases;
  // Pairs the amount in kronor with the one in euros. 2560.05 x 0.0875 = 224.004 gives 224.00 and
  // 640.01 x 0.0875 = 56.001 gives 56.00, so the creditor must be 280.00 and not its own 280.01.
  for (const auto& l : draft["lines"]) bases.push_back(l["amount"].get<std::string>() + "=" + l["base_amount"].get<std::string>());
  EXPECT_EQ(bases, (std::vector<std::string>{"2560.05=224.00", "640.01=56.00", "3200.06=280.00"}));

  const auto booked = w.book(draft);
  ASSERT_EQ(booked.status, 200) << booked.body;
  ASSERT_EQ(booked.json()["status"], "created") << booked.body;
  const std::string id = std::to_string(booked.json()["id"].get<std::int64_t>());
  EXPECT_EQ(w.text("SELECT currency || ' ' || exchange_rate FROM transactions WHERE company_id = 'acme' AND id = " + id),
            "SEK 0.0875");
  // The subquery sorts by line number before the rows are joined into one text. Both amounts must
  // be stored as drafted, the creditor's 280.00 included.
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || amount || ' ' || base_amount, ', ') FROM (SELECT * FROM "
                   "transaction_lines WHERE company_id = 'acme' AND transaction_id = " + id + " ORDER BY line_nr)"),
            "47990 2560.05 224.00, 15200 640.01 56.00, 16000 3200.06 280.00");
  // Checks the books as a whole after the booking, as a cent lost in conversion would show there.
  const auto faults = morvinta::harness::books_balance_faults(w.api, w.session(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

  // No rate for pounds: the draft stays in pounds, says so, and is not
  // booked as euros.
  Fixture gbp = sek;
  gbp.currency = "GBP";
  gbp.id = "F-2";
  const auto unrated = w.upload(gbp);
  ASSERT_EQ(unrated.status, 200) << unrated.body;
  const Json warnings = unrated.json()["warnings"];
  ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
  EXPECT_EQ(warnings[0]["code"], "currency.rate_not_found");
  EXPECT_EQ(warnings[0]["currency"], "GBP");
  // The date is the invoice's own, which tells the user for which day a rate is wanted.
  EXPECT_EQ(warnings[0]["date"], "2024-03-05");
  const Json unrated_draft = unrated.json()["draft"];
  EXPECT_EQ(unrated_draft["currency"], "GBP");
  EXPECT_EQ(unrated_draft["exchange_rate"], nullptr);
  // No line may carry a euro amount, since any figure there would be made up.
  for (const auto& l : unrated_draft["lines"]) EXPECT_FALSE(l.contains("base_amount")) << l.dump();
  // Counted before the attempt, so the check afterwards holds however many transactions there are
  // by then.
  const auto transactions = w.text("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");
  const auto refused = w.book(unrated_draft);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.json()["error_key"], "error.currency.rate_not_found");
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), transactions);

  // A document in euros carries its currency and no rate, as before.
  Fixture eur = sek;
  eur.currency = "EUR";
  const Json euro_draft = w.upload(eur).json()["draft"];
  EXPECT_EQ(euro_draft["currency"], "EUR");
  EXPECT_EQ(euro_draft["exchange_rate"], nullptr);
  EXPECT_FALSE(euro_draft["lines"][0].contains("base_amount"));
}

// A document amount below a cent (a payable 242.005) gives a draft in
// cents that the booking route takes: each rounded amount listed with its
// document figure, a difference of less than a cent no line of its own.
TEST(EinvoiceDraft, ADraftProposesCentsWithTheRoundingShown) {
  ForeignInvoiceWorld w;
  // Goods and VAT make 242.00 while 242.005 is asked, which leaves half a cent that no booking in
  // cents can hold.
  Fixture doc;
  doc.lines = {{"Papier", "200.00"}};
  doc.tax = "42.00";
  doc.payable = "242.005";
  const auto r = w.upload(doc);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json draft = r.json()["draft"];
  EXPECT_EQ(describe(draft["lines"]),
            (std::vector<std::string>{"47990|Papier|200.00|Debit", "15200|BTW voorbelasting|42.00|Debit",
                                      "16000|Crediteur: Kantoor & Co|242.00|Credit"}));
  // Stays null when no such warning comes, and the comparison then fails with the whole reply
  // printed.
  Json rounded;
  const Json reply = r.json();
  for (const auto& warning : reply["warnings"]) {
    if (warning["code"] == "amounts.rounded_to_cents") rounded = warning["lines"];
  }
  EXPECT_EQ(rounded, Json::parse(R"([{"line_nr":3,"description":"Verschil met factuurtotaal","amount":"0.005","drafted":"0.00"},)"
                                 R"({"line_nr":4,"description":"Crediteur: Kantoor & Co","amount":"242.005","drafted":"242.00"}])"))
      << r.body;
  // The point of the rounding: the draft is accepted by the booking route as it stands.
  const auto booked = w.book(draft);
  ASSERT_EQ(booked.status, 200) << booked.body;
  EXPECT_EQ(booked.json()["status"], "created") << booked.body;
}

// An amount in another currency than the document's is refused naming it.
TEST(EinvoiceDraft, AnAmountInAnotherCurrencyIsRefusedNamingIt) {
  ForeignInvoiceWorld w;
  // The code must equal the document's EUR to the letter. Lower case "eur" is refused, and so is
  // 978, the ISO number of the euro.
  for (const std::string code : {"USD", "eur", "978"}) {
    Fixture doc;
    doc.lines = {{"Papier", "100.00"}};
    doc.tax = "21.00";
    doc.payable = "121.00";
    std::string xml = doc.xml();
    const std::string payable = "<cbc:PayableAmount currencyID=\"EUR\">";
    // Changes the currency of the payable amount alone and leaves the rest in euros. It relies on
    // the fixture writing the tag exactly so; if the text were not found, replace() would throw.
    xml.replace(xml.find(payable), payable.size(), "<cbc:PayableAmount currencyID=\"" + code + "\">");
    const auto r = w.post_form("/api/v1/peppol/upload?company_id=acme", {{"file", xml, "f.xml"}}, w.clerk);
    EXPECT_EQ(r.status, 400) << r.body;
    // The message repeats the code as the document wrote it and names the element, so the user can
    // find the amount in the file.
    EXPECT_EQ(r.json()["error_params"]["reason"],
              "Bedrag in een andere valuta: PayableAmount currencyID=\"" + code + "\" in een document in EUR")
        << r.body;
  }
}
