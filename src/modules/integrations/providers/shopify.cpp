// Shopify: the shop's orders through its Admin REST interface, read with an
// Admin access token; pages follow the "link" header's page_info.
#include "core/text.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/listed_provider.hpp"
#include "modules/integrations/providers/webshop.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::string_view kApiVersion = "2024-07";

struct ShopifyConfig {
  std::optional<std::string> shop_domain;
  std::optional<std::string> mock_base_url;
  static constexpr std::string_view record_name = "ShopifyConfig";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("shop_domain", &ShopifyConfig::shop_domain),
                           rec::field("mock_base_url", &ShopifyConfig::mock_base_url));
  }
};

// The domain without leading "https://" / "http://" and trailing "/"; a
// host name only, so that the token cannot be sent to another address.
std::string shop_host(std::string_view domain) {
  while (domain.starts_with("https://")) domain.remove_prefix(8);
  while (domain.starts_with("http://")) domain.remove_prefix(7);
  while (domain.ends_with('/')) domain.remove_suffix(1);
  if (!is_host_name(domain)) fail(ErrorKind::Config, "shop_domain must be the shop's host name");
  return std::string(domain);
}

std::string access_token_header(const Json& credentials) {
  return "X-Shopify-Access-Token: " + require_credential(credentials, "access_token");
}

std::optional<FetchedOrder> read_order(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = int64_member(element, "id");
  if (!id) return std::nullopt;
  FetchedOrder f;
  f.external_id = std::to_string(*id);
  const auto name = element.find("name");
  if (name != element.end() && name->is_string()) {
    f.order.number = name->get<std::string>();
  } else if (const auto number = int64_member(element, "order_number")) {
    f.order.number = "#" + std::to_string(*number);
  } else {
    f.order.number = f.external_id;
  }
  f.order.created_at = text_member_or_empty(element, "created_at");
  f.status = text_member_or_empty(element, "financial_status");
  const auto customer = element.find("customer");
  if (customer != element.end() && customer->is_object()) {
    const std::string full = core::trim_ascii(text_member_or_empty(*customer, "first_name") + " " +
                                              text_member_or_empty(*customer, "last_name"));
    if (!full.empty()) f.order.customer_name = full;
  }
  f.order.total = order_amount(element, "total_price");
  f.order.total_tax = order_amount(element, "total_tax");
  f.payload = order_payload(element);
  return f;
}

bool visible_ascii(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u < 0x7F))) return false;
  }
  return true;
}

// The page_info of the first rel="next" part of a "link" header that has one.
std::optional<std::string> next_page_info(std::string_view link) {
  std::size_t start = 0;
  while (start <= link.size()) {
    const auto comma = link.find(',', start);
    const std::string_view part =
        link.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? link.size() + 1 : comma + 1;
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    const auto open = part.find('<');
    const auto close = part.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::string_view url = part.substr(open + 1, close - open - 1);
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(question + 1);
    while (true) {
      const auto amp = query.find('&');
      const std::string_view item = query.substr(0, amp);
      if (item.starts_with("page_info=")) return std::string(item.substr(10));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return std::nullopt;
}

class ShopifyProvider final : public ListedProvider {
 public:
  std::string_view kind() const override { return "shopify"; }
  std::string_view api_version() const override { return kApiVersion; }
  void check_config(const Json& config) const override { check_shopify_config(config); }

  void test_connection(const SyncContext& context) const override {
    const std::string header = access_token_header(context.credentials);
    test_webshop_connection(context, shopify_api_base(context.config) + "/shop.json", {header}, "Shopify /shop.json",
                            "Shopify wees het access-token af (401)");
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const std::string header = access_token_header(context.credentials);
    const std::string base = shopify_api_base(context.config);
    const WebshopBookingConfig booking = read_webshop_booking_config(context.config);
    SyncOutcome outcome;
    outcome.new_cursor = context.cursor;
    EventRecorder recorder(context, std::string(kind()));
    std::string url = base + "/orders.json?limit=100&status=any";
    if (context.cursor && !context.cursor->empty()) url += "&created_at_min=" + url_encode(*context.cursor);
    PagingGuard paging;
    while (true) {
      const auto response = webshop_get(context, url, {header});
      if (!is_success(response)) fail_with_status("Shopify /orders.json", response);
      std::optional<std::string> link = response.header("link");
      if (link && !visible_ascii(*link)) link.reset();
      const Json page = parse_answer(response);
      const auto orders = page.is_object() ? page.find("orders") : page.end();
      if (!page.is_object() || orders == page.end() || !orders->is_array() || orders->empty()) break;
      record_webshop_orders(recorder, *orders, read_order, booking, outcome);
      const auto token = link ? next_page_info(*link) : std::nullopt;
      if (!token) break;
      paging.next(*token);
      url = base + "/orders.json?limit=100&page_info=" + url_encode(*token);
    }
    recorder.count_into(outcome);
    return outcome;
  }
};

}  // namespace

void check_shopify_config(const Json& config) {
  const auto record = read_config_record<ShopifyConfig>(config);
  if (!record) return;
  if (record->shop_domain && !record->shop_domain->empty()) (void)shop_host(*record->shop_domain);
  (void)shop_mock_base(record->mock_base_url);
}

bool shopify_config_fits(const Json& config) { return read_config_record<ShopifyConfig>(config).has_value(); }

std::string shopify_api_base(const Json& config) {
  (void)mock_base_url(config);  // refuses an address this server does not honour
  check_shopify_config(config);
  const auto record = read_config_record<ShopifyConfig>(config).value_or(ShopifyConfig{});
  if (auto mock = shop_mock_base(record.mock_base_url)) return *mock;
  if (!record.shop_domain || record.shop_domain->empty()) fail(ErrorKind::Config, "shop_domain missing");
  return "https://" + shop_host(*record.shop_domain) + "/admin/api/" + std::string(kApiVersion);
}

std::shared_ptr<const IntegrationProvider> make_shopify_provider() { return std::make_shared<ShopifyProvider>(); }

}  // namespace morvinta::integrations
