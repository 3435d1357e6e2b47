/*
 * Reads reference rates and the currency list from an outside HTTP service and stores them.
 * fetch_reference_rates writes nothing; its FetchedRates goes to store_reference_rates, which
 * saves them in one transaction, while sync_currency_list does both steps itself. The request and
 * the parsing are over before a write transaction opens, so a slow service does not hold up other
 * writers. Trouble with the service, from a failed connection to text that is not JSON, surfaces
 * as an import error.
 */
#include "modules/currency/rate_feed.hpp"

#include <cstdio>

#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/outbound_http.hpp"
#include "core/totp.hpp"
#include "core/version.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::currency {

namespace {

using core::ApiError;

// Trailing slashes are removed because the callers append paths that start with one.
std::string service_url(storage::Pool& pool) {
  std::string url = storage::get_setting(pool, "default", "fx_rate_service_url", kDefaultRateServiceUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Turns transport failures into import errors that open with the caller's text. An HTTP error
// status comes back as an ordinary response, so each caller checks for 200 to 299 itself.
core::OutboundResponse get(const std::string& url, const char* failure) {
  core::OutboundRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  request.user_agent = std::string("Morvinta/") + std::string(core::kProgramVersion);
  request.peers = core::configured_url_peers();
  try {
    return core::send_outbound(request);
  } catch (const core::OutboundError& e) {
    throw ApiError::import_error(std::string(failure) + e.what());
  }
}

nlohmann::ordered_json parse_json(const std::string& body) {
  try {
    return nlohmann::ordered_json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw ApiError::import_error(std::string("Invalid JSON: ") + e.what());
  }
}

// 1 / value with six decimals, correctly rounded from the double.
std::string inverse_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", 1.0 / value);
  return buffer;
}

}  // namespace

FetchedRates fetch_reference_rates(storage::Pool& pool, const RateRequest& request) {
  const std::string path = request.date == "latest" ? "/v1/latest" : "/v1/" + core::percent_encode(request.date);
  const std::string url = service_url(pool) + path + "?base=" + core::percent_encode(request.base) +
                          "&symbols=" + core::percent_encode(request.currencies);
  const auto response = get(url, "Could not fetch rates: ");
  if (response.status < 200 || response.status > 299) {
    throw ApiError::import_error("Provider returned error " + core::status_text(response.status) + ": " + url);
  }
  const auto doc = parse_json(response.body);
  FetchedRates out;
  // The service's own day wins over the requested text, so an answer to "latest" is filed under
  // the day it names.
  out.date = doc.is_object() && doc.contains("date") && doc["date"].is_string() ? doc["date"].get<std::string>()
                                                                                   : request.date;
  // An answer without a rates object counts as no rates rather than an error; storing it then
  // saves 0.
  if (!doc.is_object() || !doc.contains("rates") || !doc["rates"].is_object()) return out;
  for (const auto& [code, value] : doc["rates"].items()) {
    const double number = value.is_number() ? value.get<double>() : 0.0;
    if (number == 0.0) continue;
    // The service quotes units of code for one unit of base, and the opposite direction is stored:
    // with base EUR, USD 1.25 becomes 1 / 1.25 = "0.800000", the rate from USD to EUR. Zeros are
    // skipped above because they have no inverse.
    out.rates.emplace_back(code, inverse_text(number));
  }
  return out;
}

std::int64_t store_reference_rates(storage::Pool& pool, const std::string& base, const FetchedRates& fetched) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    std::int64_t saved = 0;
    for (const auto& [code, rate] : fetched.rates) {
      books::save_exchange_rate(lease, code, base, rate, fetched.date);
      ++saved;
    }
    tx.commit();
    return saved;
  });
}

CurrencySync sync_currency_list(storage::Pool& pool) {
  const auto response = get(service_url(pool) + "/v1/currencies", "Could not fetch currencies: ");
  if (response.status < 200 || response.status > 299) {
    throw ApiError::import_error("Provider returned error " + core::status_text(response.status));
  }
  const auto doc = parse_json(response.body);
  if (!doc.is_object()) throw ApiError::import_error("Invalid JSON: expected an object of currency names");
  // The names are checked ahead of the transaction because get<std::string>() further down throws
  // a JSON exception on anything else. One bad name refuses the whole list before a row is
  // written.
  for (const auto& [code, name] : doc.items()) {
    if (!name.is_string()) throw ApiError::import_error("Invalid JSON: the name of " + code + " is not a text");
  }
  CurrencySync out;
  out.total_available = static_cast<std::int64_t>(doc.size());
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    for (const auto& [code, name] : doc.items()) {
      storage::CachedQuery q(lease,
                             "INSERT OR IGNORE INTO currencies (code, name, symbol, decimals, active) "
                             "VALUES (?1, ?2, ?3, 2, 0)");
      q->bind(1, code);
      q->bind(2, name.get<std::string>());
      q->bind(3, code);
      // An ignored insert counts 0 and a new row 1, so a list of 30 with 28 known codes gives
      // total_available 30 and added 2.
      out.added += q->exec();
    }
    tx.commit();
  });
  return out;
}

}  // namespace morvinta::currency
