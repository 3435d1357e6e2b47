#pragma once
// Cash and result through the year: the weekly liquidity forecast, the
// liquid balance per period and the revenue and costs per period. Liquid
// accounts are those whose id begins "10" or "11", receivables "13",
// payables "16", revenue "8" and costs "4"; no setting changes them.
// Balances are the trial balance's: a year's start as year_opening.hpp
// defines it, and its movements.
// REQUIRES: the lease is inside the report's one read transaction.
#include <cstdint>
#include <string>

#include "core/dates.hpp"
#include "modules/reports/ledger_reports.hpp"

namespace morvinta::reports {

// `weeks` 1..52 and `payment_days` as the caller settled them.
Json liquidity_forecast(storage::Lease& lease, const std::string& company, std::uint32_t weeks,
                        std::int64_t payment_days, core::Date today);
Json liquidity_trend(storage::Lease& lease, const std::string& company, std::int32_t year);
// `kind` "both", "revenue" or "expense"; any other kind answers no series.
Json monthly_trend(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& kind);

// A template's net effect on the liquid accounts per run, from its lines
// (a JSON array of lines); zero for anything unreadable.
core::Decimal template_liquid_amount(const std::string& lines_json);

}  // namespace morvinta::reports
