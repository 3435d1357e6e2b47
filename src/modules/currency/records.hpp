/*
 * Carries the currency routes' data between HTTP and C++ as plain structs that describe
 * themselves. Each request or row struct pairs its wire names with member pointers in a constexpr
 * tuple, under a record_name for bodies and rows or a query_name for query strings. Handlers then
 * ask for a whole struct, as ctx.query<RateFetchQuery>() does, and pass lists to records::to_json.
 * RevaluationLineItem is declared elsewhere without such a description, so a RecordSpec
 * specialisation at the end supplies it from outside.
 */
#pragma once
// The records of the currency routes, declared once: request bodies, query
// strings and the rows the lists answer.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"
#include "modules/currency/revaluation.hpp"

namespace morvinta::currency {

namespace rec = morvinta::http::records;

// ---- request bodies -----------------------------------------------------------

struct SaveCurrencyBody {
  std::string code;
  std::string name;
  // Optional members keep "not sent" apart from an empty text, a 0 or a false, so code that saves
  // the currency can tell them apart.
  std::optional<std::string> symbol;
  std::optional<std::int32_t> decimals;
  std::optional<bool> active;

  static constexpr std::string_view record_name = "SaveCurrencyBody";
  static constexpr auto record_fields() {
    using B = SaveCurrencyBody;
    // The string is the name on the wire and the pointer the member behind it. Renaming a member
    // leaves clients untouched, while changing the string changes the interface. A new member
    // needs an entry here as well, as nothing else ties it to a name.
    return std::make_tuple(rec::field("code", &B::code), rec::field("name", &B::name),
                           rec::field("symbol", &B::symbol), rec::field("decimals", &B::decimals),
                           rec::field("active", &B::active));
  }
};

struct SaveRateBody {
  std::string from_currency;
  std::optional<std::string> to_currency;
  // Text rather than a floating-point number, so the decimal digits stay as sent: 0.1, for one,
  // has no exact binary double.
  std::string rate;
  std::string date;

  static constexpr std::string_view record_name = "SaveRateBody";
  static constexpr auto record_fields() {
    using B = SaveRateBody;
    return std::make_tuple(rec::field("from_currency", &B::from_currency), rec::field("to_currency", &B::to_currency),
                           rec::field("rate", &B::rate), rec::field("date", &B::date));
  }
};

struct ToggleCurrencyBody {
  std::string code;
  // A plain bool, unlike the optional in SaveCurrencyBody: the struct has two states and starts at
  // false.
  bool active = false;

  static constexpr std::string_view record_name = "ToggleCurrencyBody";
  static constexpr auto record_fields() {
    using B = ToggleCurrencyBody;
    return std::make_tuple(rec::field("code", &B::code), rec::field("active", &B::active));
  }
};

// ---- query strings ------------------------------------------------------------

struct RateListQuery {
  std::optional<std::string> from;
  static constexpr std::string_view query_name = "RateListQuery";
  static constexpr auto query_fields() { return std::make_tuple(rec::field("from", &RateListQuery::from)); }
};

struct ConvertQuery {
  // Decimal text for the same reason as the rate in SaveRateBody.
  std::string amount;
  std::string from;
  std::optional<std::string> to;
  std::optional<std::string> date;

  static constexpr std::string_view query_name = "ConvertQuery";
  static constexpr auto query_fields() {
    using Q = ConvertQuery;
    return std::make_tuple(rec::field("amount", &Q::amount), rec::field("from", &Q::from), rec::field("to", &Q::to),
                           rec::field("date", &Q::date));
  }
};

struct CurrencyCodeQuery {
  std::optional<std::string> code;
  static constexpr std::string_view query_name = "CurrencyCodeQuery";
  static constexpr auto query_fields() { return std::make_tuple(rec::field("code", &CurrencyCodeQuery::code)); }
};

struct RateFetchQuery {
  // When absent, fetch_exchange_rates falls back to its one known provider; the other three
  // override RateRequest only when present.
  std::optional<std::string> provider;
  std::optional<std::string> base;
  std::optional<std::string> date;
  std::optional<std::string> currencies;

  static constexpr std::string_view query_name = "RateFetchQuery";
  static constexpr auto query_fields() {
    using Q = RateFetchQuery;
    return std::make_tuple(rec::field("provider", &Q::provider), rec::field("base", &Q::base),
                           rec::field("date", &Q::date), rec::field("currencies", &Q::currencies));
  }
};

// Shared by the preview and the booking, so both read the same parameters. Both take the company
// from query_company(ctx) instead of reading company_id here.
struct RevaluationQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // The starting 0 is no valid period: check_period refuses it with
  // "error.invalid_period|period=0". 1 to 12 pass, and 13 passes only if the year has at least 13
  // stored periods.
  std::uint8_t period = 0;
  // When absent, default_as_of fills it with the last day of the period. For year 2024 and period
  // 2 without a stored period that is 2024-02-29.
  std::optional<std::string> as_of;

  static constexpr std::string_view query_name = "RevaluationQuery";
  static constexpr auto query_fields() {
    using Q = RevaluationQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("year", &Q::year),
                           rec::field("period", &Q::period), rec::field("as_of", &Q::as_of));
  }
};

// ---- rows ---------------------------------------------------------------------

struct CurrencyRow {
  std::string code;
  std::string name;
  // Not optional here, though it is in SaveCurrencyBody: a row always has a text for it, possibly
  // empty.
  std::string symbol;
  std::int32_t decimals = 0;
  bool active = false;

  static constexpr std::string_view record_name = "CurrencyRow";
  static constexpr auto record_fields() {
    using R = CurrencyRow;
    return std::make_tuple(rec::field("code", &R::code), rec::field("name", &R::name), rec::field("symbol", &R::symbol),
                           rec::field("decimals", &R::decimals), rec::field("active", &R::active));
  }
};

struct ExchangeRateRow {
  std::int64_t id = 0;
  std::string from_currency;
  std::string to_currency;
  std::string rate;
  std::string date;

  static constexpr std::string_view record_name = "ExchangeRateRow";
  static constexpr auto record_fields() {
    using R = ExchangeRateRow;
    return std::make_tuple(rec::field("id", &R::id), rec::field("from_currency", &R::from_currency),
                           rec::field("to_currency", &R::to_currency), rec::field("rate", &R::rate),
                           rec::field("date", &R::date));
  }
};

}  // namespace morvinta::currency

namespace morvinta::http::records {

// One item of the revaluation preview, as the revaluation worked it out;
// the four amounts are written as decimal text.
template <>
struct RecordSpec<currency::RevaluationLineItem> {
  using L = currency::RevaluationLineItem;
  static constexpr std::string_view name = "RevaluationLineItem";
  // The amounts of payables arrive with their sign turned, so an open debt is positive. A debt
  // held at 100.00 and now worth 103.00 has delta 3.00, which the booking counts as a loss.
  static constexpr auto fields = std::make_tuple(
      field("account_id", &L::account_id), field("relation_id", &L::relation_id),
      field("invoice_ref", &L::invoice_ref), field("currency", &L::currency),
      field("original_amount", &L::original_amount), field("historical_base", &L::historical_base),
      field("current_base", &L::current_base), field("delta", &L::delta));
};

}  // namespace morvinta::http::records
