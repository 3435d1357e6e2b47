// The search texts of the account, relation and booking lists are taken
// literally: "%", "_" and "\" find themselves, not every row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/totp.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;

// Fills three lists with rows that a wildcard search would confuse, then asks each list for its
// total and compares it with the expected number. The rows go straight into the database, while
// the searches go over HTTP with the session of a signed-in admin. A search that read its text as
// a pattern would count the look-alike row as well, so a total of 1 shows the literal match.
TEST(ListSearch, WildcardCharactersAreTakenLiterally) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const auto admin = api.add_user("admin", {{"default", "Admin"}});
  api.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Korting 50%', 'Balance'), ('acme', '1001', 'Kas 500', 'Balance'), "
      "('acme', '1002', 'Bank_A', 'Balance'), ('acme', '1003', 'BankXA', 'Balance'), "
      "('acme', '1004', 'Pad a\\b', 'Balance'), ('acme', '1005', 'Pad ab', 'Balance')");
  api.exec(
      "INSERT INTO relations (company_id, id, name, tax_registration_country, street_address_country) VALUES "
      "('acme', 'R1', 'Korting 50%', 'NL', 'NL'), ('acme', 'R2', 'Jansen 500', 'NL', 'NL'), "
      "('acme', 'R3', 'Bank_A', 'NL', 'NL'), ('acme', 'R4', 'BankXA', 'NL', 'NL')");
  api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memo', "
           "'Memorial')");
  api.exec(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) VALUES "
      "('acme', 1, 'MEMO', 'Korting 50%', 3, 2025, '2025-03-01'), ('acme', 2, 'MEMO', 'Betaling 500', 3, 2025, "
      "'2025-03-02'), ('acme', 3, 'MEMO', 'Bank_A', 3, 2025, '2025-03-03'), ('acme', 4, 'MEMO', 'BankXA', 3, "
      "2025, '2025-03-04')");

  struct Case {
    std::string list;
    std::string search;
    long total;
  };
  // Read as a LIKE pattern, "50%" would also find "Kas 500", and "k_A" would also find "BankXA",
  // giving 2 instead of 1. "Kas 50" and "Bank" hold no special character and show that an ordinary
  // part of a text is still found.
  const std::vector<Case> cases{
      {"/api/v1/ledger", "50%", 1},        {"/api/v1/ledger", "k_A", 1},      {"/api/v1/ledger", "a\\b", 1},
      {"/api/v1/ledger", "Kas 50", 1},     {"/api/v1/relations", "50%", 1},   {"/api/v1/relations", "k_A", 1},
      {"/api/v1/relations", "500", 1},     {"/api/v1/transactions", "50%", 1}, {"/api/v1/transactions", "k_A", 1},
      {"/api/v1/transactions", "Bank", 2},
  };
  const auto session = api.session_headers(admin);
  for (const auto& c : cases) {
    // A bare "%" would start an escape in the query string, so the text is encoded first.
    const auto r = api.client().get(c.list + "?company_id=acme&search=" + core::percent_encode(c.search), session);
    ASSERT_EQ(r.status, 200) << c.list << " " << r.body;
    EXPECT_EQ(r.json()["total"], c.total) << c.list << " search " << c.search << ": " << r.body;
  }
}
