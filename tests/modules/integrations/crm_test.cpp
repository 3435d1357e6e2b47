// CRM syncs through the server against a fake CRM: relations created once
// and updated after, their links, and the addresses the token may go to.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "modules/integrations/provider_http.hpp"
#include "outside_service_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeProvider;
using harness::FakeRequest;

// Syncs Pipedrive and HubSpot records from a fake server that answers page by page, then reads the
// relations and the table that links each external id to its relation. Source and external id
// together decide whether a record creates a relation or updates one; its name does not. Several
// tests serve records, sync, change the data or what is served, and sync the same integration
// again to see what is kept, replaced or restored. The remaining tests cover parallel syncs, the
// rule for the company domain and what the providers tell about themselves.
Json organisation(std::int64_t id, const std::string& name) {
  return Json{{"id", id}, {"name", name}};
}

// The flag alone says whether another page follows. Start and limit read 0 and 500 on every page,
// and the request after the first is expected at 0 + 500.
Json pipedrive_page(Json data, bool more) {
  return Json{{"success", true}, {"data", std::move(data)},
              {"additional_data", {{"pagination", {{"start", 0}, {"limit", 500}, {"more_items_in_collection", more}}}}}};
}

// The fake, the world and helpers such as add, synced and targets are inherited from
// OutsideServiceWorld; this class adds the two paged CRMs and the lookups of what a sync stored.
class CrmTest : public ::testing::Test, public OutsideServiceWorld {
 protected:
  // Pipedrive pages by their "start".
  void serve_organisations(std::map<std::string, Json> pages) {
    // The pages are captured by copy, as the handler outlives the call. A start that is not in the
    // map gets an empty last page, so a sync that asks too far comes to an end, and the list of
    // requests shows that it did.
    fake.set_routes({{"GET", "/organizations", [pages](const FakeRequest& r) {
                        const auto it = pages.find(r.param("start"));
                        return FakeProvider::json(it == pages.end() ? pipedrive_page(Json::array(), false).dump()
                                                                    : it->second.dump());
                      }}});
  }
  void serve_companies(std::map<std::string, Json> pages) {
    // The first request carries no after token, so the first page stands under the empty key. An
    // answer without a paging block is the last one.
    fake.set_routes({{"GET", "/crm/v3/objects/companies", [pages](const FakeRequest& r) {
                        const auto it = pages.find(r.param("after"));
                        return FakeProvider::json(it == pages.end() ? R"({"results":[]})" : it->second.dump());
                      }}});
  }
  // The source belongs to the key because two CRMs may hand out the same external id.
  std::string relation_of(const std::string& source, const std::string& external_id) {
    return w.text("SELECT relation_id FROM relation_external_mappings WHERE company_id = 'acme' AND source = '" +
                  source + "' AND external_id = '" + external_id + "'");
  }
  // A dash stands for NULL, which keeps it apart from an empty string. The address columns have no
  // such guard, as they are expected to be empty rather than NULL; a single NULL there would turn
  // the whole row into NULL. A bare relation thus reads "name|-|-|-||||NL|-".
  std::string relation_row(const std::string& id) {
    return w.text("SELECT name || '|' || IFNULL(email, '-') || '|' || IFNULL(telephone, '-') || '|' || "
                  "IFNULL(website, '-') || '|' || street_address_street || '|' || street_address_city || '|' || "
                  "street_address_postal_code || '|' || street_address_country || '|' || IFNULL(tax_ident, '-') "
                  "FROM relations WHERE company_id = 'acme' AND id = '" + id + "'");
  }
};

TEST_F(CrmTest, PipedriveCreatesThenUpdatesTheSameRelations) {
  Json first = organisation(17, "Bakkerij Jansen");
  // The first entry is empty, so the address has to come from the second.
  first["email"] = Json::array({Json{{"value", ""}}, Json{{"value", "info@jansen.nl"}, {"primary", true}}});
  first["phone"] = Json::array({Json{{"value", "020-1234567"}}});
  first["website"] = "https://jansen.nl";
  first["address"] = "Dorpsstraat 1, 1234 AB Ergens";
  // The first three are passed over, counted neither as processed nor as skipped: an id in text, a
  // fractional id and a record without a name. Number 20 does become a relation, but its e-mail is
  // plain text instead of a list and is left out.
  Json passed_over = Json::array({Json{{"id", "18"}, {"name", "string id"}}, Json{{"id", 18.5}, {"name", "fraction"}},
                                  Json{{"id", 19}}, Json{{"id", 20}, {"name", "plain e-mail"}, {"email", "a@b.nl"}}});
  Json page1 = passed_over;
  page1.insert(page1.begin(), first);
  serve_organisations({{"0", pipedrive_page(page1, true)},
                       {"500", pipedrive_page(Json::array({organisation(21, "Bakkerij Jansen")}), false)}});
  // The plus and the slash show that the token is encoded for the query; a raw plus could be read
  // there as a space.
  const std::string id = add("pipedrive", {{"api_token", "a+b/c"}});

  const Json outcome = synced(id);
  // Records 17 and 20 from the first page and 21 from the second.
  EXPECT_EQ(outcome["events_processed"], 3);
  EXPECT_EQ(outcome["events_skipped"], 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/organizations?api_token=a%2Bb%2Fc&start=0&limit=500",
                                                 "/organizations?api_token=a%2Bb%2Fc&start=500&limit=500"}));
  const std::string jansen = relation_of("pipedrive", "17");
  EXPECT_EQ(jansen.size(), 36u);
  EXPECT_EQ(jansen.rfind("rel_", 0), 0u);
  EXPECT_EQ(relation_row(jansen),
            "Bakkerij Jansen|info@jansen.nl|020-1234567|https://jansen.nl|Dorpsstraat 1, 1234 AB Ergens|||NL|-");
  EXPECT_EQ(relation_row(relation_of("pipedrive", "20")), "plain e-mail|-|-|-||||NL|-");
  // Same name, another record: a relation of its own.
  EXPECT_NE(relation_of("pipedrive", "21"), jansen);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 3);
  // SQLite takes the bare integration_id from a counted row, which is unambiguous here because
  // there is just one. The expected text is the count followed by the id.
  EXPECT_EQ(w.text("SELECT COUNT(*) || integration_id FROM relation_external_mappings WHERE external_id = '17'"),
            "1" + id);
  // A link that was just made carries the same moment in both columns; only later syncs let them
  // drift apart.
  EXPECT_EQ(w.text("SELECT created_at = last_synced_at FROM relation_external_mappings WHERE external_id = '17'"), "1");
  const std::string synced_at = w.text("SELECT last_synced_at FROM relation_external_mappings WHERE external_id = '17'");
  EXPECT_NE(synced_at.find("+00:00"), std::string::npos) << synced_at;

  // The CRM changes the name, empties the website, drops the e-mail address.
  Json changed = organisation(17, "Jansen BV");
  // An empty website is written through and clears the stored one. The null address and the
  // missing e-mail and phone leave the stored values alone, so the row below differs only in name
  // and website.
  changed["website"] = "";
  changed["address"] = nullptr;
  serve_organisations({{"0", pipedrive_page(Json::array({changed, organisation(20, "plain e-mail"),
                                                         organisation(21, "Bakkerij Jansen")}), false)}});
  fake.clear_requests();
  const Json again = synced(id);
  EXPECT_EQ(again["events_processed"], 3);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"), 3);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relation_external_mappings"), 3);
  EXPECT_EQ(relation_row(jansen), "Jansen BV|info@jansen.nl|020-1234567||Dorpsstraat 1, 1234 AB Ergens|||NL|-");
  // Equal is allowed, as both syncs may fall within one tick of the clock.
  EXPECT_GE(w.text("SELECT last_synced_at FROM relation_external_mappings WHERE external_id = '17'"), synced_at);
  // A finished run leaves no cursor behind: NULL reads as a dash after the status.
  EXPECT_EQ(w.text("SELECT last_sync_status || IFNULL(last_cursor, '-') FROM integrations WHERE id = '" + id + "'"),
            "ok-");
}

TEST_F(CrmTest, AMissingRelationIsSkippedAndADeletedOneComesBack) {
  serve_organisations({{"0", pipedrive_page(Json::array({organisation(1, "Een"), organisation(2, "Twee")}), false)}});
  const std::string id = add("pipedrive", {{"api_token", "t"}});
  synced(id);
  const std::string een = relation_of("pipedrive", "1");
  const std::string twee = relation_of("pipedrive", "2");

  // A link whose relation vanished behind the database's back.
  {
    // In SQLite foreign_keys is a setting of the connection, so all three statements must run on
    // this one. It is switched on again before the connection goes back to the pool, or a later
    // user would work without the checks.
    auto conn = w.api.pool().acquire();
    conn->exec("PRAGMA foreign_keys = OFF");
    conn->exec("DELETE FROM relations WHERE id = '" + een + "'");
    conn->exec("PRAGMA foreign_keys = ON");
  }
  // An old stamp, so the check below can tell that the sync touched the link even though it
  // skipped the record.
  w.api.exec("UPDATE relation_external_mappings SET last_synced_at = '2000-01-01' WHERE external_id = '1'");
  // Deleting a relation the ordinary way takes its link with it.
  w.api.exec("DELETE FROM relations WHERE id = '" + twee + "'");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relation_external_mappings WHERE external_id = '2'"), 0);

  // Record 1 still has its link but no relation: it is skipped, and the relation is not made
  // again. Record 2 has neither, so it counts as new and gets a relation under another id.
  const Json outcome = synced(id);
  EXPECT_EQ(outcome["events_processed"], 1);
  EXPECT_EQ(outcome["events_skipped"], 1);
  EXPECT_EQ(relation_of("pipedrive", "1"), een);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id = '" + een + "'"), 0);
  EXPECT_NE(w.text("SELECT last_synced_at FROM relation_external_mappings WHERE external_id = '1'"), "2000-01-01");
  const std::string again = relation_of("pipedrive", "2");
  EXPECT_NE(again, twee);
  EXPECT_EQ(relation_row(again), "Twee|-|-|-||||NL|-");
}

TEST_F(CrmTest, HubSpotPagesByItsAfterTokenAndKeepsWhatTheCrmLeavesOut) {
  // Puts together a record as HubSpot sends it, with the id in text and the fields under
  // properties.
  const auto company = [](const std::string& id, Json properties) {
    return Json{{"id", id}, {"properties", std::move(properties)}};
  };
  Json full = company("123", {{"name", "Acme BV"}, {"domain", "acme.nl"}, {"phone", "010-7654321"},
                              {"address", "Kade 5"}, {"city", "Rotterdam"}, {"zip", "3011 AA"},
                              {"country", "Netherlands"}, {"vat_id", "NL001234567B01"}});
  // Only 123 is taken from this page. The others have a numeric id, a null name or no properties
  // at all.
  Json page1 = {{"results", Json::array({full, Json{{"id", 124}, {"properties", {{"name", "numeric id"}}}},
                                         company("125", {{"name", nullptr}}), Json{{"id", "126"}}})},
                {"paging", {{"next", {{"after", "abc="}}}}}};
  // An empty name is still a name: 127 becomes a relation, where 125 with its null did not. That
  // makes two processed records over both pages.
  Json page2 = {{"results", Json::array({company("127", {{"name", ""}})})}};
  serve_companies({{"", page1}, {"abc=", page2}});
  const std::string id = add("hubspot", {{"access_token", "pat-eu1-geheim"}});

  EXPECT_EQ(synced(id)["events_processed"], 2);
  const std::string base = "/crm/v3/objects/companies?limit=100&properties=name,domain,phone,city,country,zip,address,vat_id";
  // The equals sign of the token has to be encoded before it goes back in the query.
  EXPECT_EQ(targets(), (std::vector<std::string>{base, base + "&after=abc%3D"}));
  for (const auto& r : fake.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer pat-eu1-geheim");
  const std::string acme = relation_of("hubspot", "123");
  EXPECT_EQ(relation_row(acme), "Acme BV|-|010-7654321|acme.nl|Kade 5|Rotterdam|3011 AA|Netherlands|NL001234567B01");
  EXPECT_EQ(relation_row(relation_of("hubspot", "127")), "|-|-|-||||NL|-");

  // Empty and missing properties keep what is stored; a new city replaces the old.
  serve_companies({{"", Json{{"results", Json::array({company("123", {{"name", "Acme BV"}, {"phone", ""},
                                                                      {"city", "Delft"}})})}}}});
  EXPECT_EQ(synced(id)["events_processed"], 1);
  EXPECT_EQ(relation_row(acme), "Acme BV|-|010-7654321|acme.nl|Kade 5|Delft|3011 AA|Netherlands|NL001234567B01");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 2);
}

TEST_F(CrmTest, OneOrganisationInTwoCrmsBecomesTwoRelations) {
  // Both services answer with id 5 and the same name, one as a number and one as text, so the
  // source is all that keeps the two links apart.
  fake.set_routes({{"GET", "/organizations",
                    [](const FakeRequest&) {
                      return FakeProvider::json(pipedrive_page(Json::array({organisation(5, "Gedeeld")}), false).dump());
                    }},
                   {"GET", "/crm/v3/objects/companies", [](const FakeRequest&) {
                      return FakeProvider::json(R"({"results":[{"id":"5","properties":{"name":"Gedeeld"}}]})");
                    }}});
  synced(add("pipedrive", {{"api_token", "t"}}));
  synced(add("hubspot", {{"access_token", "t"}}));
  EXPECT_EQ(w.count("SELECT COUNT(DISTINCT relation_id) FROM relation_external_mappings"), 2);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE name = 'Gedeeld'"), 2);
}

TEST_F(CrmTest, ConcurrentSyncsLeaveEveryRelationLinkedOnce) {
  Json data = Json::array();
  for (int i = 1; i <= 40; ++i) data.push_back(organisation(i, "Org " + std::to_string(i)));
  serve_organisations({{"0", pipedrive_page(data, false)}});
  const std::string id = add("pipedrive", {{"api_token", "t"}});
  // Made once, before the threads start, which then only read it.
  const auto headers = w.api.session_headers(w.admin, true);
  const std::string path = "/api/v1/integrations/sync?company_id=acme&id=" + id;
  // Sized beforehand, so the vector never moves while the threads run and each writes to an
  // element of its own.
  std::vector<HttpResult> results(3);
  {
    // The closing brace joins the threads, so every result is complete before it is read.
    std::vector<std::jthread> syncs;
    for (auto& result : results) {
      syncs.emplace_back([&] { result = w.api.client().request("POST", path, "{}", headers); });
    }
  }
  for (const auto& r : results) EXPECT_EQ(r.status, 200) << r.body;
  // Three syncs of 40 records must come to 40 relations, not 120.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 40);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relation_external_mappings"), 40);
  // Looks for relations without a link, such as one made by a sync that then found the record
  // already linked by another.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations r WHERE NOT EXISTS (SELECT 1 FROM relation_external_mappings m "
                    "WHERE m.company_id = r.company_id AND m.relation_id = r.id)"),
            0);
}

TEST_F(CrmTest, TheCompanyDomainIsASubdomainOnly) {
  const auto create = [&](const Json& config) {
    return w.post("/api/v1/integrations?company_id=acme",
                  {{"provider", "pipedrive"}, {"name", "crm"}, {"credentials", {{"api_token", "t"}}}, {"config", config}});
  };
  const std::string before = w.state();
  for (const char* domain : {"evil.example.com/x", "UWBEDRIJF", "uw bedrijf", "a@b", "x.pipedrive.com#",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    const auto r = create({{"company_domain", domain}});
    EXPECT_EQ(r.status, 400) << domain;
    EXPECT_EQ(error_key(r), "error.integrations.config") << domain;
  }
  EXPECT_EQ(w.state(), before);
  // Lower-case letters, a hyphen and a digit are accepted.
  const auto made = create({{"company_domain", "uw-bedrijf2"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string id = body_of(made)["id"];
  // An update passes the same check as a creation, and a refused one leaves the stored
  // configuration as it was.
  const auto refused = w.post("/api/v1/integrations/update?company_id=acme&id=" + id,
                              {{"config", {{"company_domain", "evil.com?"}}}});
  EXPECT_EQ(error_key(refused), "error.integrations.config");
  EXPECT_EQ(w.text("SELECT config_json FROM integrations WHERE id = '" + id + "'"),
            R"({"company_domain":"uw-bedrijf2"})");

  // A domain stored before this check existed fails the test and the sync.
  w.api.exec("UPDATE integrations SET config_json = '{\"company_domain\":\"evil.com/steal?\"}' WHERE id = '" + id + "'");
  // The value was written straight into the table, past the routes, so the check has to run again
  // whenever the configuration is read for use.
  EXPECT_EQ(error_key(test(id)), "error.integrations.config");
  EXPECT_EQ(error_key(sync(id)), "error.integrations.config");
  // A refused sync also records its error key on the integration.
  EXPECT_EQ(w.text("SELECT last_sync_error FROM integrations WHERE id = '" + id + "'"), "error.integrations.config");
  EXPECT_TRUE(fake.requests().empty());

  // The configuration record also reads as an array of its one field.
  const Json token = {{"api_token", "t"}};
  EXPECT_EQ(integrations::parse_pipedrive_config(Json::array({"uwbedrijf"}), token).base_url,
            "https://uwbedrijf.pipedrive.com/api/v1");
  EXPECT_THROW(integrations::parse_pipedrive_config(Json::array({"evil.com/x"}), token), integrations::IntegrationError);
  // A number in place of the text is refused as well, not converted.
  EXPECT_THROW(integrations::parse_pipedrive_config(Json{{"company_domain", 5}}, token), integrations::IntegrationError);
}

TEST_F(CrmTest, TheFourProvidersDescribeThemselves) {
  const auto& registry = *w.api.integrations().registry;
  // The expected field is written out as JSON text. The shopify and woocommerce entries have no
  // help_key at all, so a field without help must leave the key out and not send null.
  struct Case {
    std::string kind, api_version, first_credential;
    std::size_t config_fields;
  } cases[] = {{"pipedrive", "v1",
                R"({"id":"api_token","label_key":"integrations.field.api_token","help_key":)"
                R"("integrations.help.pipedrive_api_token","kind":"password","required":true,)"
                R"("placeholder":"Pipedrive API-token"})",
                1},
               {"hubspot", "v3",
                R"({"id":"access_token","label_key":"integrations.field.access_token","help_key":)"
                R"("integrations.help.hubspot_access_token","kind":"password","required":true,)"
                R"("placeholder":"pat-eu1-..."})",
                0},
               {"shopify", "2024-07",
                R"({"id":"access_token","label_key":"integrations.field.access_token","kind":"password",)"
                R"("required":true,"placeholder":"shpat_..."})",
                4},
               {"woocommerce", "v3",
                R"({"id":"consumer_key","label_key":"integrations.field.consumer_key","kind":"password",)"
                R"("required":true,"placeholder":"ck_..."})",
                4}};
  for (const auto& c : cases) {
    const auto& provider = registry.get(c.kind);
    EXPECT_EQ(provider.api_version(), c.api_version);
    EXPECT_EQ(provider.label_key(), "integrations.provider." + c.kind);
    EXPECT_EQ(provider.description_key(), "integrations.provider." + c.kind + ".description");
    EXPECT_FALSE(provider.supports_sandbox());
    EXPECT_EQ(provider.docs_url().rfind("https://", 0), 0u) << c.kind;
    // Fatal on purpose: the next check takes the first element, which an empty list does not have.
    ASSERT_FALSE(provider.credential_fields().empty());
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(integrations::provider_field_to_json(provider.credential_fields()[0]).dump(), c.first_credential);
    EXPECT_EQ(provider.config_fields().size(), c.config_fields) << c.kind;
  }
}

}  // namespace
}  // namespace morvinta::integrations_test
