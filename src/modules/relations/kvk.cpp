// The company-register lookup: fills a relation's name, legal form and
// visiting address from the Dutch company register by its 8-digit number.
// The register's address and key are installation-wide settings.

#include <chrono>

#include "http/app_state.hpp"
#include "modules/relations/handlers.hpp"
#include "modules/relations/records.hpp"
#include "core/api_error.hpp"
#include "core/outbound_http.hpp"
#include "core/text.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/secret_settings.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kDefaultUrl = "https://api.kvk.nl/api/v1/zoeken";
constexpr long kTimeoutSeconds = 15;

bool is_register_number(std::string_view nr) {
  if (nr.size() != 8) return false;
  for (char c : nr) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

using Answer = core::OutboundResponse;

Answer fetch(const std::string& url, const std::string& api_key) {
  core::OutboundRequest request;
  request.url = url;
  request.headers = {"apikey: " + api_key};
  request.timeout = std::chrono::seconds(kTimeoutSeconds);
  request.peers = core::configured_url_peers();
  try {
    // The key travels only to the configured address, never onward.
    return core::send_outbound(request);
  } catch (const core::OutboundError& e) {
    throw ApiError::storage(std::string("kvk lookup failed: ") + e.what());
  }
}

// The element at `key` when it is a non-empty array.
const nlohmann::json* results_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->empty()) return nullptr;
  return &*it;
}

const nlohmann::json* string_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

Json map_kvk_search_result(const nlohmann::json& document, const std::string& number) {
  Json out;
  out["kvk_nummer"] = number;
  const nlohmann::json* results = results_of(document, "resultaten");
  if (results == nullptr && document.is_object()) {
    const auto embedded = document.find("_embedded");
    if (embedded != document.end()) results = results_of(*embedded, "resultaten");
  }
  if (results == nullptr) return out;
  const nlohmann::json& result = (*results)[0];
  if (const auto* name = string_at(result, "handelsnaam")) {
    out["naam"] = name->get<std::string>();
  } else if (const auto* plain = string_at(result, "naam")) {
    out["naam"] = plain->get<std::string>();
  }
  if (const auto* form = string_at(result, "rechtsvorm")) out["rechtsvorm"] = form->get<std::string>();

  const nlohmann::json* address = nullptr;
  if (result.is_object()) {
    const auto list = result.find("adressen");
    if (list != result.end() && list->is_array() && !list->empty()) {
      for (const auto& candidate : *list) {
        const auto* type = string_at(candidate, "type");
        if (type != nullptr && type->get<std::string>() == "bezoekadres") {
          address = &candidate;
          break;
        }
      }
      if (address == nullptr) address = &(*list)[0];
    }
  }
  if (address == nullptr) return out;
  if (const auto* street = string_at(*address, "straatnaam")) {
    std::string house;
    if (address->is_object()) {
      const auto nr = address->find("huisnummer");
      if (nr != address->end()) {
        if (nr->is_string()) {
          house = nr->get<std::string>();
        } else if (nr->is_number_integer() && !(nr->is_number_unsigned() && nr->get<std::uint64_t>() >
                                                                            static_cast<std::uint64_t>(INT64_MAX))) {
          house = std::to_string(nr->get<std::int64_t>());
        }
      }
    }
    out["straat"] = house.empty() ? street->get<std::string>() : street->get<std::string>() + " " + house;
  }
  for (const char* key : {"postcode", "plaats", "land"}) {
    if (const auto* value = string_at(*address, key)) out[key] = value->get<std::string>();
  }
  return out;
}

Response handle_lookup_kvk(RequestContext& ctx) {
  const auto q = ctx.query<KvkLookupQuery>();
  const std::string number = core::trim_unicode(q.nr.value_or(""));
  if (!is_register_number(number)) throw ApiError::validation("error.kvk.invalid_number");
  auto& pool = *ctx.app().pool;
  const std::string key = storage::get_secret_setting(pool, "default", "kvk_api_key");
  if (key.empty()) throw ApiError::validation("error.kvk.api_key_missing");
  std::string base = storage::get_setting(pool, "default", "kvk_api_url", kDefaultUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();

  const Answer answer = fetch(base + "?kvkNummer=" + number, key);
  if (answer.status >= 200 && answer.status <= 299) {
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(answer.body);
    } catch (const nlohmann::json::exception& e) {
      throw ApiError::storage(std::string("kvk parse: ") + e.what());
    }
    return Response::json(map_kvk_search_result(document, number));
  }
  const char* error_key = answer.status == 401 || answer.status == 403 ? "error.kvk.api_key_invalid"
                          : answer.status == 404                      ? "error.kvk.not_found"
                                                                      : "error.kvk.lookup_failed";
  const std::string body = core::is_valid_utf8(answer.body) ? answer.body : std::string();
  throw ApiError::validation(std::string(error_key) + "|status=" + std::to_string(answer.status) + " " +
                             core::reason_phrase(answer.status) + "&body=" + core::utf8_prefix(body, 200));
}

}  // namespace morvinta::relations
