#pragma once
// What the providers share: their HTTP calls, URL encoding, page and
// configuration readers, the Mollie key check and the random token.
//
// Where credentials may travel: only to https addresses, never through a
// redirect. "mock_base_url" (a test double's address) is honoured only when
// the server runs with MORVINTA_ALLOW_MOCK_BASE_URL=1 and the address is on
// this machine (127.0.0.1, ::1, localhost); elsewhere it is refused, so a
// configuration cannot send stored credentials to a host of its choosing.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/outbound_http.hpp"
#include "http/records/body.hpp"
#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

inline constexpr std::string_view kUserAgent = "Morvinta/0.95.38";
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

std::string url_encode(std::string_view text);
// The first `max` characters and "…" when the text has more.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);
// A text from outside (an answer body, an aggregator's error) as it may be
// logged or stored: control characters escaped, at most 200 characters.
std::string outside_text(std::string_view text);
// 32 random bytes as 64 lower-case hex digits.
std::string generate_hex_token();
bool is_hex_token(std::string_view text);

// A test double's address is acceptable here (see above).
bool mock_base_url_allowed(std::string_view url);
// Config when the configuration carries a "mock_base_url" this server does
// not honour; create and update refuse such a configuration.
void check_mock_base_url(const Json& config);
// The configuration's honoured "mock_base_url" (also ""), else none;
// Config when it is present and not honoured.
std::optional<std::string> mock_base_url(const Json& config);

// One provider call: user agent, the time-out (capped by
// MORVINTA_PROVIDER_TIMEOUT_SECONDS), https only unless the address is an
// honoured test double, no redirects, at most 16 MiB of answer. Network with
// the client's text when no answer came; the sync deadline is checked first.
core::OutboundResponse send_provider_request(core::OutboundRequest request, std::chrono::seconds timeout,
                                             const SyncContext* context = nullptr);

// "Tink /transactions returned 500 Internal Server Error: <body cut to 200>".
// A 429 fails like any other status (the next run resumes from the stored
// cursor); its Retry-After is logged.
[[noreturn]] void fail_with_status(std::string_view what, const core::OutboundResponse& response);
inline bool is_success(const core::OutboundResponse& response) {
  return response.status >= 200 && response.status <= 299;
}
// Provider "parse JSON: ..." for a body that is not JSON.
Json parse_answer(const core::OutboundResponse& response);

// A credential that is a non-empty text, else none.
std::optional<std::string> credential_text(const Json& credentials, const char* key);
// The same, or InvalidCredentials "<key> missing".
std::string require_credential(const Json& credentials, const char* key);
// A member that is an integer in the signed 64-bit range, else none.
std::optional<std::int64_t> int64_member(const Json& object, const char* key);
// A member that is a text, else "".
std::string text_member_or_empty(const Json& object, const char* key);

// A configuration record read out of the stored configuration, object or
// array form; none when the value does not fit it (the caller then takes
// the record's empty form).
template <class T>
std::optional<T> read_config_record(const Json& config) {
  try {
    return http::records::read_json_document<T>(config.dump());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The value at a JSON pointer, or null when there is none (whatever stands
// in the way: a missing member, a number, an array).
const Json* at_pointer(const Json& value, const char* pointer);

std::optional<std::string> first_json_array_value(const Json& value, std::string_view key);

struct PageItem {
  std::string id;
  std::string status;
  std::string reference;  // settlements: "reference"; payouts: "statement_descriptor"
  std::string raw;
};
struct Page {
  std::vector<PageItem> items;
  std::optional<std::string> next_cursor;
};
Page parse_mollie_payments_page(const Json& page);
Page parse_mollie_settlements_page(const Json& page);
Page parse_stripe_list_page(const Json& page);
Page parse_stripe_payouts_page(const Json& page);

// A Pipedrive company domain: the first label of the account's host,
// ^[a-z0-9-]{1,63}$, so that it cannot steer the token to another host.
bool is_company_domain(std::string_view text);
// Config when the configuration's "company_domain" is a text that is not one.
void check_pipedrive_config(const Json& config);
// Whether the configuration reads as `PipedriveConfig`.
bool pipedrive_config_fits(const Json& config);
struct PipedriveSettings {
  std::string api_token;
  std::string base_url;
};
PipedriveSettings parse_pipedrive_config(const Json& config, const Json& credentials);
struct YapilyClientConfig {
  std::string base_url;
  std::string application_id;
  std::string application_secret;
};
YapilyClientConfig parse_yapily_config(const Json& config, const Json& credentials);
// The payroll identifier "company_id" (Config "company_id missing").
std::string parse_employes_company(const Json& config);
std::string loket_base_url(const Json& config);
std::string employes_base_url(const Json& config);
// Config / InvalidCredentials when the key's mode does not fit the sandbox flag.
void check_mollie_key_mode(std::string_view api_key, bool sandbox);

}  // namespace morvinta::integrations
