// A counterparty's account names its relation however either side writes
// it: an IBAN in any case and with spaces, an old Dutch number with or
// without its leading zeros (the MT940 readers give it without), with
// points, as a giro number, or the Dutch IBAN that holds it.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {
namespace {

// One statement line whose counterparty is `account` as the file writes it,
// in the given format, with a name no relation holds.
std::string mt940_line(const std::string& account, const std::string& amount) {
  return ":20:1\r\n:25:NL02RABO0987654321EUR\r\n:60F:C250301EUR0,00\r\n:61:250305C" + amount +
         "NTRFNONREF\r\n:86:" + account + " Anders BV\r\nbetaling\r\n:62F:C250305EUR" + amount + "\r\n";
}

std::string camt_line(const std::string& account, const std::string& amount) {
  const std::string id = account.starts_with("NL") || account.starts_with("nl")
                             ? "<IBAN>" + account + "</IBAN>"
                             : "<Othr><Id>" + account + "</Id></Othr>";
  return camt("<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-05</Dt>"
              "</BookgDt><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Anders BV</Nm></Dbtr><DbtrAcct><Id>" +
              id + "</Id></DbtrAcct></RltdPties><RmtInf><Ustrd>betaling</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>");
}

std::string csv_line(const std::string& account, const std::string& amount) {
  return "datum,bedrag,omschrijving,naam,rekening\n2025-03-05," + amount + ",betaling,Anders BV," + account + "\n";
}

enum class Format { Mt940, Camt, Csv };

TEST(CounterpartyAccounts, NameTheirRelationHoweverWritten) {
  struct Case {
    std::string stored;  // the relation's bank account
    Format format;
    std::string written;  // the counterparty's account in the file
    std::string read;     // as the reader gives it
    bool same;
  };
  const Case cases[] = {
      {"0123456789", Format::Mt940, "0123456789", "123456789", true},
      {"135792468", Format::Camt, "0135792468", "0135792468", true},
      {"NL91ABNA0234567891", Format::Mt940, "234567891", "234567891", true},
      {"0345678912", Format::Camt, "NL91ABNA0345678912", "NL91ABNA0345678912", true},
      {"nl91 abna 0456 7891 23", Format::Camt, "NL91ABNA0456789123", "NL91ABNA0456789123", true},
      {"NL91ABNA0567891234", Format::Csv, "NL91 ABNA 0567 8912 34", "NL91ABNA0567891234", true},
      {"67.89.12.345", Format::Mt940, "0678912345", "678912345", true},
      {"P428428", Format::Mt940, "GIRO 428428", "428428", true},
      {"NL42INGB0000428429", Format::Csv, "428429", "428429", true},
      // The same old number at another bank is another account, and so is
      // another number that shares its digits.
      {"NL91ABNA0789123456", Format::Camt, "NL12INGB0789123456", "NL12INGB0789123456", false},
      {"0891234567", Format::Mt940, "8912345670", "8912345670", false},
      {"NL91ABNA0912345678", Format::Camt, "91234567", "91234567", false},
  };
  BankWorld w;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "RA" + std::to_string(i);
    w.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', '" + id + "', 'Rekeninghouder " +
           std::to_string(i) + "')");
    w.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('default', '" + id +
           "', '" + cases[i].stored + "')");
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string label = c.stored + " / " + c.written;
    const std::string amount = std::to_string(10 + i) + ".00";
    const auto r = c.format == Format::Mt940 ? w.upload("", "a.sta", mt940_line(c.written, std::to_string(10 + i) + ",00"))
                   : c.format == Format::Camt ? w.upload("", "a.xml", camt_line(c.written, amount))
                                              : w.upload("", "a.csv", csv_line(c.written, amount));
    ASSERT_EQ(r.status, 200) << label << ": " << r.body;
    const auto e = Json::parse(r.body)["statements"][0]["entries"][0];
    EXPECT_EQ(e["counterparty_iban"], c.read) << label;
    EXPECT_EQ(e["matched_relation_id"], c.same ? Json("RA" + std::to_string(i)) : Json(nullptr)) << label;
    EXPECT_EQ(w.text("SELECT COALESCE(suggested_relation_id, '-') FROM bank_staging_lines WHERE amount = '" + amount +
                     "'"),
              c.same ? "RA" + std::to_string(i) : "-")
        << label;
  }
}

// A rule's account condition and a template's account hint hold for the
// account however the line writes it.
TEST(CounterpartyAccounts, RulesAndTemplatesKnowTheAccountHoweverWritten) {
  BankWorld w;
  // The fallback for money received, so that it is proposed.
  w.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', '80002', "
         "'Nog te verdelen ontvangsten', 'ProfitLoss')");
  const Json rules[] = {
      {{"name", "exact"}, {"priority", 1}, {"target_account_id", "8000"}, {"counterparty_iban_pattern", "0111111111"}},
      {{"name", "pattern"}, {"priority", 2}, {"target_account_id", "1100"},
       {"counterparty_iban_pattern", "02222%"}},
  };
  for (const auto& rule : rules) ASSERT_EQ(w.send("POST", "/api/v1/bank/match-rules/", rule).status, 200);
  const auto tpl = w.send("POST", "/api/v1/templates/",
                          {{"company_id", "default"},
                           {"name", "Huur"},
                           {"journal_id", "BANK"},
                           {"match_iban", "NL91ABNA0333333333"},
                           {"lines", Json::array({{{"account_id", "47990"}, {"description", "huur"}, {"debit_credit", "Debit"}}})}});
  ASSERT_EQ(tpl.status, 200) << tpl.body;
  const std::pair<std::string, std::string> cases[] = {
      {"0111111111", "8000"}, {"0222222222", "1100"}, {"0333333333", "47990"}, {"0444444444", "80002"}};
  for (const auto& [account, expected] : cases) {
    const auto r = w.upload("", "a.sta", mt940_line(account, "5,00"));
    ASSERT_EQ(r.status, 200) << account << ": " << r.body;
    const auto e = Json::parse(r.body)["statements"][0]["entries"][0];
    EXPECT_EQ(e["counterparty_iban"], account.substr(1)) << account;
    EXPECT_EQ(e["matched_account_id"], expected) << account;
  }
}

}  // namespace
}  // namespace morvinta::bank_test
