// What each webshop and CRM provider makes of an outside service that
// refuses, fails, answers nonsense or takes too long.
#include <gtest/gtest.h>

#include "provider_error_table.hpp"

namespace morvinta::integrations_test {
namespace {

// Every row of the table, for one provider.
std::vector<ProviderErrorRow> rows_of(const std::string& provider, const nlohmann::ordered_json& credentials,
                                      const std::string& secret) {
  std::vector<ProviderErrorRow> out;
  for (const auto& [route, shape, key] : {
           std::tuple{"test", "401", "error.integrations.invalid_credentials"},
           std::tuple{"test", "500", "error.integrations.provider"},
           std::tuple{"sync", "401", "error.integrations.provider"},
           std::tuple{"sync", "429", "error.integrations.provider"},
           std::tuple{"sync", "500", "error.integrations.provider"},
           std::tuple{"sync", "malformed", "error.integrations.provider"},
           std::tuple{"sync", "slow", "error.integrations.network"},
       }) {
    out.push_back({provider, credentials, secret, route, shape, key});
  }
  return out;
}

TEST(ProviderErrors, WebshopsAndCrms) {
  const std::vector<std::vector<ProviderErrorRow>> tables = {
      rows_of("shopify", {{"access_token", "shpat_S3cretT0ken"}}, "S3cretT0ken"),
      rows_of("woocommerce", {{"consumer_key", "ck_S3cretKey"}, {"consumer_secret", "cs_S3cretS3cret"}}, "S3cret"),
      rows_of("pipedrive", {{"api_token", "S3cret+T0ken"}}, "S3cret"),
      rows_of("hubspot", {{"access_token", "pat-S3cretT0ken"}}, "S3cret"),
  };
  for (const auto& table : tables) expect_provider_errors(table);
}

}  // namespace
}  // namespace morvinta::integrations_test
