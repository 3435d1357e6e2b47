// What a statement file says of its balances and what a refusal shows of a
// bad value: a missing balance is said to be missing; every reader quotes
// a bad value cut short and with its control characters escaped.
#include <gtest/gtest.h>

#include <functional>

#include "bank_world_test.hpp"
#include "core/text.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

// A balance the file leaves out is shown as 0 and said to be missing; one
// it gives is not. A CSV export, whose format has no balances, is told
// nothing.
TEST(StatementBalances, AStatementWithoutABalanceSaysSo) {
  const struct {
    std::string file;
    std::vector<std::string> missing;
  } cases[] = {
      {"camt: no balance", {"opening", "closing"}},
      {"camt: no closing balance", {"closing"}},
      {"camt: credit from R1 and bank costs", {}},
      {"mt940 :61: 250304c5,00NTRFNONREF", {"opening"}},
      {"mt940: detected without a name", {}},
      {"csv: default layout", {}},
  };
  BankWorld w;
  for (const auto& c : cases) {
    const auto& file = statement_file(c.file);
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << c.file << ": " << r.body;
    const auto j = Json::parse(r.body);
    std::vector<std::string> missing;
    for (const auto& warning : j["warnings"]) {
      if (warning["kind"] != "balance_missing") continue;
      EXPECT_EQ(warning["statement"], 0) << c.file;
      missing.push_back(warning["balance"]);
      EXPECT_EQ(warning["message"], "The statement gives no " + missing.back() +
                                        " balance: the 0 shown is none of the account's")
          << c.file;
      EXPECT_EQ(j["statements"][0][missing.back() + "_balance"], "0") << c.file;
    }
    EXPECT_EQ(missing, c.missing) << c.file;
  }
  const auto& prcd = statement_file("camt: no closing balance");
  const auto j = Json::parse(w.upload(prcd.query, prcd.filename, prcd.content).body);
  EXPECT_EQ(j["statements"][0]["opening_balance"], "18.15");
}

// Each reader's bad value: long, with control characters, with a NUL. The
// reply quotes at most 40 characters of it, escaped, or refuses the NUL
// without quoting.
TEST(StatementRefusals, EveryReaderQuotesABadValueShortAndEscaped) {
  struct Reader {
    std::string name;
    std::string query, filename;
    std::function<std::string(const std::string&)> file;
    std::string message_start;
  };
  const auto ntry = [](const std::string& amount, const std::string& side) {
    return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + side +
           "</CdtDbtInd><BookgDt><Dt>2025-03-01</Dt></BookgDt></Ntry>";
  };
  const auto bal = [](const std::string& amount) {
    return "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">" + amount + "</Amt></Bal>";
  };
  const auto ing = [](const std::string& date, const std::string& amount) {
    return "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
           "\"Mutatiesoort\";\"Mededelingen\"\r\n\"" +
           date + "\";\"Jansen\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";\"GT\";\"Bij\";\"" + amount +
           "\";\"Overschrijving\";\"Factuur\"\r\n";
  };
  const Reader readers[] = {
      {"CAMT <Amt>", "", "a.xml", [&](const std::string& v) { return camt(ntry(v, "DBIT")); }, "Invalid amount '"},
      {"CAMT <CdtDbtInd>", "", "a.xml", [&](const std::string& v) { return camt(ntry("1.00", v)); },
       "Invalid credit/debit indicator '"},
      {"CAMT balance", "", "a.xml", [&](const std::string& v) { return camt(ntry("1.00", "DBIT"), bal(v)); },
       "Invalid balance '"},
      {"MT940 :60F:", "", "a.sta",
       [](const std::string& v) { return ":20:X\r\n:25:NL01\r\n:60F:C250301EUR" + v + "\r\n"; }, "Invalid balance '"},
      {"MT940 :61:", "", "a.sta",
       [](const std::string& v) { return ":20:X\r\n:25:NL01\r\n:61:250301C" + v + "NTRF\r\n"; }, "Invalid amount '"},
      {"ING CSV amount", "?format=ing", "a.csv", [&](const std::string& v) { return ing("20250301", v); },
       "Line 2: invalid amount '"},
      {"ING CSV date", "?format=ing", "a.csv", [&](const std::string& v) { return ing(v, "1,00"); },
       "Line 2: invalid date '"},
  };
  const std::string long_value = std::string(100000, '7') + "x";
  const struct {
    std::string name;
    std::string value;
    std::string shown;  // the start of the quotation
  } values[] = {
      {"long", long_value, std::string(40, '7') + "\u2026'"},
      {"control characters", "12\x01\x1b[2;\t5", "12\\u{1}\\u{1b}[2;\\t5'"},
      {"NUL", std::string("12\0" "5", 4), ""},
  };
  BankWorld w;
  for (const auto& reader : readers) {
    for (const auto& value : values) {
      const std::string label = reader.name + ", " + value.name;
      const auto r = w.upload(reader.query, reader.filename, reader.file(value.value));
      EXPECT_EQ(r.status, 400) << label << ": " << r.body.substr(0, 300);
      EXPECT_LT(r.body.size(), 400u) << label << ": " << r.body.substr(0, 300);
      const std::string message = error_of(r);
      if (value.shown.empty()) {
        EXPECT_EQ(message, core::kNulRefusal) << label;
        continue;
      }
      EXPECT_EQ(message.rfind(reader.message_start + value.shown, 0), 0u) << label << ": " << message;
      for (const char c : message) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << label << ": " << message;
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);
}

}  // namespace
}  // namespace morvinta::bank_test
