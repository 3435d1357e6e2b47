/*
 * Gives the shape of the rows that the module's lists answer, with one field table per struct
 * serving both directions. rec::map_rows fills a struct from a query by column name, and
 * rec::to_json writes the result, as get_vat_return_status does for VatReturnRow. A key therefore
 * has to match its selected column unless from_column names another, and moving an entry in a
 * table changes the order of the JSON keys. Amounts and dates are held as text here, not as
 * core::Decimal or core::Date.
 */
#pragma once
// The records the module's lists answer, mapped from their rows by name and
// written in the key order of their field tables.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::vat {

namespace rec = morvinta::http::records;

// Has the same seven keys in the same order as the VatRatePeriod body, so a listed period looks
// like one that is sent. A stored row has its number, which is why id is not optional here.
struct VatRatePeriodRow {
  std::int64_t id = 0;
  std::string company_id;
  std::string vat_code_id;
  // Text, so the listing passes on the digits it was given without a numeric conversion.
  std::string rate;
  std::string valid_from;
  // Empty for a period without an end date.
  std::optional<std::string> valid_to;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "VatRatePeriodRow";
  static constexpr auto record_fields() {
    using R = VatRatePeriodRow;
    return std::make_tuple(rec::field("id", &R::id), rec::field("company_id", &R::company_id),
                           rec::field("vat_code_id", &R::vat_code_id), rec::field("rate", &R::rate),
                           rec::field("valid_from", &R::valid_from), rec::field("valid_to", &R::valid_to),
                           rec::field("description", &R::description));
  }
};

// The snapshot is stored as JSON text; a text that does not parse lists as
// null.
struct VatReturnRow {
  std::string period_type;
  std::int64_t period_number = 0;
  std::string filed_at;
  // Optional because mark_vat_return_filed can store a filing without a known filer; the reference
  // may be absent in the same way.
  std::optional<std::string> filed_by;
  std::optional<std::string> reference;
  // Not wrapped in an optional: a JSON value can itself be null, which covers a missing snapshot
  // as well.
  nlohmann::ordered_json rubrieken;

  static constexpr std::string_view record_name = "VatReturnRow";
  static constexpr auto record_fields() {
    using R = VatReturnRow;
    // The last entry is the one whose key and column differ: clients see "rubrieken", the query
    // selects rubrieken_json. Renaming the column means changing from_column and the SELECT in
    // get_vat_return_status together.
    return std::make_tuple(rec::field("period_type", &R::period_type), rec::field("period_number", &R::period_number),
                           rec::field("filed_at", &R::filed_at), rec::field("filed_by", &R::filed_by),
                           rec::field("reference", &R::reference),
                           rec::field("rubrieken", &R::rubrieken, rec::from_column("rubrieken_json")));
  }
};

// One period of one fiscal year with its four amounts. None of the members is optional, so a query
// that fills it has to supply a value for each.
struct PeriodTotalRow {
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  std::string total_purchases;
  std::string total_sales;
  std::string margin;
  std::string vat_on_margin;

  static constexpr std::string_view record_name = "PeriodTotalRow";
  static constexpr auto record_fields() {
    using R = PeriodTotalRow;
    return std::make_tuple(rec::field("fiscal_year", &R::fiscal_year), rec::field("period_number", &R::period_number),
                           rec::field("total_purchases", &R::total_purchases),
                           rec::field("total_sales", &R::total_sales), rec::field("margin", &R::margin),
                           rec::field("vat_on_margin", &R::vat_on_margin));
  }
};

// One margin good with its margin and the VAT on it (none before a sale).
struct MarginGood {
  std::string id;
  std::string company_id;
  std::string description;
  std::string purchase_date;
  std::string purchase_price;
  std::optional<std::string> purchase_relation_id;
  // Optional, since a good can exist without a purchase booking; CreateGoodBody leaves auto_book
  // open too. It is a number, while the relation ids are text.
  std::optional<std::int64_t> purchase_transaction_id;
  // The sale members are optional because a good is listed before it is sold as well.
  std::optional<std::string> sale_date;
  std::optional<std::string> sale_price;
  std::optional<std::string> sale_relation_id;
  std::optional<std::int64_t> sale_transaction_id;
  std::string status;
  std::string category;
  std::string created_at;
  std::optional<std::string> margin;
  std::optional<std::string> vat_on_margin;

  static constexpr std::string_view record_name = "MarginGood";
  static constexpr auto record_fields() {
    using R = MarginGood;
    // Margin and vat_on_margin are the two entries with a default, so they may be absent where the
    // other keys are expected.
    return std::make_tuple(
        rec::field("id", &R::id), rec::field("company_id", &R::company_id),
        rec::field("description", &R::description), rec::field("purchase_date", &R::purchase_date),
        rec::field("purchase_price", &R::purchase_price),
        rec::field("purchase_relation_id", &R::purchase_relation_id),
        rec::field("purchase_transaction_id", &R::purchase_transaction_id), rec::field("sale_date", &R::sale_date),
        rec::field("sale_price", &R::sale_price), rec::field("sale_relation_id", &R::sale_relation_id),
        rec::field("sale_transaction_id", &R::sale_transaction_id), rec::field("status", &R::status),
        rec::field("category", &R::category), rec::field("created_at", &R::created_at),
        rec::field("margin", &R::margin, rec::defaults_to_none),
        rec::field("vat_on_margin", &R::vat_on_margin, rec::defaults_to_none));
  }
};

// One stored rubriek of the OB mapping: its accounts in ascending order and
// the description of its first row.
struct ObRubriekMappingItem {
  std::string rubriek;
  std::vector<std::string> account_ids;
  // Always a string here, whereas SaveObMappingBody may leave the description out.
  std::string description;

  static constexpr std::string_view record_name = "ObRubriekMappingItem";
  static constexpr auto record_fields() {
    using R = ObRubriekMappingItem;
    return std::make_tuple(rec::field("rubriek", &R::rubriek), rec::field("account_ids", &R::account_ids),
                           rec::field("description", &R::description));
  }
};

}  // namespace morvinta::vat
