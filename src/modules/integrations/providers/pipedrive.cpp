// Pipedrive: the account's organisations become relations. The API token
// travels in the query string, as the service asks.
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/crm.hpp"
#include "modules/integrations/providers/listed_provider.hpp"

namespace morvinta::integrations {

namespace {

constexpr int kPageSize = 500;

std::optional<std::string> string_member(const Json& element, const char* key) {
  const auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Organisations without an integer id or a text name are passed over.
std::optional<CrmContact> read_organisation(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = int64_member(element, "id");
  auto name = string_member(element, "name");
  if (!id || !name) return std::nullopt;
  CrmContact c;
  c.external_id = std::to_string(*id);
  c.name = std::move(*name);
  c.email = first_json_array_value(element, "email");
  c.telephone = first_json_array_value(element, "phone");
  c.website = string_member(element, "website");
  c.street = string_member(element, "address");
  return c;
}

class PipedriveProvider final : public ListedProvider {
 public:
  std::string_view kind() const override { return "pipedrive"; }
  std::string_view api_version() const override { return "v1"; }
  void check_config(const Json& config) const override { check_pipedrive_config(config); }

  void test_connection(const SyncContext& context) const override {
    const auto settings = parse_pipedrive_config(context.config, context.credentials);
    test_crm_connection(context, settings.base_url + "/users/me?api_token=" + url_encode(settings.api_token), {},
                        "Pipedrive /users/me", "Pipedrive wees het API-token af (401)");
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const auto settings = parse_pipedrive_config(context.config, context.credentials);
    SyncOutcome outcome;
    for (std::int64_t start = 0;; start += kPageSize) {
      const Json page = get_crm_page(context,
                                     settings.base_url + "/organizations?api_token=" + url_encode(settings.api_token) +
                                         "&start=" + std::to_string(start) + "&limit=" + std::to_string(kPageSize),
                                     {}, "Pipedrive /organizations");
      const auto data = page.is_object() ? page.find("data") : page.end();
      if (!page.is_object() || data == page.end() || !data->is_array() || data->empty()) break;
      upsert_crm_page(context, kind(), *data, read_organisation, outcome);
      const Json* more = at_pointer(page, "/additional_data/pagination/more_items_in_collection");
      if (more == nullptr || *more != Json(true)) break;
    }
    return outcome;
  }
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_pipedrive_provider() {
  return std::make_shared<PipedriveProvider>();
}

}  // namespace morvinta::integrations
