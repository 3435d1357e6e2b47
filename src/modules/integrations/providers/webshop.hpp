#pragma once
// What the two webshop providers share: the booking configuration, the
// normalised order, the event row per order with a draft for a paid one,
// the counting and cursor rules of the sync, and their HTTP calls.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outbound_http.hpp"
#include "modules/integrations/providers/events.hpp"
#include "modules/integrations/registry.hpp"
#include "modules/integrations/suggestion.hpp"

namespace morvinta::integrations {

inline constexpr std::chrono::seconds kWebshopRequestTimeout{20};

// One order as fetched, read into the shared form.
struct FetchedOrder {
  std::string external_id;
  std::string status;
  WebshopOrder order;
  std::string payload;  // the order's JSON, compact; "{}" when it cannot be written
};

// The accounts of the configuration; a configuration that does not read as
// the record gives every account absent (every paid order then carries the
// issue "integrations.draft.issue.bank_webshop_missing").
WebshopBookingConfig read_webshop_booking_config(const Json& config);

// "order.paid" for every paid status, so that an order seen as processing
// and later as completed is booked once; else "order." and the status.
std::string order_event_type(std::string_view status);

// An amount of an order: a JSON string read as an exact decimal; anything
// else (a number, a missing key, text that is no decimal) is 0.
core::Decimal order_amount(const Json& order, const char* key);
// The order's JSON as stored with its event.
std::string order_payload(const Json& order);

// Records a page of orders (the elements read with `read`; none: skipped,
// counted nowhere), each as one event row with its proposal when paid. A new
// row moves `new_cursor` to its order's created_at; the recorder counts new
// and known rows. Storage on a database failure; earlier rows stay.
void record_webshop_orders(EventRecorder& recorder, const Json& elements,
                           std::optional<FetchedOrder> (*read)(const Json& element),
                           const WebshopBookingConfig& config, SyncOutcome& outcome);

// One GET of a webshop provider (Network when no answer came).
core::OutboundResponse webshop_get(const SyncContext& context, std::string url, std::vector<std::string> headers);
// The connection test's GET: 401 is InvalidCredentials `unauthorized`, any
// other status outside 2xx is Provider "<what> returned <status>: <body cut>".
void test_webshop_connection(const SyncContext& context, std::string url, std::vector<std::string> headers,
                             std::string_view what, std::string_view unauthorized);

// A DNS host name: dot-separated labels of letters, digits and "-", none
// empty, none longer than 63 bytes, none beginning or ending with "-".
bool is_host_name(std::string_view text);

// A shop record's "mock_base_url": none when absent or empty, else the
// address when this server honours it, else Config (an array-form
// configuration names it by position, past the check of the key).
std::optional<std::string> shop_mock_base(const std::optional<std::string>& mock_base_url);

// The shops' API addresses, checked where the credentials would go (Config).
std::string shopify_api_base(const Json& config);
std::string woo_api_base(const Json& config);
void check_shopify_config(const Json& config);
void check_woo_config(const Json& config);
// Whether the configuration reads as the shop's connection record
// (`ShopifyConfig`, `WooConfig`) or as `WebshopBookingConfig`.
bool shopify_config_fits(const Json& config);
bool woo_config_fits(const Json& config);
bool webshop_booking_config_fits(const Json& config);

std::shared_ptr<const IntegrationProvider> make_shopify_provider();
std::shared_ptr<const IntegrationProvider> make_woocommerce_provider();

}  // namespace morvinta::integrations
