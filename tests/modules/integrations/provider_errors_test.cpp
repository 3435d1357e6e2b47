// What each payment provider makes of an outside service that refuses,
// fails, answers nonsense or takes too long.
#include <gtest/gtest.h>

#include "provider_error_table.hpp"

namespace morvinta::integrations_test {
namespace {

// Each key serves both as the credential and as the secret of its rows, so the text that must stay
// hidden is the very text that was configured.
const std::string kMollieKey = "test_mollieSecretKey1234567890";
const std::string kStripeKey = "sk_test_stripeSecretKey123456";

// Seven rows for each provider: two for the connection test and five for the sync. The same shape
// can give a different key by route, as a 401 is invalid_credentials in a test but the general
// provider error in a sync.
TEST(ProviderErrors, PaymentProviders) {
  const nlohmann::ordered_json mollie = {{"api_key", kMollieKey}};
  const nlohmann::ordered_json stripe = {{"secret_key", kStripeKey}};
  // Field order is provider, credentials, secret, route, shape, expected key. Most fields are
  // plain strings, so two swapped ones would still compile.
  const std::vector<ProviderErrorRow> rows = {
      {"mollie", mollie, kMollieKey, "test", "401", "error.integrations.invalid_credentials"},
      {"mollie", mollie, kMollieKey, "test", "500", "error.integrations.provider"},
      {"mollie", mollie, kMollieKey, "sync", "401", "error.integrations.provider"},
      {"mollie", mollie, kMollieKey, "sync", "429", "error.integrations.provider"},
      {"mollie", mollie, kMollieKey, "sync", "500", "error.integrations.provider"},
      {"mollie", mollie, kMollieKey, "sync", "malformed", "error.integrations.provider"},
      {"mollie", mollie, kMollieKey, "sync", "slow", "error.integrations.network"},
      {"stripe", stripe, kStripeKey, "test", "401", "error.integrations.invalid_credentials"},
      {"stripe", stripe, kStripeKey, "test", "500", "error.integrations.provider"},
      {"stripe", stripe, kStripeKey, "sync", "401", "error.integrations.provider"},
      {"stripe", stripe, kStripeKey, "sync", "429", "error.integrations.provider"},
      {"stripe", stripe, kStripeKey, "sync", "500", "error.integrations.provider"},
      {"stripe", stripe, kStripeKey, "sync", "malformed", "error.integrations.provider"},
      {"stripe", stripe, kStripeKey, "sync", "slow", "error.integrations.network"},
  };
  expect_provider_errors(rows);
}

}  // namespace
}  // namespace morvinta::integrations_test
