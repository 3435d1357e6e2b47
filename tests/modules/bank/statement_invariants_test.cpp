// What every statement line the readers give must hold, over every
// statement file of the bank tests: it names its real counterparty.
#include <gtest/gtest.h>

#include <algorithm>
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

// The account a statement names, without a bank's prefix ("TRIODOSBANK/").
std::string own_account(const std::string& text) {
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

const std::regex kRawMarks(R"([>?][0-9]{2}|/(NAME|IBAN|BIC|REMI|EREF|CNTP|ORDP|BENM|TRTP|RTRN|ID|ADDR)/|NAAM:|REK:)");
// An identification or reference: a long word of letters and several
// digits, or a long number.
const std::regex kReferenceWord(
    R"((^|[^A-Za-z0-9])(?=[A-Za-z0-9]*[0-9][A-Za-z0-9]*[0-9][A-Za-z0-9]*[0-9])(?=[A-Za-z0-9]*[A-Za-z])[A-Za-z0-9]{10,}|[0-9]{8,})");

std::vector<std::string> faults_of(const Json& line, const std::string& own) {
  std::vector<std::string> faults;
  const auto text = [&](const char* key) { return line[key].is_string() ? line[key].get<std::string>() : ""; };
  const std::string iban = text("counterparty_iban");
  const std::string bic = text("counterparty_bic");
  const std::string name = text("counterparty_name");
  const std::string description = text("description");
  if (line["counterparty_iban"].is_string()) {
    if (!own.empty() && bank::same_account(iban, own_account(own))) faults.push_back("the own account " + iban);
    if (!is_account(iban)) faults.push_back("no account: " + iban);
  }
  if (line["counterparty_bic"].is_string() && !is_bic(bic)) faults.push_back("no BIC: " + bic);
  for (const auto& [what, value] : {std::pair{"description", description}, std::pair{"name", name}}) {
    if (std::regex_search(value, kRawMarks)) faults.push_back(std::string(what) + " with a raw subfield: " + value);
    if (value.find('\0') != std::string::npos) faults.push_back(std::string(what) + " with a NUL");
  }
  if (std::regex_search(name, kReferenceWord)) faults.push_back("a reference for a name: " + name);
  return faults;
}

TEST(StatementInvariants, EveryLineNamesItsRealCounterparty) {
  BankWorld w;
  std::size_t lines = 0;
  for (const auto& file : statement_files()) {
    const auto r = w.upload(file.query, file.filename, file.content);
    ASSERT_EQ(r.status, 200) << file.name << ": " << r.body.substr(0, 300);
    const auto j = Json::parse(r.body);
    for (const auto& statement : j["statements"]) {
      const std::string own = statement["account_iban"].is_string() ? statement["account_iban"].get<std::string>() : "";
      for (const auto& line : statement["entries"]) {
        ++lines;
        for (const auto& fault : faults_of(line, own)) ADD_FAILURE() << file.name << ": " << fault;
      }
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
  EXPECT_TRUE(faults_of(line("NL91ABNA0417164300", "ABNANL2A", "Jansen BV", "Factuur 12"), "NL02RABO0123456789").empty());
  EXPECT_TRUE(faults_of(line("123456789", nullptr, "J. JANSEN", "HUUR"), "TRIODOSBANK/0390123456").empty());
  const std::pair<Json, std::string> faulty[] = {
      {line("390123456", nullptr, nullptr, ""), "TRIODOSBANK/0390123456"},
      {line("NL43TRIO0390123456", nullptr, nullptr, ""), "0390123456"},
      {line("EJ46GREENP100610T1456", nullptr, nullptr, ""), ""},
      {line("NL01", nullptr, nullptr, ""), ""},
      {line(nullptr, "ID", nullptr, ""), ""},
      {line(nullptr, nullptr, "1234567890AQCDEFGHIJ1234567890KLMNO", ""), ""},
      {line(nullptr, nullptr, "Creditor Name 01 E2ENA01014ULT2410201", ""), ""},
      {line(nullptr, nullptr, "Shop BV/REMI/Invoice 12", ""), ""},
      {line(nullptr, nullptr, "J.Janssen 20120123456789", ""), ""},
      {line(nullptr, nullptr, nullptr, "HUUR >21MAART"), ""},
      {line(nullptr, nullptr, nullptr, "FACTUUR 12 REK: NL46ABNA0499998748"), ""},
      {line(nullptr, nullptr, nullptr, std::string("Bank\0kosten", 11)), ""},
  };
  for (const auto& [l, own] : faulty) EXPECT_FALSE(faults_of(l, own).empty()) << l.dump();
}

}  // namespace
}  // namespace morvinta::bank_test
