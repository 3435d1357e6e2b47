#pragma once
// What every annual-report handler does before its own work: the company it
// acts on, checked with the key its kind of request needs, and the fiscal
// years it accepts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/router.hpp"

namespace morvinta::annual_report {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kViewKey = "report.view";
inline constexpr std::string_view kManageKey = "ledger.manage";

// The query string's company ("default" when absent); the caller needs
// "report.view" there.
std::string reading_company(http::RequestContext& ctx);
// The query string's company for a change; the caller needs "ledger.manage".
std::string changing_company(http::RequestContext& ctx);
// The company a body names for a change: the caller must be allowed to act
// on it and hold "ledger.manage" there.
std::string changing_company(http::RequestContext& ctx, const std::optional<std::string>& requested);
// A company one item of a list names besides the request's own: the caller
// must be allowed to act on it and hold "ledger.manage" there. The route's
// rule judges only the request's company, so each listed one is checked
// here; a company named by the query binds the whole request.
std::string listed_company(http::RequestContext& ctx, const std::string& company);

// Validation "Invalid year: {year}" for a year outside 1..9999, before any
// work is done for it.
void check_year(std::int64_t year);

// Runs a DELETE whose ?1 is a row's id and ?2 its company; the number of
// rows it deleted.
int delete_company_row(http::RequestContext& ctx, const std::string& sql, const std::string& id,
                       const std::string& company);
int delete_company_row(http::RequestContext& ctx, const std::string& sql, std::int64_t id, const std::string& company);

// A JSON reply with status 200.
http::Response reply(const Json& body);

}  // namespace morvinta::annual_report
