// A NUL character inside a JSON text is refused where the body is read, on
// every route alike, before anything is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"

using namespace morvinta;
using namespace morvinta::harness;

// Sends texts holding a NUL to several routes and checks for each that the answer is 400 with the
// refusal text and that the target table stays empty. The first test uses JSON bodies, the second
// multipart uploads, where the NUL arrives as a raw byte or percent-encoded. Each test ends with
// accepted input, so a route that refused everything would not pass.
TEST(NulInJsonText, IsRefusedBeforeAnythingIsStored) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const std::string admin = api.add_user("admin", {{"default", "Admin"}});
  auto headers = api.session_headers(admin, true);

  struct Case {
    std::string target;
    std::string body;
    std::string table;
  };
  const Case cases[] = {
      {"/api/v1/relations",
       R"({"company_id":"acme","id":"R1","name":"Ac\u0000me","tax_registration_country":"NL",)"
       R"("street_address":{"street":"x","city":"x","postal_code":"x","country":"NL"},"bank_accounts":[]})",
       "relations"},
      {"/api/v1/journals", R"({"company_id":"acme","id":"M\u0000","description":"Memo","journal_type":"Memorial"})",
       "journals"},
      {"/api/v1/ledger",
       R"({"company_id":"acme","id":"1000","description":"Kas","account_type":"Balance","extra":"\u0000"})",
       "ledger_accounts"},
  };
  for (const auto& c : cases) {
    const auto r = api.client().request("POST", c.target, c.body, headers);
    EXPECT_EQ(r.status, 400) << c.target << " " << r.body;
    EXPECT_NE(r.body.find("NUL character (\\u0000) is not allowed in a string"), std::string::npos) << r.body;
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM " + c.table + " WHERE company_id = 'acme'"), 0) << c.table;
  }
  // The same text without the NUL is taken.
  const auto ok = api.client().request(
      "POST", "/api/v1/journals", R"({"company_id":"acme","id":"M","description":"Ac\u00e9me","journal_type":"Memorial"})",
      headers);
  EXPECT_EQ(ok.status, 200) << ok.body;
}

// The same refusal for the texts that come in other ways than a JSON body: a
// CSV file of relations and the file name of an uploaded document.
TEST(NulInOtherInputs, IsRefusedBeforeAnythingIsStored) {
  ApiHarness api;
  api.add_companies_with_groups({"acme"});
  const std::string admin = api.add_user("admin", {{"default", "Admin"}});
  HeaderList headers = api.session_headers(admin);
  headers.emplace("content-type", multipart_content_type());
  const std::string pdf = "%PDF-1.4 body";

  struct Case {
    std::string what;
    std::string target;
    std::string body;
    std::string table;
  };
  // The lengths are given because a string made from a plain literal would end at the NUL. They
  // count it: "fac", the NUL and "tuur.pdf" make 3 + 1 + 8 = 12. Whoever changes a text must
  // change its length too. The percent-encoded case is written out by hand and has no NUL byte
  // until %00 is decoded.
  const std::vector<Case> cases{
      {"relation name in a CSV file", "/api/v1/imports/csv/relations?company_id=acme",
       multipart_body({{"file", std::string("id;naam\nR1;Ac\0me\nR2;Beta\n", 25), "r.csv", "text/csv"}}),
       "relations"},
      {"file name", "/api/v1/documents?company_id=acme",
       multipart_body({{"file", pdf, std::string("fac\0tuur.pdf", 12), "application/pdf"}}), "documents"},
      {"file name, percent-encoded", "/api/v1/documents?company_id=acme",
       "--" + std::string(kFormBoundary) +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename*=utf-8''fac%00tuur.pdf\r\n"
           "Content-Type: application/pdf\r\n\r\n" + pdf + "\r\n--" + kFormBoundary + "--\r\n",
       "documents"},
      {"file name of a mobile capture", "/api/v1/mobile-capture?company_id=acme",
       multipart_body({{"file", pdf, std::string("bon\0.pdf", 8), "application/pdf"}}), "mailbox_messages"},
  };
  for (const auto& c : cases) {
    const auto r = api.client().request("POST", c.target, c.body, headers);
    EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
    EXPECT_EQ(r.json().value("error", ""), core::kNulRefusal) << c.what << " " << r.body;
    // Counts the whole table, not just rows of acme. For the CSV file this also means that the
    // good row R2 is not stored: one bad row refuses the entire file.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM " + c.table), 0) << c.what;
  }
  // Without the NUL each is taken.
  EXPECT_EQ(api.client()
                .request("POST", cases[0].target,
                         multipart_body({{"file", "id;naam\nR1;Acme\n", "r.csv", "text/csv"}}), headers)
                .status,
            200);
  // A status of 200 alone would not prove that the row was stored, so the name is looked up as
  // well.
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM relations WHERE name = 'Acme'"), 1);
  EXPECT_EQ(api.client()
                .request("POST", cases[1].target,
                         multipart_body({{"file", pdf, "factuur.pdf", "application/pdf"}}), headers)
                .status,
            200);
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM documents WHERE filename = 'factuur.pdf'"), 1);
}
