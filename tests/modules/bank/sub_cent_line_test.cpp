// A statement line with more places than its currency has: booked in whole
// cents with the difference in the reply, its staged line settled all the
// same.
#include <gtest/gtest.h>

#include "bank_world_test.hpp"

namespace morvinta::bank_test {
namespace {

TEST(BankSubCentLine, IsBookedInCentsWithTheDifferenceShown) {
  BankWorld w;
  const std::string line = "<Ntry><Amt Ccy=\"EUR\">121.005</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-05"
                           "</Dt></BookgDt><AddtlNtryInf>Huur maart</AddtlNtryInf></Ntry>";
  const auto uploaded = w.upload("", "a.xml", camt(line));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const std::string staged = w.text("SELECT id FROM bank_staging_lines");
  ASSERT_FALSE(staged.empty());
  // The statement's own amount is staged; the booking rounds it.
  const std::string staged_amount = w.text("SELECT amount FROM bank_staging_lines");
  ASSERT_EQ(staged_amount, "121.005");

  Json entry{{"date", "2025-03-05"},         {"amount", staged_amount},
             {"credit_debit", "Credit"},     {"description", "Huur maart"},
             {"counter_account_id", "8000"}, {"staging_id", std::stoll(staged)}};
  const Json request{{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025},
                     {"entries", Json::array({entry})}};
  const auto r = w.send("POST", "/api/v1/bank/book", request);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = Json::parse(r.body);
  EXPECT_EQ(j["count"], 1);
  EXPECT_EQ(j["rounded"], Json::parse(R"([{"index":0,"amount":"121.005","booked":"121.00","difference":"0.005"}])"));
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                   "(SELECT * FROM transaction_lines ORDER BY line_nr)"),
            "1100 Debit 121.00; 8000 Credit 121.00");
  EXPECT_EQ(w.text("SELECT status FROM bank_staging_lines"), "booked");
}

// Splits of a line below a cent are rounded as the line is: their cents
// make the line's booked cents, each rounded split shown with its
// difference; the staged line is settled.
TEST(BankSubCentLine, SplitsAreRoundedAsTheLineIs) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> splits;  // invoice, amount
    std::string lines;
    Json rounded;
  };
  const Case cases[] = {
      {{{"F1", "121.005"}},
       "1100 Debit 121.00; 8000 Credit 121.00",
       Json::parse(R"([{"index":0,"amount":"121.005","booked":"121.00","difference":"0.005","splits":[)"
                   R"({"invoice_ref":"F1","amount":"121.005","booked":"121.00","difference":"0.005"}]}])")},
      {{{"F1", "100.00"}, {"F2", "21.005"}},
       "1100 Debit 121.00; 8000 Credit 100.00; 8000 Credit 21.00",
       Json::parse(R"([{"index":0,"amount":"121.005","booked":"121.00","difference":"0.005","splits":[)"
                   R"({"invoice_ref":"F2","amount":"21.005","booked":"21.00","difference":"0.005"}]}])")},
      // Each rounded alone they would make 121.01: the largest gives the cent back.
      {{{"F1", "60.515"}, {"F2", "60.490"}},
       "1100 Debit 121.00; 8000 Credit 60.51; 8000 Credit 60.49",
       Json::parse(R"([{"index":0,"amount":"121.005","booked":"121.00","difference":"0.005","splits":[)"
                   R"({"invoice_ref":"F1","amount":"60.515","booked":"60.51","difference":"0.005"}]}])")},
  };
  for (const auto& c : cases) {
    BankWorld w;
    const std::string line = "<Ntry><Amt Ccy=\"EUR\">121.005</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-03-05"
                             "</Dt></BookgDt><AddtlNtryInf>Huur maart</AddtlNtryInf></Ntry>";
    ASSERT_EQ(w.upload("", "a.xml", camt(line)).status, 200);
    Json splits = Json::array();
    for (const auto& [invoice, amount] : c.splits) splits.push_back({{"invoice_ref", invoice}, {"amount", amount}});
    Json entry{{"date", "2025-03-05"},         {"amount", "121.005"},
               {"credit_debit", "Credit"},     {"description", "Huur maart"},
               {"counter_account_id", "8000"}, {"splits", splits}};
    const Json request{{"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2025},
                       {"entries", Json::array({entry})}};
    const auto r = w.send("POST", "/api/v1/bank/book", request);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json::parse(r.body)["rounded"], c.rounded) << r.body;
    EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                     "(SELECT * FROM transaction_lines ORDER BY line_nr)"),
              c.lines);
    EXPECT_EQ(w.text("SELECT status FROM bank_staging_lines"), "booked");
  }
}

}  // namespace
}  // namespace morvinta::bank_test
