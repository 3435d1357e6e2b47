#include "modules/integrations/provider_http.hpp"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/totp.hpp"
#include "http/records/body.hpp"

namespace morvinta::integrations {

namespace {

const std::string kYapilyBase = "https://api.yapily.com";
const std::string kLoketBase = "https://api.loket.nl/v2";
const std::string kEmployesBase = "https://connect.employes.nl/v4";

// The host of an http(s) address, brackets of an IPv6 literal removed.
std::optional<std::string> url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = core::ascii_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in the address
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  return core::ascii_lower(rest.substr(0, rest.find(':')));
}

std::optional<std::string> config_text(const Json& config, const char* key) {
  if (!config.is_object()) return std::nullopt;
  const auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

PageItem read_item(const Json& element, const char* reference_key) {
  PageItem item;
  item.id = element["id"].get<std::string>();
  const auto status = element.find("status");
  item.status = status != element.end() && status->is_string() ? status->get<std::string>() : "unknown";
  if (reference_key != nullptr) {
    const auto ref = element.find(reference_key);
    if (ref != element.end() && ref->is_string()) item.reference = ref->get<std::string>();
  }
  item.raw = element.dump();
  return item;
}

std::vector<PageItem> read_items(const Json* array, const char* reference_key) {
  std::vector<PageItem> out;
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& element : *array) {
    if (!element.is_object()) continue;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    out.push_back(read_item(element, reference_key));
  }
  return out;
}

Page mollie_page(const Json& page, const char* items_pointer, const char* reference_key) {
  Page out;
  out.items = read_items(at_pointer(page, items_pointer), reference_key);
  const Json* next = at_pointer(page, "/_links/next/href");
  if (next != nullptr && next->is_string()) {
    const std::string& href = next->get_ref<const std::string&>();
    const auto q = href.find('?');
    if (q != std::string::npos) {
      std::string_view rest = std::string_view(href).substr(q + 1);
      while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (piece.size() > 4 && piece.substr(0, 5) == "from=") {
          out.next_cursor = std::string(piece.substr(5));
          break;
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
      }
    }
  }
  return out;
}

Page stripe_page(const Json& page, const char* reference_key) {
  Page out;
  const auto data = page.is_object() ? page.find("data") : page.end();
  out.items = read_items(page.is_object() && data != page.end() ? &*data : nullptr, reference_key);
  const bool has_more = page.is_object() && page.contains("has_more") && page["has_more"] == Json(true);
  if (has_more && !out.items.empty()) out.next_cursor = out.items.back().id;
  return out;
}

}  // namespace

std::optional<std::string> credential_text(const Json& credentials, const char* key) {
  if (!credentials.is_object()) return std::nullopt;
  const auto it = credentials.find(key);
  if (it == credentials.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::string require_credential(const Json& credentials, const char* key) {
  auto text = credential_text(credentials, key);
  if (!text) fail(ErrorKind::InvalidCredentials, std::string(key) + " missing");
  return std::move(*text);
}

std::optional<std::int64_t> int64_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

std::string text_member_or_empty(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* at_pointer(const Json& value, const char* pointer) {
  try {
    return &value.at(Json::json_pointer(pointer));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string url_encode(std::string_view text) { return core::percent_encode(text); }

std::string truncate_with_ellipsis(std::string_view text, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max) return std::string(text.substr(0, i)) + "\u2026";
      ++chars;
    }
  }
  return std::string(text);
}

std::string outside_text(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      escaped += fmt::format("\\x{:02x}", u);
    } else {
      escaped += c;
    }
  }
  return truncate_with_ellipsis(escaped, 200);
}

std::string generate_hex_token() {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : core::random_bytes(32)) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

bool is_hex_token(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool mock_base_url_allowed(std::string_view url) {
  const char* flag = std::getenv("MORVINTA_ALLOW_MOCK_BASE_URL");
  if (flag == nullptr || std::string_view(flag) != "1") return false;
  const auto host = url_host(url);
  return host && (*host == "127.0.0.1" || *host == "::1" || *host == "localhost");
}

std::optional<std::string> mock_base_url(const Json& config) {
  if (!config.is_object() || !config.contains("mock_base_url")) return std::nullopt;
  const Json& value = config["mock_base_url"];
  // An empty text names no host; the providers then keep their own address or fail to connect.
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return std::string();
  if (!value.is_string() || !mock_base_url_allowed(value.get_ref<const std::string&>())) {
    fail(ErrorKind::Config, "mock_base_url is not allowed");
  }
  return value.get<std::string>();
}

void check_mock_base_url(const Json& config) { (void)mock_base_url(config); }

core::OutboundResponse send_provider_request(core::OutboundRequest request, std::chrono::seconds timeout,
                                             const SyncContext* context) {
  if (context != nullptr) context->check_deadline();
  if (const char* cap = std::getenv("MORVINTA_PROVIDER_TIMEOUT_SECONDS")) {
    const long seconds = std::strtol(cap, nullptr, 10);
    if (seconds > 0 && seconds < timeout.count()) timeout = std::chrono::seconds(seconds);
  }
  request.timeout = timeout;
  request.user_agent = std::string(kUserAgent);
  request.follow_redirects = false;
  request.https_only = !mock_base_url_allowed(request.url);
  // The address comes from a company's configuration: never this machine's
  // network, checked on the address connected to.
  request.peers = core::configured_url_peers();
  request.max_response_bytes = kMaxAnswerBytes;
  try {
    return core::send_outbound(request);
  } catch (const core::OutboundError& e) {
    fail(ErrorKind::Network, e.what());
  }
}

void fail_with_status(std::string_view what, const core::OutboundResponse& response) {
  // A sync refused for its pace fails like any other; the next run resumes
  // from the stored cursor, and the log says when the service wants us back.
  if (response.status == 429) {
    core::log::warnf(kLogTarget, "{} returned 429, Retry-After: {}", what,
                     outside_text(response.retry_after.value_or("(none)")));
  }
  fail(ErrorKind::Provider, std::string(what) + " returned " + core::status_text(response.status) + ": " +
                                outside_text(response.body));
}

Json parse_answer(const core::OutboundResponse& response) {
  try {
    return Json::parse(response.body);
  } catch (const std::exception& e) {
    fail(ErrorKind::Provider, std::string("parse JSON: ") + e.what());
  }
}

std::optional<std::string> first_json_array_value(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(std::string(key));
  if (it == value.end() || !it->is_array()) return std::nullopt;
  for (const auto& element : *it) {
    if (!element.is_object()) continue;
    const auto v = element.find("value");
    if (v != element.end() && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  }
  return std::nullopt;
}

Page parse_mollie_payments_page(const Json& page) { return mollie_page(page, "/_embedded/payments", nullptr); }
Page parse_mollie_settlements_page(const Json& page) {
  return mollie_page(page, "/_embedded/settlements", "reference");
}
Page parse_stripe_list_page(const Json& page) { return stripe_page(page, nullptr); }
Page parse_stripe_payouts_page(const Json& page) { return stripe_page(page, "statement_descriptor"); }

bool is_company_domain(std::string_view text) {
  if (text.empty() || text.size() > 63) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

namespace {

struct PipedriveConfig {
  std::optional<std::string> company_domain;
  static constexpr std::string_view record_name = "PipedriveConfig";
  static constexpr auto record_fields() {
    return std::make_tuple(http::records::field("company_domain", &PipedriveConfig::company_domain));
  }
};

// Unreadable as the record: no company domain.
std::optional<std::string> company_domain_of(const Json& config) {
  const auto record = read_config_record<PipedriveConfig>(config);
  return record ? record->company_domain : std::nullopt;
}

}  // namespace

bool pipedrive_config_fits(const Json& config) { return read_config_record<PipedriveConfig>(config).has_value(); }

void check_pipedrive_config(const Json& config) {
  const auto domain = company_domain_of(config);
  if (domain && !domain->empty() && !is_company_domain(*domain)) {
    fail(ErrorKind::Config, "company_domain is not a Pipedrive subdomain");
  }
}

PipedriveSettings parse_pipedrive_config(const Json& config, const Json& credentials) {
  PipedriveSettings out;
  out.api_token = require_credential(credentials, "api_token");
  check_pipedrive_config(config);
  if (auto mock = mock_base_url(config)) {
    out.base_url = *mock;
    return out;
  }
  const auto domain = company_domain_of(config);
  if (!domain || domain->empty()) fail(ErrorKind::Config, "company_domain missing");
  out.base_url = "https://" + *domain + ".pipedrive.com/api/v1";
  return out;
}

YapilyClientConfig parse_yapily_config(const Json& config, const Json& credentials) {
  YapilyClientConfig out;
  out.application_id = require_credential(credentials, "application_id");
  out.application_secret = require_credential(credentials, "application_secret");
  out.base_url = mock_base_url(config).value_or(kYapilyBase);
  return out;
}

std::string parse_employes_company(const Json& config) {
  const auto id = config_text(config, "company_id");
  if (!id || id->empty()) fail(ErrorKind::Config, "company_id missing");
  return *id;
}

std::string loket_base_url(const Json& config) {
  const auto mock = mock_base_url(config);
  return mock && !mock->empty() ? *mock : kLoketBase;
}

std::string employes_base_url(const Json& config) {
  const auto mock = mock_base_url(config);
  return mock && !mock->empty() ? *mock : kEmployesBase;
}

void check_mollie_key_mode(std::string_view api_key, bool sandbox) {
  const bool test_key = api_key.substr(0, 5) == "test_";
  const bool live_key = api_key.substr(0, 5) == "live_";
  if (!test_key && !live_key) {
    fail(ErrorKind::InvalidCredentials, "a Mollie API key must start with test_ or live_");
  }
  if (test_key && !sandbox) {
    fail(ErrorKind::Config, "een live-integratie verwacht een live-sleutel (live_), maar kreeg een test-sleutel (test_)");
  }
  if (live_key && sandbox) {
    fail(ErrorKind::Config, "een sandbox-integratie verwacht een test-sleutel (test_), maar kreeg een live-sleutel (live_)");
  }
}

}  // namespace morvinta::integrations
