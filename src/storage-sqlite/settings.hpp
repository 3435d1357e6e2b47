#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::storage {

class Pool;
class Lease;

// A company's setting, else the same key of company "default", else the
// fallback. A failing query counts as no row; never throws.
std::string get_setting(Pool& pool, std::string_view company_id, std::string_view key, std::string_view fallback);

// The same on the caller's connection, inside its transaction.
std::string get_setting(Lease& conn, std::string_view company_id, std::string_view key, std::string_view fallback);

// Writes the company's value of a setting, keeping the description of the
// row it replaces (else the empty text). The insert trigger refuses a
// company that does not exist. Throws Storage.
void upsert_setting(Lease& lease, std::string_view company_id, std::string_view key, std::string_view value);
// A company's own value of a setting, without the fallback to "default";
// none when it has no row (or the query fails). Never throws.
std::optional<std::string> get_own_setting(Pool& pool, std::string_view company_id, std::string_view key);
// The same on the caller's connection, inside its transaction.
std::optional<std::string> get_own_setting(Lease& conn, std::string_view company_id, std::string_view key);

// The base currency of a company's books: its own setting base_currency,
// else the installation's (company "default"), else EUR; a blank value is
// none. Never throws (a failing query counts as no row).
std::string company_base_currency(Pool& pool, std::string_view company_id);
std::string company_base_currency(Lease& conn, std::string_view company_id);
// The same rule as an SQL expression over the company bound to ?`company`,
// for the statement that stores a booking naming no currency.
std::string company_base_currency_sql(int company);

}  // namespace morvinta::storage
