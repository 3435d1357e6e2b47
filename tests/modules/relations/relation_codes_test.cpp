// What is stored of a relation is what invoices and audit files can carry:
// countries as ISO codes, blank optional texts as absent, and identifiers
// (of relations, accounts, journals, VAT codes, bank accounts) of at most
// 35 characters, refused where they are made.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "storage-sqlite/relation_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Each test builds a world of its own. The admin's group sits in company default, yet the admin
// may post to acme, so a refusal seen in these tests comes from the body and not from missing
// rights.
struct RelationCodesWorld {
  ApiHarness api;
  std::string admin;
  RelationCodesWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HttpResult post(const std::string& target, const Json& body) {
    return api.client().request("POST", target, body.dump(), api.session_headers(admin, true));
  }
  // Joins four row counts into one string, such as 2/0/3/0, so a single comparison shows whether
  // one of the tables gained or lost a row. A row changed in place does not show. The statement is
  // declared after the lease and so is destroyed first, while its connection is still held.
  std::string rows() {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT (SELECT COUNT(*) FROM relations) || '/' || (SELECT COUNT(*) FROM ledger_accounts) || '/' "
                        "|| (SELECT COUNT(*) FROM journals) || '/' || (SELECT COUNT(*) FROM vat_codes)");
    // The step's result needs no test: a SELECT of scalar subqueries without a FROM of its own
    // yields exactly one row.
    q.executeStep();
    return q.getColumn(0).getString();
  }
};

// A body that is accepted as it stands, with blanks of two kinds and countries in lower case, one
// of them with a space in front. The tests vary it in one place, so a refusal points at that
// place. The name has 59 characters and is taken, which shows that the limit of 35 is for
// identifiers and not for names.
Json relation(const std::string& id) {
  return {{"company_id", "acme"},
          {"id", id},
          {"name", "Stichting Vrienden van het Rijksmuseum Twenthe en Omstreken"},
          {"contact", ""},
          {"email", " "},
          {"commerce_nr", ""},
          {"tax_ident", ""},
          {"tax_registration_country", " nl"},
          {"street_address", {{"street", "Lasondersingel 129"}, {"city", "Enschede"}, {"postal_code", "7514BP"}, {"country", "nl"}}},
          {"postal_address", nullptr},
          {"bank_accounts", Json::array({{{"account_nr", "NL91ABNA0417164300"}, {"bank_id", nullptr}}})}};
}

// Parsing with false as the last argument gives a discarded value instead of an exception on bad
// JSON. That is no object, so the raw body comes back, as it does when the key is missing, and a
// failed comparison prints what the server really sent.
std::string error_of(const HttpResult& r) {
  const auto j = Json::parse(r.body, nullptr, false);
  return j.is_object() ? j.value("error", r.body) : r.body;
}

TEST(RelationCodes, CountriesAreCodesAndBlankTextsAreAbsent) {
  RelationCodesWorld w;
  const auto r = w.post("/api/v1/relations?company_id=acme", relation("K1"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Read through storage and not through the API, so the checks see the stored values and not the
  // way a response writes them.
  const auto stored = storage::get_relation(w.api.pool(), "acme", "K1");
  ASSERT_TRUE(stored);
  // Both steps are needed here: " nl" loses its space and is then put in capitals.
  EXPECT_EQ(stored->tax_registration_country, "NL");
  EXPECT_EQ(stored->street_address.country, "NL");
  EXPECT_EQ(stored->contact, std::nullopt);
  EXPECT_EQ(stored->email, std::nullopt);
  EXPECT_EQ(stored->commerce_nr, std::nullopt);
  EXPECT_EQ(stored->tax_ident, std::nullopt);
}

TEST(RelationCodes, WhatNoFileCanCarryIsRefusedAndChangesNothing) {
  // One character above the limit. The parentheses matter: with braces the string would be built
  // from a list of two characters instead of 36 times the letter.
  const std::string id36(36, 'R');
  // The same identifier rules are checked on four routes, so each case brings its own target. The
  // reason is compared as a whole, which ties the wording of the messages to this table; name
  // serves only to tell the cases apart in the output.
  struct Case {
    std::string name, target;
    Json body;
    std::string reason;
  };
  auto country = relation("K2");
  country["street_address"]["country"] = "Nederland";
  auto control_name = relation("K3");
  control_name["name"] = "Bakker\u0001";
  auto postal = relation("K4");
  // The shared body has null here, so the whole address is put in. XX has the form of a code but
  // belongs to no country: two letters are not enough.
  postal["postal_address"] = {{"street", "Postbus 1"}, {"city", "Enschede"}, {"postal_code", "7500AA"}, {"country", "XX"}};
  auto long_bank = relation("K5");
  long_bank["bank_accounts"][0]["account_nr"] = std::string(36, '1');
  const std::vector<Case> cases = {
      {"a country name", "/api/v1/relations?company_id=acme", country,
       "street_address.country 'Nederland' is not an ISO 3166-1 alpha-2 country code"},
      {"a name no file can carry", "/api/v1/relations?company_id=acme", control_name,
       "Relation name 'Bakker\\u{1}' holds a control character"},
      {"a relation id with a control character", "/api/v1/relations?company_id=acme", relation("R\u0001"),
       "Relation ID 'R\\u{1}' holds a control character"},
      {"another control character", "/api/v1/relations?company_id=acme", relation("R\u0002"),
       "Relation ID 'R\\u{2}' holds a control character"},
      {"a tab", "/api/v1/relations?company_id=acme", relation("R\t1"), "Relation ID 'R\\t1' holds a control character"},
      {"a C1 control", "/api/v1/relations?company_id=acme", relation("R\u0085"),
       "Relation ID 'R\u0085' holds a control character"},
      {"a leading space", "/api/v1/relations?company_id=acme", relation(" R1"),
       "Relation ID ' R1' begins or ends with a space"},
      {"a trailing space", "/api/v1/relations?company_id=acme", relation("R1 "),
       "Relation ID 'R1 ' begins or ends with a space"},
      {"an account id with a control character", "/api/v1/ledger?company_id=acme",
       {{"company_id", "acme"}, {"id", "1000\u001f"}, {"description", "Kas"}, {"account_type", "Balance"}},
       "Account ID '1000\\u{1f}' holds a control character"},
      {"a journal id ending in a space", "/api/v1/journals?company_id=acme",
       {{"company_id", "acme"}, {"id", "KAS "}, {"description", "Kas"}, {"journal_type", "Cash"}},
       "Journal ID 'KAS ' begins or ends with a space"},
      {"a VAT code with a line feed", "/api/v1/vat/codes?company_id=acme",
       {{"company_id", "acme"}, {"id", "H\n"}, {"description", "Hoog"}, {"rate", "21"}, {"to_pay_account_id", nullptr},
        {"to_claim_account_id", nullptr}},
       "VAT code 'H\\n' holds a control character"},
      {"no country at all", "/api/v1/relations?company_id=acme", postal,
       "postal_address.country 'XX' is not an ISO 3166-1 alpha-2 country code"},
      {"a relation id of 36", "/api/v1/relations?company_id=acme", relation(id36),
       "Relation ID '" + id36 + "' is longer than 35 characters"},
      {"a bank account of 36", "/api/v1/relations?company_id=acme", long_bank,
       "Bank account '" + std::string(36, '1') + "' is longer than 35 characters"},
      {"an account id of 36", "/api/v1/ledger?company_id=acme",
       {{"company_id", "acme"}, {"id", id36}, {"description", "Kas"}, {"account_type", "Balance"}},
       "Account ID '" + id36 + "' is longer than 35 characters"},
      {"a journal id of 36", "/api/v1/journals?company_id=acme",
       {{"company_id", "acme"}, {"id", id36}, {"description", "Kas"}, {"journal_type", "Cash"}},
       "Journal ID '" + id36 + "' is longer than 35 characters"},
      {"a VAT code of 36", "/api/v1/vat/codes?company_id=acme",
       {{"company_id", "acme"}, {"id", id36}, {"description", "Hoog"}, {"rate", "21"}, {"to_pay_account_id", nullptr},
        {"to_claim_account_id", nullptr}},
       "VAT code '" + id36 + "' is longer than 35 characters"},
  };
  RelationCodesWorld w;
  // Taken once, after the world is set up, and compared after each case, so rows left by one
  // refused request also fail the cases that follow.
  const std::string before = w.rows();
  for (const auto& c : cases) {
    const auto r = w.post(c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    // Quoted values are cut at 40 characters: the 36 fit whole.
    EXPECT_EQ(error_of(r), c.reason) << c.name;
    EXPECT_EQ(w.rows(), before) << c.name;
  }
  // Thirty-five characters are an identifier still.
  EXPECT_EQ(w.post("/api/v1/relations?company_id=acme", relation(std::string(35, 'R'))).status, 200);
}

}  // namespace

namespace {

// Real data that was refused: an IBAN written in its groups of four, the
// VAT prefixes that are no ISO country, and a country left blank, which is
// stored as absent like the other blank texts (and so is changed later
// without a refusal).
TEST(RelationCodes, RealDataIsTakenAsItsFilesWriteIt) {
  RelationCodesWorld w;
  struct Case {
    std::string name;
    Json change;  // merged into the relation's body
    std::string tax_country, street_country, bank_account;
  };
  // The Maltese account has 38 characters as written and 31 without its seven spaces. It is
  // accepted, so the limit counts without the spaces, while the stored value keeps them. EL is
  // stored as EL and not turned into Greece's ISO code.
  const std::vector<Case> cases{
      {"a Maltese IBAN with its spaces",
       {{"bank_accounts", Json::array({{{"account_nr", "MT84 MALT 0110 0001 2345 MTLC AST0 01S"}, {"bank_id", nullptr}}})}},
       "NL", "NL", "MT84 MALT 0110 0001 2345 MTLC AST0 01S"},
      {"Greece's VAT prefix", {{"tax_registration_country", "EL"}}, "EL", "NL", "NL91ABNA0417164300"},
      {"Northern Ireland's, in lower case", {{"tax_registration_country", "xi"}}, "XI", "NL", "NL91ABNA0417164300"},
      {"a blank tax country", {{"tax_registration_country", " "}}, "", "NL", "NL91ABNA0417164300"},
      {"a blank street country", {{"street_address", {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611GS"},
                                                      {"country", ""}}}},
       "NL", "", "NL91ABNA0417164300"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id for each case, K1 to K5, because the cases share one world and a repeated id would
    // be refused as already existing.
    const std::string id = "K" + std::to_string(++n);
    auto body = relation(id);
    // update replaces whole top-level keys and does not merge into nested objects. That is why the
    // case with a blank street country has to give street, city and postal code as well.
    body.update(c.change);
    const auto r = w.post("/api/v1/relations?company_id=acme", body);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto stored = storage::get_relation(w.api.pool(), "acme", id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tax_registration_country, c.tax_country);
    EXPECT_EQ(stored->street_address.country, c.street_country);
    ASSERT_EQ(stored->bank_accounts.size(), 1u);
    EXPECT_EQ(stored->bank_accounts[0].account_nr, c.bank_account);
    // A change of the name alone is taken as well.
    body["name"] = "Nieuwe naam";
    // The body goes out again with its spaces, lower case and blanks untouched: what a create
    // accepts, an update has to accept too.
    const auto changed = w.api.client().request("PUT", "/api/v1/relations/update?company_id=acme", body.dump(),
                                                w.api.session_headers(w.admin, true));
    EXPECT_EQ(changed.status, 200) << changed.body;
  }
  // Thirty-six characters without the spaces are still too many.
  auto long_iban = relation("K9");
  long_iban["bank_accounts"][0]["account_nr"] = "MT84 MALT 0110 0001 2345 MTLC AST0 01S1 2345";
  const auto refused = w.post("/api/v1/relations?company_id=acme", long_iban);
  EXPECT_EQ(refused.status, 400) << refused.body;
  // Nine groups of four make 36 characters, one too many. The refusal quotes the account without
  // its spaces, so the text shown is the text that was counted.
  EXPECT_EQ(error_of(refused), "Bank account 'MT84MALT011000012345MTLCAST001S12345' is longer than 35 characters");
}

}  // namespace
