#pragma once
// The reference-rate service: the European Central Bank's daily rates and
// its currency list, read as JSON from the address in the setting
// `fx_rate_service_url` (company "default"). No HTTP types of our own
// server here; the background or a test may call these directly.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::currency {

// The provider's public address, and the service address an installation
// uses until it sets `fx_rate_service_url`.
inline constexpr const char* kRateProviderUrl = "https://www.frankfurter.app";
inline constexpr const char* kDefaultRateServiceUrl = "https://api.frankfurter.app";

struct RateRequest {
  std::string base = "EUR";
  std::string date = "latest";  // "latest" or a day
  std::string currencies = "USD,GBP,CHF,SEK,DKK,NOK,PLN,CZK,JPY,CNY";
};

struct FetchedRates {
  std::string date;  // the service's "date", else the requested date text
  // code -> the rate stored: 1 / the service's number, six decimals; the
  // service's zeros and non-numbers are left out.
  std::vector<std::pair<std::string, std::string>> rates;
};

// GETs the rates of one day. Throws Import "Could not fetch rates: ...",
// "Provider returned error 503 Service Unavailable: <address>" or
// "Invalid JSON: ...".
FetchedRates fetch_reference_rates(storage::Pool& pool, const RateRequest& request);

// Stores fetched rates as (code -> base) through the books' checked write,
// all or none, in one transaction; returns how many were stored. Throws
// Validation (a rate that rounds to zero at six places) or Storage.
std::int64_t store_reference_rates(storage::Pool& pool, const std::string& base, const FetchedRates& fetched);

struct CurrencySync {
  std::int64_t total_available = 0;
  std::int64_t added = 0;
};

// Adds each currency of the service's list that is missing, inactive, with
// its code as symbol and 2 decimals; known codes stay as they are. Throws
// Import or Storage; the inserts are one transaction.
CurrencySync sync_currency_list(storage::Pool& pool);

}  // namespace morvinta::currency
