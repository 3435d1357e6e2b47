// WooCommerce: the shop's orders through its REST interface (v3), read with
// a consumer key and secret sent as HTTP Basic credentials, so only ever to
// an https address.
#include "core/codec.hpp"
#include "core/text.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/listed_provider.hpp"
#include "modules/integrations/providers/webshop.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::size_t kPageSize = 100;

struct WooConfig {
  std::optional<std::string> shop_url;
  std::optional<std::string> mock_base_url;
  static constexpr std::string_view record_name = "WooConfig";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("shop_url", &WooConfig::shop_url),
                           rec::field("mock_base_url", &WooConfig::mock_base_url));
  }
};

// "Authorization: Basic base64(key:secret)"; the key is checked first.
std::string woo_basic_auth_header(const Json& credentials) {
  const std::string key = require_credential(credentials, "consumer_key");
  const std::string secret = require_credential(credentials, "consumer_secret");
  return "Authorization: Basic " + core::base64_encode(key + ":" + secret);
}

// An https address with a host name, an optional port and path, and no user
// part, query or fragment: Basic credentials never go anywhere else.
bool is_https_shop_url(std::string_view url) {
  if (url.size() < 8 || core::ascii_lower(url.substr(0, 8)) != "https://") return false;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '?' || c == '#' || c == '\\' || c == '@') return false;
  }
  const std::string_view rest = url.substr(8);
  std::string_view authority = rest.substr(0, rest.find('/'));
  const auto colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    authority = authority.substr(0, colon);
  }
  return is_host_name(authority);
}

std::optional<std::string> order_id(const Json& element) {
  const auto id = element.find("id");
  if (id == element.end()) return std::nullopt;
  if (id->is_string()) return id->get<std::string>();
  const auto number = int64_member(element, "id");
  return number ? std::optional(std::to_string(*number)) : std::nullopt;
}

std::optional<FetchedOrder> read_order(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = order_id(element);
  if (!id) return std::nullopt;
  FetchedOrder f;
  f.external_id = std::move(*id);
  const auto number = element.find("number");
  f.order.number = number != element.end() && number->is_string() ? number->get<std::string>() : f.external_id;
  // The GMT time when the shop sends that key at all, even as null.
  f.order.created_at = text_member_or_empty(element, element.contains("date_created_gmt") ? "date_created_gmt" : "date_created");
  f.status = text_member_or_empty(element, "status");
  const auto billing = element.find("billing");
  if (billing != element.end() && billing->is_object()) {
    const std::string first = text_member_or_empty(*billing, "first_name");
    const std::string last = text_member_or_empty(*billing, "last_name");
    if (!first.empty() || !last.empty()) f.order.customer_name = core::trim_ascii(first + " " + last);
  }
  f.order.total = order_amount(element, "total");
  f.order.total_tax = order_amount(element, "total_tax");
  f.payload = order_payload(element);
  return f;
}

class WooCommerceProvider final : public ListedProvider {
 public:
  std::string_view kind() const override { return "woocommerce"; }
  std::string_view api_version() const override { return "v3"; }
  void check_config(const Json& config) const override { check_woo_config(config); }

  void test_connection(const SyncContext& context) const override {
    const std::string header = woo_basic_auth_header(context.credentials);
    test_webshop_connection(context, woo_api_base(context.config) + "/system_status", {header},
                            "WooCommerce /system_status", "WooCommerce wees de consumer key/secret af (401)");
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const std::string header = woo_basic_auth_header(context.credentials);
    const std::string base = woo_api_base(context.config);
    const WebshopBookingConfig booking = read_webshop_booking_config(context.config);
    SyncOutcome outcome;
    outcome.new_cursor = context.cursor;
    EventRecorder recorder(context, std::string(kind()));
    std::string after;
    if (context.cursor && !context.cursor->empty()) after = "&after=" + url_encode(*context.cursor);
    for (std::uint64_t page_number = 1;; ++page_number) {
      const auto response = webshop_get(context,
                                        base + "/orders?per_page=" + std::to_string(kPageSize) +
                                            "&page=" + std::to_string(page_number) + "&orderby=date&order=asc" + after,
                                        {header});
      if (!is_success(response)) fail_with_status("WooCommerce /orders", response);
      const Json page = parse_answer(response);
      if (!page.is_array()) break;
      record_webshop_orders(recorder, page, read_order, booking, outcome);
      if (page.size() < kPageSize) break;
    }
    recorder.count_into(outcome);
    return outcome;
  }
};

}  // namespace

void check_woo_config(const Json& config) {
  const auto record = read_config_record<WooConfig>(config);
  if (!record) return;
  if (record->shop_url && !record->shop_url->empty() && !is_https_shop_url(*record->shop_url)) {
    fail(ErrorKind::Config, "shop_url must be an https address of the shop without a user name");
  }
  (void)shop_mock_base(record->mock_base_url);
}

bool woo_config_fits(const Json& config) { return read_config_record<WooConfig>(config).has_value(); }

std::string woo_api_base(const Json& config) {
  (void)mock_base_url(config);  // refuses an address this server does not honour
  check_woo_config(config);
  const auto record = read_config_record<WooConfig>(config).value_or(WooConfig{});
  if (auto mock = shop_mock_base(record.mock_base_url)) return *mock;
  if (!record.shop_url || record.shop_url->empty()) fail(ErrorKind::Config, "shop_url missing");
  std::string url = *record.shop_url;
  while (url.ends_with('/')) url.pop_back();
  return url + "/wp-json/wc/v3";
}

std::shared_ptr<const IntegrationProvider> make_woocommerce_provider() {
  return std::make_shared<WooCommerceProvider>();
}

}  // namespace morvinta::integrations
