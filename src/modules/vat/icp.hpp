#pragma once
// The ICP listing: a quarter's intra-community supplies per customer in
// another EU member state, goods and services apart, from the posted lines
// on the accounts the settings name. Lines that cannot be placed become
// warnings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

// The listing as JSON ({"year", "quarter", "period_from", "period_to",
// "items", "warnings", "total_goods", "total_services", "grand_total"}).
// A quarter outside 1..4 is Validation "error.invalid_quarter|quarter=N".
// The quarter is the calendar quarter of `year`: its bookings are those of
// the stored periods that lie in its days (books/return_days.hpp), so a
// fiscal year that starts in another month still selects the right ones
// and a day no stored period holds counts nowhere; the year-end closing
// booking is left out.
nlohmann::ordered_json build_icp_listing(storage::Pool& pool, std::string_view company_id, std::int32_t year,
                                         std::uint8_t quarter);

// The ";"-separated file of a listing: head line, one line per item, totals.
std::string icp_listing_csv(const nlohmann::ordered_json& listing);

// A comma-separated account list: pieces trimmed, empty ones dropped.
std::vector<std::string> split_account_list(std::string_view value);

// The listing's accounts: the settings icp_goods_accounts (built in
// "80003") and icp_services_accounts (built in none), read on `lease`.
struct IcpAccounts {
  std::vector<std::string> goods, services;
};
IcpAccounts icp_accounts(storage::Lease& lease, std::string_view company_id);

}  // namespace morvinta::vat
