// HubSpot: the account's companies become relations, read with a private-app
// access token sent as a bearer token.
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/crm.hpp"
#include "modules/integrations/providers/listed_provider.hpp"

namespace morvinta::integrations {

namespace {

const std::string kHubSpotBase = "https://api.hubapi.com";
// The properties listed here must cover the ones read_company reads: HubSpot returns only what is
// asked for, and a property left out would look absent and never update the relation. The text
// already opens the query with "?", so further parameters are joined with "&".
constexpr const char* kCompaniesQuery =
    "/crm/v3/objects/companies?limit=100&properties=name,domain,phone,city,country,zip,address,vat_id";

// An address from mock_base_url wins over the public one. The connection test and the sync both go
// through here, so they reach the same host.
std::string hubspot_base_url(const Json& config) { return mock_base_url(config).value_or(kHubSpotBase); }

// Only a non-empty text counts: anything else leaves the stored value alone.
std::optional<std::string> property(const Json& properties, const char* key) {
  // The order of the checks matters: the iterator may be read only once it is known not to be the
  // end, and get_ref throws on a value that is not a string. A JSON null therefore ends as absent.
  const auto it = properties.find(key);
  if (it == properties.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Companies without a text id or a text name are passed over.
std::optional<CrmContact> read_company(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return std::nullopt;
  const auto properties = element.find("properties");
  if (properties == element.end() || !properties->is_object()) return std::nullopt;
  const auto name = properties->find("name");
  if (name == properties->end() || !name->is_string()) return std::nullopt;
  // The email is left unset because no such property is requested, so a sync never changes the one
  // stored with the relation.
  CrmContact c;
  c.external_id = id->get<std::string>();
  c.name = name->get<std::string>();
  c.telephone = property(*properties, "phone");
  c.website = property(*properties, "domain");
  c.street = property(*properties, "address");
  c.city = property(*properties, "city");
  c.postal_code = property(*properties, "zip");
  c.country = property(*properties, "country");
  c.tax_ident = property(*properties, "vat_id");
  return c;
}

class HubSpotProvider final : public ListedProvider {
 public:
  std::string_view kind() const override { return "hubspot"; }
  std::string_view api_version() const override { return "v3"; }

  void test_connection(const SyncContext& context) const override {
    const std::string token = require_credential(context.credentials, "access_token");
    test_crm_connection(context, hubspot_base_url(context.config) + "/account-info/v3/details",
                        {"Authorization: Bearer " + token}, "HubSpot /account-info",
                        "HubSpot wees het access-token af (401)");
  }

  // Walks the whole company list from its start on each run; the context's cursor is not read. A
  // page is written before the next one is fetched, so a request that fails later leaves the
  // earlier pages stored.
  SyncOutcome sync(const SyncContext& context) const override {
    const std::string token = require_credential(context.credentials, "access_token");
    SyncOutcome outcome;
    PagingGuard paging;
    std::optional<std::string> after;
    while (true) {
      std::string url = hubspot_base_url(context.config) + kCompaniesQuery;
      // The cursor is the provider's own text and is encoded before it joins the query; "200"
      // gives "...vat_id&after=200". The first request has none.
      if (after) url += "&after=" + url_encode(*after);
      const Json page = get_crm_page(context, std::move(url), {"Authorization: Bearer " + token}, "HubSpot /companies");
      // An answer that is not an object, or has no usable results, ends the loop quietly with what
      // was counted so far. An empty page ends it as well, even when it names a next one.
      const auto results = page.is_object() ? page.find("results") : page.end();
      if (!page.is_object() || results == page.end() || !results->is_array() || results->empty()) break;
      upsert_crm_page(context, kind(), *results, read_company, outcome);
      const Json* next = at_pointer(page, "/paging/next/after");
      // No text cursor means that this was the last page.
      if (next == nullptr || !next->is_string()) break;
      // Copied out of the page, because `next` points into a tree that is gone when this iteration
      // ends. The guard sees the cursor before it is used for a request.
      after = next->get<std::string>();
      paging.next(*after);
    }
    return outcome;
  }
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_hubspot_provider() { return std::make_shared<HubSpotProvider>(); }

}  // namespace morvinta::integrations
