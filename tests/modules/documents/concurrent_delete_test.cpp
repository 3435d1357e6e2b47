// Deleting documents while other requests write: each delete reads the row
// and removes it in one write transaction taken at its start, so a writer
// that commits in between never makes it fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents_world.hpp"
#include "support/parallel.hpp"

namespace morvinta::documents_test {
namespace {

TEST(DocumentsConcurrency, DeletesSucceedBesideOtherWriters) {
  DocumentsWorld w;
  constexpr std::size_t kDocuments = 30;
  constexpr std::size_t kOthers = 12;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kDocuments; ++i) {
    const auto r = w.post_form("/api/v1/documents?company_id=acme",
                               {{"file", "%PDF-1.4 document " + std::to_string(i), "d.pdf", "application/pdf"}});
    ASSERT_EQ(r.status, 200) << r.body;
    ids.push_back(r.json()["id"]);
  }
  const auto session = w.session(w.admin);
  auto json_headers = session;
  json_headers.emplace("content-type", "application/json");
  const auto client = w.api.client();
  const auto results = in_parallel(kDocuments + kOthers, [&](std::size_t i) {
    if (i < kDocuments) {
      return client.request("DELETE", "/api/v1/documents/delete?company_id=acme&id=" + ids[i], "", session);
    }
    // Other writers: new relations of the same company.
    const nlohmann::json address = {
        {"street", "Dorpsstraat 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"}, {"country", "NL"}};
    const nlohmann::json relation = {{"company_id", "acme"},      {"id", "R" + std::to_string(i)},
                                     {"name", "Relatie"},         {"tax_registration_country", "NL"},
                                     {"street_address", address}, {"postal_address", address},
                                     {"bank_accounts", nlohmann::json::array()}};
    return client.request("POST", "/api/v1/relations", relation.dump(), json_headers);
  });
  for (const auto& r : results) EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), static_cast<std::int64_t>(kOthers));
}

}  // namespace
}  // namespace morvinta::documents_test
