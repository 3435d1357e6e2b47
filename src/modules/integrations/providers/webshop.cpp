#include "modules/integrations/providers/webshop.hpp"

#include "modules/integrations/provider_http.hpp"

namespace morvinta::integrations {

namespace {

// The record as stored; an absent `auto_confirm_mode` is never (a null is no
// mode and fails the read).
struct StoredWebshopBookingConfig {
  std::optional<std::string> bank_webshop_account_id;
  std::optional<std::string> default_revenue_account_id;
  std::optional<std::string> vat_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  static constexpr std::string_view record_name = "WebshopBookingConfig";
  static constexpr auto record_fields() {
    using C = StoredWebshopBookingConfig;
    return std::make_tuple(rec::field("bank_webshop_account_id", &C::bank_webshop_account_id),
                           rec::field("default_revenue_account_id", &C::default_revenue_account_id),
                           rec::field("vat_account_id", &C::vat_account_id),
                           rec::field("auto_confirm_mode", &C::auto_confirm_mode,
                                      rec::defaults_to(AutoConfirmMode::Never)));
  }
};

std::optional<WebshopBookingConfig> fitting_webshop_booking_config(const Json& config) {
  const auto stored = read_config_record<StoredWebshopBookingConfig>(config);
  if (!stored) return std::nullopt;
  return WebshopBookingConfig{stored->bank_webshop_account_id, stored->default_revenue_account_id,
                              stored->vat_account_id, stored->auto_confirm_mode};
}

}  // namespace

WebshopBookingConfig read_webshop_booking_config(const Json& config) {
  return fitting_webshop_booking_config(config).value_or(WebshopBookingConfig{});
}

bool webshop_booking_config_fits(const Json& config) { return fitting_webshop_booking_config(config).has_value(); }

std::string order_event_type(std::string_view status) {
  return is_paid_order_status(status) ? "order.paid" : "order." + std::string(status);
}

core::Decimal order_amount(const Json& order, const char* key) {
  const auto it = order.find(key);
  if (it == order.end() || !it->is_string()) return {};
  return core::Decimal::try_parse(it->get_ref<const std::string&>()).value_or(core::Decimal());
}

std::string order_payload(const Json& order) {
  try {
    return order.dump();
  } catch (const std::exception&) {
    return "{}";
  }
}

void record_webshop_orders(EventRecorder& recorder, const Json& elements,
                           std::optional<FetchedOrder> (*read)(const Json& element),
                           const WebshopBookingConfig& config, SyncOutcome& outcome) {
  for (const auto& element : elements) {
    const auto fetched = read(element);
    if (!fetched) continue;
    const std::string type = order_event_type(fetched->status);
    const EventRow row = is_paid_order_status(fetched->status)
                             ? draft_event(fetched->external_id, type, fetched->payload,
                                           build_webshop_order_draft(fetched->order, config))
                             : history_event(fetched->external_id, type, fetched->payload);
    // One row at a time: the cursor follows the last order that was new.
    if (recorder.record(row) == 1) outcome.new_cursor = fetched->order.created_at;
  }
}

core::OutboundResponse webshop_get(const SyncContext& context, std::string url, std::vector<std::string> headers) {
  core::OutboundRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return send_provider_request(std::move(request), kWebshopRequestTimeout, &context);
}

void test_webshop_connection(const SyncContext& context, std::string url, std::vector<std::string> headers,
                             std::string_view what, std::string_view unauthorized) {
  const auto response = webshop_get(context, std::move(url), std::move(headers));
  if (response.status == 401) fail(ErrorKind::InvalidCredentials, std::string(unauthorized));
  if (!is_success(response)) fail_with_status(what, response);
}

std::optional<std::string> shop_mock_base(const std::optional<std::string>& mock_base_url) {
  if (!mock_base_url || mock_base_url->empty()) return std::nullopt;
  if (!mock_base_url_allowed(*mock_base_url)) fail(ErrorKind::Config, "mock_base_url is not allowed");
  return mock_base_url;
}

bool is_host_name(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace morvinta::integrations
