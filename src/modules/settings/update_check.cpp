/*
 * Reads two settings, fetches a JSON manifest over HTTP and builds the answer on whether a newer
 * version exists. A disabled check ends before any request goes out; a refused fetch, a non-2xx
 * status or an unparsable body ends in the shared failure answer. Otherwise both version texts go
 * through the same parser and are compared as number triples.
 */
#include "modules/settings/update_check.hpp"

#include <string>

#include "core/outbound_http.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::settings {

namespace {

using Json = nlohmann::ordered_json;

// The maker's manifest; installations point `update_check_url` elsewhere.
constexpr std::string_view kDefaultManifest = "https://www.morvinta.nl/downloads/morvinta/release.json";

// Carries the same `current`, `enabled` and `update_available` keys as a finished check, so a
// reader can test these whatever the outcome; `check_failed` appears on failures only.
Json failed(const std::string& source, const std::string& reason) {
  Json out;
  out["current"] = core::kProgramVersion;
  out["enabled"] = true;
  out["update_available"] = false;
  out["check_failed"] = true;
  out["reason"] = reason;
  out["source"] = source;
  return out;
}

Json string_or_null(const nlohmann::json& doc, const char* key) {
  // The order of the tests matters: `[]` on a const document needs an object that holds the key,
  // so a manifest that is a list, or lacks the key, must stop earlier.
  if (doc.is_object() && doc.contains(key) && doc[key].is_string()) return doc[key].get<std::string>();
  return nullptr;
}

}  // namespace

std::array<std::uint32_t, 3> parse_version(std::string_view text) {
  std::string rest = core::trim_unicode(text);
  std::size_t start = rest.find_first_not_of('v');
  rest = start == std::string::npos ? std::string() : rest.substr(start);
  std::array<std::uint32_t, 3> out{0, 0, 0};
  std::size_t piece = 0, at = 0;
  // "v2.10-rc1" gives 2, then 10, then an empty piece at "r", so {2, 10, 0}. For "1.2" the
  // position ends at 4, past the size of 3, and the third piece keeps its 0.
  while (piece < 3 && at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    const std::string digits = rest.substr(at, end - at);
    // Ten digits cannot overflow the 64-bit parse, so `stoull` never throws here; the next test
    // then drops values such as 4294967296.
    if (!digits.empty() && digits.size() <= 10) {
      const unsigned long long value = std::stoull(digits);
      if (value <= 0xFFFFFFFFull) out[piece] = static_cast<std::uint32_t>(value);
    }
    ++piece;
    at = end + 1;
  }
  return out;
}

Json check_for_update(storage::Pool& pool) {
  // Only the exact text "false" switches the check off.
  const bool enabled = storage::get_setting(pool, "default", "update_check_enabled", "true") != "false";
  const std::string source = storage::get_setting(pool, "default", "update_check_url", kDefaultManifest);
  if (!enabled) {
    Json out;
    out["current"] = core::kProgramVersion;
    out["enabled"] = false;
    out["update_available"] = false;
    return out;
  }
  core::OutboundRequest request;
  request.url = source;
  request.timeout = std::chrono::seconds(5);
  request.user_agent = "Morvinta/" + std::string(core::kProgramVersion);
  request.peers = core::configured_url_peers();
  core::OutboundResponse response;
  try {
    response = core::send_outbound(request);
  } catch (const core::OutboundError& e) {
    return failed(source, std::string("fetch: ") + e.what());
  }
  if (response.status < 200 || response.status > 299) return failed(source, "HTTP " + core::status_text(response.status));
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(response.body);
  } catch (const std::exception& e) {
    return failed(source, std::string("parse: ") + e.what());
  }
  const Json latest = string_or_null(manifest, "latest");
  const std::string latest_text = latest.is_string() ? latest.get<std::string>() : "";
  Json out;
  out["current"] = core::kProgramVersion;
  out["latest"] = latest_text;
  out["released_at"] = string_or_null(manifest, "released_at");
  out["download_url"] = string_or_null(manifest, "download_url");
  out["notes"] = string_or_null(manifest, "notes");
  // Arrays compare piece by piece as numbers, so 1.10.0 is newer than 1.9.5. A manifest without a
  // usable `latest` parses as {0, 0, 0}, which is never greater.
  out["update_available"] = parse_version(latest_text) > parse_version(core::kProgramVersion);
  out["enabled"] = true;
  out["source"] = source;
  return out;
}

}  // namespace morvinta::settings
