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

struct World {
  ApiHarness api;
  std::string admin;
  World() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HttpResult post(const std::string& target, const Json& body) {
    return api.client().request("POST", target, body.dump(), api.session_headers(admin, true));
  }
  std::string rows() {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(),
                        "SELECT (SELECT COUNT(*) FROM relations) || '/' || (SELECT COUNT(*) FROM ledger_accounts) || '/' "
                        "|| (SELECT COUNT(*) FROM journals) || '/' || (SELECT COUNT(*) FROM vat_codes)");
    q.executeStep();
    return q.getColumn(0).getString();
  }
};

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

std::string error_of(const HttpResult& r) {
  const auto j = Json::parse(r.body, nullptr, false);
  return j.is_object() ? j.value("error", r.body) : r.body;
}

TEST(RelationCodes, CountriesAreCodesAndBlankTextsAreAbsent) {
  World w;
  const auto r = w.post("/api/v1/relations?company_id=acme", relation("K1"));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto stored = storage::get_relation(w.api.pool(), "acme", "K1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->tax_registration_country, "NL");
  EXPECT_EQ(stored->street_address.country, "NL");
  EXPECT_EQ(stored->contact, std::nullopt);
  EXPECT_EQ(stored->email, std::nullopt);
  EXPECT_EQ(stored->commerce_nr, std::nullopt);
  EXPECT_EQ(stored->tax_ident, std::nullopt);
}

TEST(RelationCodes, WhatNoFileCanCarryIsRefusedAndChangesNothing) {
  const std::string id36(36, 'R');
  struct Case {
    std::string name, target;
    Json body;
    std::string reason;
  };
  auto country = relation("K2");
  country["street_address"]["country"] = "Nederland";
  auto empty_country = relation("K3");
  empty_country["tax_registration_country"] = "";
  auto postal = relation("K4");
  postal["postal_address"] = {{"street", "Postbus 1"}, {"city", "Enschede"}, {"postal_code", "7500AA"}, {"country", "XX"}};
  auto long_bank = relation("K5");
  long_bank["bank_accounts"][0]["account_nr"] = std::string(36, '1');
  const std::vector<Case> cases = {
      {"a country name", "/api/v1/relations?company_id=acme", country,
       "street_address.country 'Nederland' is not an ISO 3166-1 alpha-2 country code"},
      {"an empty country", "/api/v1/relations?company_id=acme", empty_country,
       "tax_registration_country '' is not an ISO 3166-1 alpha-2 country code"},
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
  World w;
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
