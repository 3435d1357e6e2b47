// What every statement line the readers give must hold, over every
// statement file of the bank tests: it names its real counterparty.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "bank_world_test.hpp"
#include "modules/bank/account_numbers.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_upper_or_digit(char c) { return is_digit(c) || is_upper(c); }

bool iban_check_holds(const std::string& iban) {
  unsigned remainder = 0;
  const std::string moved = iban.substr(4) + iban.substr(0, 4);
  for (const char c : moved) {
    remainder = is_digit(c) ? (remainder * 10 + static_cast<unsigned>(c - '0')) % 97
                            : (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
  }
  return remainder == 1;
}

// An IBAN whose check holds, or one in the Dutch form that the banks'
// anonymised examples write without a valid check (two letters, two
// digits, four letters, ten digits); or an old account number.
bool is_account(const std::string& text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), is_digit)) return true;
  if (text.size() < 15 || text.size() > 34 || !std::all_of(text.begin(), text.end(), is_upper_or_digit) ||
      !is_upper(text[0]) || !is_upper(text[1]) || !is_digit(text[2]) || !is_digit(text[3])) {
    return false;
  }
  const bool dutch_form = text.size() == 18 && std::all_of(text.begin() + 4, text.begin() + 8, is_upper) &&
                          std::all_of(text.begin() + 8, text.end(), is_digit);
  return dutch_form || iban_check_holds(text);
}

bool is_bic(const std::string& text) {
  return (text.size() == 8 || text.size() == 11) && std::all_of(text.begin(), text.begin() + 6, is_upper) &&
         std::all_of(text.begin() + 6, text.end(), is_upper_or_digit);
}

// A statement's own account as the test knows it: the account without a
// bank's prefix, and the bank, where the file says which it is.
struct Own {
  std::string account;
  std::optional<std::string> bank;
};

bool is_dutch_iban(const std::string& text) {
  return text.size() == 18 && is_upper(text[0]) && is_upper(text[1]) &&
         std::all_of(text.begin() + 4, text.begin() + 8, is_upper) &&
         std::all_of(text.begin() + 8, text.end(), is_digit);
}

std::string digits_without_zeros(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (is_digit(c)) digits.push_back(c);
  }
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

// The bank whose statement it is: an IBAN's own, a BIC or bank name before
// the account, else the BIC a header names (an envelope's sender, ING's
// "0000 01" line, a line holding only the BIC before "940" or ":20:").
Own own_of(const std::string& account_text, const std::string& content) {
  Own own;
  const auto slash = account_text.rfind('/');
  own.account = slash == std::string::npos ? account_text : account_text.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : account_text.substr(0, slash);
  std::smatch m;
  static const std::regex header(R"((?:\{1:F01|0000 01|(?:^|\n))([A-Z]{4})[A-Z]{2}[A-Z0-9]{2}(?:[A-Z0-9]{3})?(?:XXXX)?\r?\n?(?:940|:20:|\d))");
  if (is_dutch_iban(own.account)) {
    own.bank = own.account.substr(4, 4);
  } else if (prefix == "TRIODOSBANK") {
    own.bank = "TRIO";
  } else if (!prefix.empty()) {
    own.bank = prefix.substr(0, 4);
  } else if (std::regex_search(content, m, header)) {
    own.bank = m[1];
  }
  return own;
}

enum class Naming { Other, Own, Unknown };

// Whether an account a line names is the statement's own: the same IBAN or
// number, the number an own IBAN holds; another bank's IBAN holding the own
// number is another account, and without the own bank one cannot tell.
Naming naming(const std::string& account, const Own& own) {
  if (own.account.empty() || account.empty()) return Naming::Other;
  const bool own_iban = own.account.size() >= 15 && is_upper(own.account[0]);
  const bool line_iban = account.size() >= 15 && is_upper(account[0]);
  if (own_iban && line_iban) return bank::same_account(account, own.account) ? Naming::Own : Naming::Other;
  if (!own_iban && line_iban) {
    if (!is_dutch_iban(account) || digits_without_zeros(account.substr(8)) != digits_without_zeros(own.account)) {
      return Naming::Other;
    }
    if (!own.bank) return Naming::Unknown;
    return account.substr(4, 4) == *own.bank ? Naming::Own : Naming::Other;
  }
  return bank::same_account(account, own.account) ? Naming::Own : Naming::Other;
}

const std::regex kRawMarks(
    R"([>?][0-9]{2}|/(NAME|IBAN|BIC|REMI|EREF|CNTP|ORDP|BENM|TRTP|RTRN|ID|ADDR|ACCW|PREF|NRTX|MARF|CSID)/|NAAM:|REK:)");
// An identification or reference: a long word of letters and several
// digits, or a long number.
const std::regex kReferenceWord(
    R"((^|[^A-Za-z0-9])(?=[A-Za-z0-9]*[0-9][A-Za-z0-9]*[0-9][A-Za-z0-9]*[0-9])(?=[A-Za-z0-9]*[A-Za-z])[A-Za-z0-9]{10,}|[0-9]{8,})");
// A label ("KN:") or the kind of payment where ING's layout puts a name
// (at other banks the same text there is the name).
const std::regex kLabel(R"(^(\S+:(\s|$)|europese (incasso|overboeking)|sepa |ing ideal|acceptgiro|betaalautomaat|geldautomaat))",
                        std::regex::icase);

std::vector<std::string> faults_of(const Json& line, const Own& own) {
  std::vector<std::string> faults;
  const auto text = [&](const char* key) { return line[key].is_string() ? line[key].get<std::string>() : ""; };
  const std::string iban = text("counterparty_iban");
  const std::string bic = text("counterparty_bic");
  const std::string name = text("counterparty_name");
  const std::string description = text("description");
  if (line["counterparty_iban"].is_string()) {
    if (naming(iban, own) == Naming::Own) faults.push_back("the own account " + iban);
    if (!is_account(iban)) faults.push_back("no account: " + iban);
  }
  if (line["counterparty_bic"].is_string() && !is_bic(bic)) faults.push_back("no BIC: " + bic);
  for (const auto& [what, value] : {std::pair{"description", description}, std::pair{"name", name}}) {
    if (std::regex_search(value, kRawMarks)) faults.push_back(std::string(what) + " with a raw subfield: " + value);
    if (value.find('\0') != std::string::npos) faults.push_back(std::string(what) + " with a NUL");
  }
  if (std::regex_search(name, kReferenceWord)) faults.push_back("a reference for a name: " + name);
  if ((!own.bank || *own.bank == "INGB") && std::regex_search(name, kLabel)) {
    faults.push_back("a label for a name: " + name);
  }
  return faults;
}

// Every account at another bank that a file names in the IBAN form is the
// counterparty of one of its lines: none is dropped for holding the digits
// of the company's own number.
std::vector<std::string> dropped_accounts(const std::string& content, const Json& statements) {
  std::vector<Own> owns;
  std::vector<std::string> counterparties;
  for (const auto& statement : statements) {
    owns.push_back(own_of(statement["account_iban"].is_string() ? statement["account_iban"].get<std::string>() : "",
                          content));
    for (const auto& line : statement["entries"]) {
      if (line["counterparty_iban"].is_string()) counterparties.push_back(line["counterparty_iban"]);
    }
  }
  std::vector<std::string> dropped;
  static const std::regex iban(R"((^|[^A-Z0-9])([A-Z]{2}[0-9]{2}[A-Z]{4}[0-9]{10}))");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), iban); it != std::sregex_iterator(); ++it) {
    const std::string account = (*it)[2];
    const bool named_by_a_statement = std::any_of(owns.begin(), owns.end(), [&](const Own& own) {
      return naming(account, own) != Naming::Other;
    });
    if (named_by_a_statement) continue;
    if (std::find(counterparties.begin(), counterparties.end(), account) == counterparties.end() &&
        std::find(dropped.begin(), dropped.end(), account) == dropped.end()) {
      dropped.push_back(account);
    }
  }
  return dropped;
}

TEST(StatementInvariants, EveryLineNamesItsRealCounterparty) {
  BankWorld w;
  std::size_t lines = 0;
  for (const auto& file : statement_files()) {
    const auto staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
    const auto r = w.upload(file.query, file.filename, file.content);
    if (file.name.starts_with("refused: ")) {
      // Refused whole, in a short reply: nothing of it is staged.
      EXPECT_EQ(r.status, 400) << file.name << ": " << r.body.substr(0, 300);
      EXPECT_LT(r.body.size(), 600u) << file.name;
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << file.name;
      continue;
    }
    ASSERT_EQ(r.status, 200) << file.name << ": " << r.body.substr(0, 300);
    const auto j = Json::parse(r.body);
    for (const auto& statement : j["statements"]) {
      const std::string account =
          statement["account_iban"].is_string() ? statement["account_iban"].get<std::string>() : "";
      const Own own = own_of(account, file.content);
      for (const auto& line : statement["entries"]) {
        ++lines;
        for (const auto& fault : faults_of(line, own)) ADD_FAILURE() << file.name << ": " << fault;
      }
    }
    for (const auto& account : dropped_accounts(file.content, j["statements"])) {
      ADD_FAILURE() << file.name << ": the counterparty " << account << " is dropped";
    }
  }
  EXPECT_GT(lines, statement_files().size());
}

// The checks themselves: each finds what it is for.
TEST(StatementInvariants, TheChecksFindEachFault) {
  const auto line = [](Json iban, Json bic, Json name, std::string description) {
    return Json{{"counterparty_iban", iban}, {"counterparty_bic", bic}, {"counterparty_name", name},
                {"description", description}};
  };
  const auto own = [](const std::string& account, const std::string& content = "") { return own_of(account, content); };
  EXPECT_TRUE(faults_of(line("NL91ABNA0417164300", "ABNANL2A", "Jansen BV", "Factuur 12"), own("NL02RABO0123456789")).empty());
  EXPECT_TRUE(faults_of(line("123456789", nullptr, "J. JANSEN", "HUUR"), own("TRIODOSBANK/0390123456")).empty());
  // Another bank's IBAN holding the own number is another account.
  EXPECT_TRUE(faults_of(line("NL73ANDL0123456789", "ANDLNL20", "Webwinkel", ""), own("123456789", "ABNANL2A\r\n940\r\n"))
                  .empty());
  // What stands where another bank's layout puts the name is the name.
  EXPECT_TRUE(faults_of(line("NL91ABNA0417164300", nullptr, "SEPA Solutions BV", ""), own("NL12ASNB0123456789")).empty());
  EXPECT_TRUE(faults_of(line(nullptr, nullptr, "KAPPER: DE SCHAAR", ""), own("NL30KNAB0555123456")).empty());
  const std::pair<Json, Own> faulty[] = {
      {line("390123456", nullptr, nullptr, ""), own("TRIODOSBANK/0390123456")},
      {line("NL43TRIO0390123456", nullptr, nullptr, ""), own("TRIODOSBANK/0390123456")},
      {line("NL65ABNA0123456789", nullptr, nullptr, ""), own("123456789", "ABNANL2A\r\n940\r\nABNANL2A\r\n:20:X\r\n")},
      {line("EJ46GREENP100610T1456", nullptr, nullptr, ""), own("")},
      {line("NL01", nullptr, nullptr, ""), own("")},
      {line(nullptr, "ID", nullptr, ""), own("")},
      {line(nullptr, nullptr, "1234567890AQCDEFGHIJ1234567890KLMNO", ""), own("")},
      {line(nullptr, nullptr, "Creditor Name 01 E2ENA01014ULT2410201", ""), own("")},
      {line(nullptr, nullptr, "Shop BV/REMI/Invoice 12", ""), own("")},
      {line(nullptr, nullptr, "J.Janssen 20120123456789", ""), own("")},
      {line(nullptr, nullptr, "KN:", ""), own("")},
      {line(nullptr, nullptr, "Europese Incasso doorlopend", ""), own("")},
      {line(nullptr, nullptr, "ING iDEAL KN: TMG TANGO TRANSACTIENR", ""), own("")},
      {line(nullptr, nullptr, "SEPA Solutions BV", ""), own("NL20INGB0001234567")},
      {line(nullptr, nullptr, nullptr, "HUUR >21MAART"), own("")},
      {line(nullptr, nullptr, nullptr, "FACTUUR 12 REK: NL46ABNA0499998748"), own("")},
      {line(nullptr, nullptr, nullptr, "/EREF/123//BENM//NAME/Wehkamp BV"), own("")},
      {line(nullptr, nullptr, nullptr, "/TRTP/SEPA BATCH/PREF/B123"), own("")},
      {line(nullptr, nullptr, nullptr, std::string("Bank\0kosten", 11)), own("")},
  };
  for (const auto& [l, o] : faulty) EXPECT_FALSE(faults_of(l, o).empty()) << l.dump() << " " << o.account;

  // A counterparty at another bank the reader dropped is missed; the own
  // account, and a line that names it, are not.
  const std::string content = "ABNANL2A\r\n940\r\n:20:X\r\n:25:123456789\r\n/IBAN/NL73ANDL0123456789/ /IBAN/NL65ABNA0123456789/";
  const auto statement = [](Json counterparty) {
    return Json::array({Json{{"account_iban", "123456789"},
                             {"entries", Json::array({Json{{"counterparty_iban", counterparty}}})}}});
  };
  EXPECT_EQ(dropped_accounts(content, statement(nullptr)), std::vector<std::string>{"NL73ANDL0123456789"});
  EXPECT_TRUE(dropped_accounts(content, statement("NL73ANDL0123456789")).empty());
}

}  // namespace
}  // namespace morvinta::bank_test
