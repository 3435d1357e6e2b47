// The MT940 and CSV readers and the matcher as unit tables: fixed-width
// fields, marks, quoting, indicators, patterns and the order of the steps.
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/matcher.hpp"
#include "modules/bank/mt940_fields.hpp"
#include "modules/bank/readers.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank {
namespace {

using bank_test::statement_file;

std::string import_error(const std::function<void()>& body) {
  try {
    body();
  } catch (const core::ApiError& e) {
    return e.text();
  }
  return "";
}

TEST(Mt940Reader, StatementLines) {
  struct Case {
    std::string line;
    std::string date;
    CreditDebit side;
    std::string amount;
    std::optional<std::string> reference;
  };
  const Case cases[] = {
      {"2312311231C1234,56NTRFNONREF", "2023-12-31", CreditDebit::Credit, "1234.56", std::nullopt},
      {"231231RD1234,56NTRF//B3L2512345", "2023-12-31", CreditDebit::Credit, "1234.56", "B3L2512345"},
      {"231231RC1234,56NTRF//X//Y", "2023-12-31", CreditDebit::Debit, "1234.56", "X"},
      {"2501020102D12,5NTRFREF", "2025-01-02", CreditDebit::Debit, "12.5", std::nullopt},
      // Marks in lower case, as ABN AMRO writes them.
      {"2503040304d1,49N426NONREF", "2025-03-04", CreditDebit::Debit, "1.49", std::nullopt},
      {"250304c5,00NTRFNONREF", "2025-03-04", CreditDebit::Credit, "5.00", std::nullopt},
      {"250304rc5,00NTRFNONREF", "2025-03-04", CreditDebit::Debit, "5.00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto file = parse_mt940_statement(statement_file("mt940 :61: " + c.line).content);
    ASSERT_EQ(file.statements.size(), 1u) << c.line;
    const auto& e = file.statements[0].entries.at(0);
    EXPECT_EQ(e.date.to_string(), c.date) << c.line;
    EXPECT_EQ(e.credit_debit, c.side) << c.line;
    EXPECT_EQ(e.amount.to_string(), c.amount) << c.line;
    EXPECT_EQ(e.reference, c.reference) << c.line;
  }
  const std::pair<std::string, std::string> refusals[] = {
      {"230230C1,00NTRFNONREF", "Invalid date in :61:: 230230"},
      {"2X1231C1,00NTRFNONREF", "Invalid date in :61:: 2X1231"},
      {"2312311231RC1234,56NTRF", "No C/D indicator in :61:: 2312311231RC1234,56NTRF"},
      {"231231C1,00", "MT940 :61: line too short: 231231C1,00"},
  };
  for (const auto& [line, message] : refusals) {
    EXPECT_EQ(import_error([&] { parse_mt940_statement(":61:" + line + "\n"); }), message);
  }
}

TEST(Mt940Reader, BlocksBalancesAndContinuations) {
  const auto file = parse_mt940_statement(statement_file("mt940: blocks, balances and continuations").content);
  ASSERT_EQ(file.statements.size(), 2u);
  const auto& a = file.statements[0];
  EXPECT_EQ(a.account_iban, "NL91ABNA0417164300");
  EXPECT_EQ(a.opening_balance.to_string(), "-100.00");
  EXPECT_EQ(a.closing_balance.to_string(), "95.00");
  EXPECT_EQ(a.entries.at(0).counterparty_name, "ACME BV");
  EXPECT_EQ(a.entries.at(0).counterparty_iban, "NL12RABO0123456789");
  const auto& b = file.statements[1];
  EXPECT_EQ(b.entries.at(0).counterparty_name, "Shop BV");
  EXPECT_EQ(b.entries.at(0).description, "Betaling");

  // A lower-case mark on a balance, the currency of the balances.
  const auto lower = parse_mt940_statement(statement_file("mt940: balance marks in lower case").content);
  EXPECT_EQ(lower.statements.at(0).opening_balance.to_string(), "-100.00");
  EXPECT_EQ(lower.statements.at(0).closing_balance.to_string(), "5.00");
  EXPECT_EQ(lower.statements.at(0).currency, "SEK");

  const auto enveloped = parse_mt940_statement(statement_file("mt940: envelopes").content);
  ASSERT_EQ(enveloped.statements.size(), 2u);
  EXPECT_FALSE(enveloped.statements[0].entries.at(0).counterparty_name);
}

// Accounts in the free forms: old numbers without their leading zeros, an
// IBAN by its check digits or the Dutch form, and the statement's own
// account however it is written.
TEST(Mt940Reader, AccountsInFreeText) {
  const std::pair<std::string, std::optional<std::string>> leading[] = {
      {"0123456789 J. Jansen", "123456789"},
      {"12.34.56.789 J. de Vries", "123456789"},
      {"0000000000 KOSTEN", std::nullopt},
      {"GIRO   428428 KPN", "428428"},
      {"P1234567 Belastingdienst", "P1234567"},
      {"NL91ABNA0417164300 ABNANL2A", "NL91ABNA0417164300"},
      {"DE89370400440532013000 X", "DE89370400440532013000"},
      {"EJ46GREENP100610T1456 CLIEOP", std::nullopt},
      {"NONREF TOMTE", std::nullopt},
  };
  for (const auto& [text, account] : leading) {
    const auto found = mt940::leading_account(text);
    EXPECT_EQ(found ? std::optional<std::string>(found->first) : std::nullopt, account) << text;
  }
  // (the line's account, the statement's own, the bank the file names, own)
  const std::tuple<std::string, std::string, std::optional<std::string>, bool> same[] = {
      {"0390123456", "TRIODOSBANK/0390123456", std::nullopt, true},
      {"390123456", "NL43TRIO0390123456", std::nullopt, true},
      {"NL43TRIO0390123456", "NL43TRIO0390123456", std::nullopt, true},
      {"0390123456", "TRIODOSBANK/0390123457", std::nullopt, false},
      {"0000000000", "TRIODOSBANK/0000000000", std::nullopt, false},
      {"NL44RABO0123456789", "TRIODOSBANK/0390123456", std::nullopt, false},
      // Another bank's IBAN with the same number is another account.
      {"NL20INGB0001234567", "NL55RABO0001234567", std::nullopt, false},
      // An IBAN holding the own old number is the own account only at the
      // statement's bank, and only when the file says which that is.
      {"NL43TRIO0390123456", "TRIODOSBANK/0390123456", std::nullopt, true},
      {"NL73ANDL0123456789", "123456789", "ABNA", false},
      {"NL65ABNA0123456789", "123456789", "ABNA", true},
      {"NL65ABNA0123456789", "ABNANL2A/123456789", std::nullopt, true},
      {"NL65INGB0123456789", "123456789", std::nullopt, false},
      {"123456789", "123456789", std::nullopt, true},
  };
  for (const auto& [line, own, bank, named] : same) {
    EXPECT_EQ(OwnAccount(own, bank).names(line), named) << line << " / " << own;
  }
}

// Lines are handed on as they are read and put back into their statements,
// also around a statement without lines.
TEST(StatementReaders, LinesStayWithTheirStatements) {
  const auto camt = parse_camt053_statement(statement_file("camt: statements with and without lines").content,
                                            core::Date::parse("2025-06-30"));
  ASSERT_EQ(camt.statements.size(), 3u);
  EXPECT_EQ(camt.statements[0].entries.size(), 1u);
  EXPECT_EQ(camt.statements[1].entries.size(), 0u);
  EXPECT_EQ(camt.statements[1].to_date->to_string(), "2025-06-30");
  ASSERT_EQ(camt.statements[2].entries.size(), 2u);
  EXPECT_EQ(camt.statements[2].entries[1].amount.to_string(), "2.00");
  EXPECT_EQ(camt.statements[2].from_date->to_string(), "2025-01-01");
  EXPECT_EQ(camt.statements[2].to_date->to_string(), "2025-01-02");

  const auto mt = parse_mt940_statement(statement_file("mt940: statements with and without lines").content);
  ASSERT_EQ(mt.statements.size(), 3u);
  EXPECT_EQ(mt.statements[0].entries.size(), 1u);
  EXPECT_EQ(mt.statements[1].account_iban, "NL02");
  EXPECT_EQ(mt.statements[1].entries.size(), 0u);
  ASSERT_EQ(mt.statements[2].entries.size(), 2u);
  EXPECT_EQ(mt.statements[2].entries[1].amount.to_string(), "3.00");
}

TEST(CsvReader, QuotingIndicatorsAndErrors) {
  CsvProfile p;
  p.delimiter = ',';
  p.has_header = true;
  p.counterparty_name_column = 3;
  p.counterparty_iban_column = std::nullopt;
  const auto file = parse_csv_bank_statement(
      "\xEF\xBB\xBF" "datum,bedrag,omschrijving,naam\r\n2025-03-01,\"-1,5\",\"Huur, maart\",\"Jansen, J.\"\r\n"
      "   \r\n2025-03-02,0,\"zegt \"\"hoi\"\"\",\r\n",
      p, "NL01");
  const auto& s = file.statements.at(0);
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.account_iban, "NL01");
  EXPECT_EQ(s.entries[0].credit_debit, CreditDebit::Debit);
  EXPECT_EQ(s.entries[0].amount.to_string(), "1.5");
  EXPECT_EQ(s.entries[0].description, "Huur, maart");
  EXPECT_EQ(s.entries[0].counterparty_name, "Jansen, J.");
  EXPECT_EQ(s.entries[1].credit_debit, CreditDebit::Credit);
  EXPECT_EQ(s.entries[1].description, "zegt \"hoi\"");
  EXPECT_FALSE(s.entries[1].counterparty_name);

  // A tab file whose first column is empty keeps its columns.
  CsvProfile tab;
  tab.delimiter = '\t';
  tab.has_header = false;
  tab.date_column = 1;
  tab.amount_column = 2;
  tab.description_column = 3;
  tab.counterparty_name_column = std::nullopt;
  tab.counterparty_iban_column = std::nullopt;
  const auto tabbed = parse_csv_bank_statement("\t2025-03-01\t5\tKoffie\n", tab, "");
  EXPECT_EQ(tabbed.statements[0].entries.at(0).description, "Koffie");

  CsvProfile ind = tab;
  ind.amount_is_signed = false;
  ind.credit_debit_column = 0;
  const std::pair<std::string, CreditDebit> sides[] = {
      {"Af", CreditDebit::Debit},     {"DEBET", CreditDebit::Debit}, {"debit", CreditDebit::Debit},
      {"D", CreditDebit::Debit},      {"Bij", CreditDebit::Credit},  {"CREDIT", CreditDebit::Credit},
      {"c", CreditDebit::Credit},
  };
  for (const auto& [indicator, side] : sides) {
    const auto f = parse_csv_bank_statement(indicator + "\t2025-03-01\t12,50\tx\n", ind, "");
    EXPECT_EQ(f.statements[0].entries.at(0).credit_debit, side) << indicator;
    EXPECT_EQ(f.statements[0].entries.at(0).amount.to_string(), "12.50");
  }
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("X\t2025-03-01\t1\tx\n", ind, ""); }),
            "Line 1: invalid credit/debit indicator 'X'");
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("\t2025-03-01\t1.23,4\tx\n", tab, ""); }).rfind(
                "Line 1: invalid amount '1.23.4': ", 0),
            0u);
  CsvProfile headed = tab;
  headed.has_header = true;
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("h\n\t01-03-2025\t1\tx\n", headed, ""); }).rfind(
                "Line 2: invalid date '01-03-2025': ", 0),
            0u);
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("h\n\t2025-03-01\t1\n", headed, ""); }),
            "Line 2: column 3 not found");
}

// Thousands separators read by which separator is the decimal one; a text
// that fits no reading is refused with its commas as points.
TEST(CsvReader, AmountsWithThousandsSeparators) {
  CsvProfile p;
  p.delimiter = ';';
  p.has_header = false;
  p.counterparty_name_column = std::nullopt;
  p.counterparty_iban_column = std::nullopt;
  const std::pair<std::string, std::string> amounts[] = {
      {"1.250,00", "1250.00"},     {"1,250.00", "1250.00"},   {"-1.234.567,89", "1234567.89"},
      {"+1.250,00", "1250.00"},    {"1.250.000", "1250000"},  {"1,250,000", "1250000"},
      {"12,50", "12.50"},          {"-12.50", "12.50"},       {"1,250", "1.250"},
      {"1.25", "1.25"},
  };
  for (const auto& [text, amount] : amounts) {
    const auto f = parse_csv_bank_statement("2025-03-01;" + text + ";x\n", p, "");
    EXPECT_EQ(f.statements[0].entries.at(0).amount.to_string(), amount) << text;
  }
  const std::pair<std::string, std::string> refusals[] = {
      {"1.23,4", "1.23.4"}, {"12.50,00,1", "12.50.00.1"}, {"1..250", "1..250"}, {"1.2345,00", "1.2345.00"}};
  for (const auto& [text, shown] : refusals) {
    EXPECT_EQ(import_error([&] { parse_csv_bank_statement("2025-03-01;" + text + ";x\n", p, ""); })
                  .rfind("Line 1: invalid amount '" + shown + "': ", 0),
              0u)
        << text;
  }
}

// A header line the profile does not expect is passed over when its date
// and amount columns hold names; a first line with figures is read (and
// refused when they do not read).
TEST(CsvReader, UnexpectedHeaderLine) {
  CsvProfile p;
  p.has_header = false;
  p.counterparty_name_column = std::nullopt;
  p.counterparty_iban_column = std::nullopt;
  const auto f = parse_csv_bank_statement("Datum,Bedrag,Omschrijving-1\n2025-03-01,-2.50,Koffie\n", p, "");
  ASSERT_EQ(f.statements[0].entries.size(), 1u);
  EXPECT_EQ(f.statements[0].entries[0].description, "Koffie");
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("2025-02-30,1.00,x\n", p, ""); }).rfind(
                "Line 1: invalid date '2025-02-30': ", 0),
            0u);
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("Datum,12,x\n", p, ""); }).rfind(
                "Line 1: invalid date 'Datum': ", 0),
            0u);
  // A second line of names is no header.
  EXPECT_EQ(import_error([&] { parse_csv_bank_statement("Datum,Bedrag,x\nDatum,Bedrag,x\n", p, ""); }).rfind(
                "Line 2: invalid date 'Datum': ", 0),
            0u);
}

TEST(Matcher, PatternTable) {
  struct Case {
    const char* mode;
    const char* pattern;
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {"like", "NL%RABO%", "nl91rabo0123456789", true},
      {"like", "NL%RABO%", "NL91RABO0123456789", true},
      {"like", "NL%RABO", "NL91RABO01", false},
      {"like", "%a_c%", "xxa_cxx", true},
      {"like", "%a_c%", "xxabcxx", false},
      {"like", "%", "", true},
      {"like", "", "iets", true},
      {"REGEX", "^nl\\d+", "NL123", false},
      {"regex", "^nl\\d+", "NL123", true},
      {"regex", "(abc", "(abc", false},
      {"like", "ÉCOLE%", "école normale", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_matches(c.mode, c.pattern, c.value), c.expected) << c.mode << " " << c.pattern << " " << c.value;
  }
}

BankEntry line(const std::string& amount, CreditDebit side, std::optional<std::string> name = {},
               std::optional<std::string> iban = {}, std::string description = "") {
  BankEntry e;
  e.amount = core::Decimal::parse(amount);
  e.credit_debit = side;
  e.counterparty_name = std::move(name);
  e.counterparty_iban = std::move(iban);
  e.description = std::move(description);
  return e;
}

TEST(Matcher, StepsAndBounds) {
  BankMatchRule bounded;
  bounded.direction = "any";
  bounded.amount_min = core::Decimal::parse("100");
  bounded.amount_max = core::Decimal::parse("100");
  bounded.target_account_id = "4000";
  BankMatchRule broken;
  broken.match_mode = "regex";
  broken.description_pattern = "(abc";
  broken.target_account_id = "4100";
  BankMatchRule capital;
  capital.direction = "Credit";
  capital.target_account_id = "4200";
  const MatchContext m({broken, capital, bounded},
                       {{"R1", "Jansen", {"NL01"}}, {"R2", "Al", {}}, {"R3", "Bakkerij de Bol", {}}},
                       {{"4500", "NL09", std::nullopt, "R3"}},
                       {{"R1", "F1", core::Decimal::parse("60.00"), "1300", true},
                        {"R1", "F12", core::Decimal::parse("75.00"), "1300", true},
                        {"R3", "A", core::Decimal::parse("50.00"), "1600", false},
                        {"R3", "B", core::Decimal::parse("50.005"), "1610", false}},
                       "47990", "80002");
  std::vector<BankEntry> lines = {
      line("100.00", CreditDebit::Credit, "Jansen", "NL99"),       // rule by amount; its account stands
      line("-100", CreditDebit::Debit),                            // absolute amount
      line("100.01", CreditDebit::Credit),                         // past the bound: fallback
      line("5", CreditDebit::Debit, "Al"),                         // too short a name to match
      line("60.00", CreditDebit::Credit, std::nullopt, "NL01", "betaling F12 en meer"),
      line("50.00", CreditDebit::Debit, std::nullopt, "NL09"),
  };
  m.match_statement_entries(lines);
  m.match_open_items(lines);
  EXPECT_EQ(lines[0].matched_account_id, "4000");
  EXPECT_EQ(lines[0].matched_relation_id, "R1");
  EXPECT_FLOAT_EQ(lines[0].match_confidence, 0.95f);
  EXPECT_EQ(lines[1].matched_account_id, "4000");
  EXPECT_EQ(lines[2].matched_account_id, "80002");
  EXPECT_FLOAT_EQ(lines[2].match_confidence, 0.1f);
  EXPECT_FALSE(lines[3].matched_relation_id);
  EXPECT_EQ(lines[3].matched_account_id, "47990");
  // "F1" is not read in "F12": the named invoice is F12.
  EXPECT_EQ(lines[4].matched_relation_id, "R1");
  EXPECT_EQ(lines[4].matched_invoice_ref, "F12");
  EXPECT_EQ(lines[4].matched_account_id, "1300");
  EXPECT_EQ(lines[4].match_open_item_reason, "Factuur F12 in omschrijving");
  // Two invoices on two accounts: the template's account stands.
  EXPECT_EQ(lines[5].matched_account_id, "4500");
  EXPECT_EQ(lines[5].matched_relation_id, "R3");
  EXPECT_FALSE(lines[5].matched_invoice_ref);
  EXPECT_EQ(lines[5].match_open_item_reason, "Meerdere openstaande posten met bedrag 50.00 — handmatig kiezen");
}

// A line is proposed on the account of the invoice it settles, only an
// invoice its money can settle: received for a debit balance, paid for a
// credit balance (a credit note paid back).
TEST(Matcher, OpenItemsThatTheMoneySettles) {
  const MatchContext m({}, {{"R1", "Jansen", {"NL01"}}}, {},
                       {{"R1", "F1", core::Decimal::parse("80.00"), "1300", true},
                        {"R1", "I9", core::Decimal::parse("80.00"), "1600", false},
                        {"R1", "C4", core::Decimal::parse("15.00"), "1300", false}},
                       "47990", "80002");
  std::vector<BankEntry> lines = {
      line("80.00", CreditDebit::Credit, std::nullopt, "NL01", "betaling"),
      line("80.00", CreditDebit::Debit, std::nullopt, "NL01", "betaling"),
      line("80.00", CreditDebit::Credit, std::nullopt, "NL01", "inkoopfactuur I9"),
      line("15.00", CreditDebit::Debit, std::nullopt, "NL01", "creditnota C4"),
  };
  m.match_statement_entries(lines);
  m.match_open_items(lines);
  const std::tuple<const char*, std::optional<std::string>, const char*> expected[] = {
      {"1300", "F1", "Exacte bedrag-match op factuur F1"},
      {"1600", "I9", "Exacte bedrag-match op factuur I9"},
      // Money received does not settle a purchase invoice, whatever the text says.
      {"1300", "F1", "Exacte bedrag-match op factuur F1"},
      {"1300", "C4", "Factuur C4 in omschrijving"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& [account, invoice, reason] = expected[i];
    EXPECT_EQ(lines[i].matched_account_id, account) << i;
    EXPECT_EQ(lines[i].matched_invoice_ref, invoice) << i;
    EXPECT_EQ(lines[i].match_open_item_reason, reason) << i;
  }
}

// The relation found by name is the first, in relation order, whose name
// holds the line's name or is held in it (names of fewer than three
// characters never count): checked against that rule written out plainly.
TEST(Matcher, RelationByNameIsTheFirstThatFits) {
  const std::vector<RelationCandidate> relations = {
      {"R0", "Al", {}},          {"R1", "Bakkerij de Bol", {}}, {"R2", "de Bol", {}},  {"R3", "Jansen", {}},
      {"R4", "Jansen BV", {}},   {"R5", "BOL", {}},             {"R6", "", {}},        {"R7", "Café Zoë", {}},
      {"R8", "Installatie", {}}, {"R9", "jansen", {}}};
  const std::string names[] = {"Jansen",        "jansen bv amsterdam", "bol",      "De Bol Brood", "Bakkerij",
                               "CAFÉ ZOË BV",   "zoë",                 "Al",       "Installatie Jansen BV",
                               "Onbekend BV",   "ol",                  "  jan  ",  "e bo", "KERIJ DE", "sen b"};
  const MatchContext m({}, relations, {}, {}, "47990", "80002");
  for (const auto& name : names) {
    std::vector<BankEntry> lines = {line("1.00", CreditDebit::Credit, name)};
    m.match_statement_entries(lines);
    const std::string lower = core::unicode_lower(name);
    std::optional<std::string> expected;
    if (core::trim_unicode(lower).size() >= 3) {
      for (const auto& r : relations) {
        const std::string rel = core::unicode_lower(r.name);
        if (core::trim_unicode(rel).size() < 3) continue;
        if (rel.find(lower) != std::string::npos || lower.find(rel) != std::string::npos) {
          expected = r.id;
          break;
        }
      }
    }
    EXPECT_EQ(lines[0].matched_relation_id, expected) << name;
  }
}

// An account the statement's own account names finds no relation by that
// account, even one that holds it (the company entered as its own
// relation); another bank's account with the own digits finds its holder.
TEST(Matcher, TheOwnAccountFindsNoRelation) {
  const MatchContext m({}, {{"R1", "Eigen BV", {"NL65ABNA0123456789"}}, {"R2", "Webwinkel", {"NL73ANDL0123456789"}}},
                       {}, {}, "47990", "80002");
  const OwnAccount own("123456789", "ABNA");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"NL65ABNA0123456789", std::nullopt}, {"123456789", std::nullopt}, {"NL73ANDL0123456789", "R2"}};
  for (const auto& [account, relation] : cases) {
    BankEntry e;
    e.amount = core::Decimal::parse("1.00");
    e.counterparty_iban = account;
    m.match_statement_entry(e, own);
    EXPECT_EQ(e.matched_relation_id, relation) << account;
    BankEntry without_own;
    without_own.counterparty_iban = account;
    m.match_statement_entry(without_own);
    EXPECT_TRUE(without_own.matched_relation_id) << account;
  }
}

// One account however it is written; another bank's IBAN holding the same
// old number, or a longer number, is another account.
TEST(AccountNumbers, SameAccountAndTheFormALineGives) {
  const std::tuple<std::string, std::string, bool> same[] = {
      {"0123456789", "123456789", true},
      {"123456789", "NL91ABNA0123456789", true},
      {"nl91 abna 0123 4567 89", "NL91ABNA0123456789", true},
      {"12.34.56.789", "0123456789", true},
      {"P428428", "NL42INGB0000428428", true},
      {"NL91ABNA0123456789", "NL12INGB0123456789", false},
      {"0123456789", "1234567890", false},
      {"", "", false},
      {"0000000000", "NL91ABNA0000000000", false},
      {"DE89 3704 0044 0532 0130 00", "de89370400440532013000", true},
  };
  for (const auto& [a, b, equal] : same) {
    EXPECT_EQ(same_account(a, b), equal) << a << " / " << b;
    EXPECT_EQ(same_account(b, a), equal) << b << " / " << a;
  }
  const std::pair<std::string, std::optional<std::string>> forms[] = {
      {"NL91 ABNA 0417 1643 00", "NL91ABNA0417164300"},
      {"de89370400440532013000", "DE89370400440532013000"},
      {"0123456789", "0123456789"},
      {"12.34.56.789", "123456789"},
      {"NL01", std::nullopt},
      {"NL91ABNA041716430", std::nullopt},
      {"Jansen", std::nullopt},
  };
  for (const auto& [text, form] : forms) EXPECT_EQ(statement_account(text), form) << text;
}

}  // namespace
}  // namespace morvinta::bank
