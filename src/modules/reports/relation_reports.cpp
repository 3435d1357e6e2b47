/*
 * Sums open items per relation for the debtors or the creditors, either as plain balances or
 * spread over four age bands. Both reports take their items from relation_items, which completes
 * the question of relation_items_asked with the dates and collects the answers. They then add up
 * in a map keyed by relation id, which also sets the order of the output. Amounts are signed by
 * side, relations that net to zero are left out, and totals cover the listed relations alone.
 */
#include "modules/reports/relation_reports.hpp"

#include <array>
#include <map>

#include "books/open_items.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

// The fallback patterns apply to a company without the setting: "160%" matches each account number
// that starts with 160, such as 1600 or 16099.
std::string pattern_of(storage::Lease& lease, const std::string& company, RelationSide side) {
  return side == RelationSide::Creditors ? storage::get_setting(lease, company, "creditor_account_pattern", "160%")
                                         : storage::get_setting(lease, company, "debtor_account_pattern", "130%");
}

Json name_or_null(const std::optional<std::string>& name) { return name ? Json(*name) : Json(nullptr); }

// The relations' open items on the side's accounts, as they stand in the
// year (books/open_items.hpp): the items carried from earlier years too.
std::vector<books::OpenItem> relation_items(storage::Lease& lease, const std::string& company, std::int32_t year,
                                            RelationSide side, std::optional<core::Date> as_of,
                                            std::optional<core::Date> aged_against) {
  books::OpenItemsAsked asked = relation_items_asked(lease, company, year, side);
  asked.as_of = as_of;
  asked.aged_against = aged_against;
  std::vector<books::OpenItem> out;
  // The callback moves each item into the vector, which owns them once the read is over.
  books::read_open_items(lease, company, asked, [&](books::OpenItem& item) { out.push_back(std::move(item)); });
  return out;
}

}  // namespace

// Both dates are left unset here; relation_items fills them in, `as_of` for balances and
// `aged_against` for ageing.
books::OpenItemsAsked relation_items_asked(storage::Lease& lease, const std::string& company, std::int32_t year,
                                           RelationSide side) {
  books::OpenItemsAsked asked;
  asked.account_patterns = {pattern_of(lease, company, side)};
  asked.fiscal_year = year;
  return asked;
}

Json open_balances(storage::Lease& lease, const std::string& company, std::int32_t year, RelationSide side,
                   std::optional<core::Date> as_of) {
  struct Sums {
    Json name;
    Decimal debit, credit;
  };
  std::map<std::string, Sums> relations;
  for (const auto& item : relation_items(lease, company, year, side, as_of, std::nullopt)) {
    // Needs an item that names its relation, as the question promises; the id is dereferenced
    // without a test.
    auto& r = relations[*item.relation_id];
    r.name = name_or_null(item.relation_name);
    r.debit += item.debit;
    r.credit += item.credit;
  }
  Json items = Json::array();
  Decimal total;
  for (const auto& [relation, r] : relations) {
    // Turned by side so that what is normally open is positive: a debtor with debit 500 and credit
    // 200 has 300 open, and so has a creditor with debit 200 and credit 500. An overpaid relation
    // comes out negative and lowers the total.
    const Decimal balance = side == RelationSide::Debtors ? r.debit - r.credit : r.credit - r.debit;
    if (balance.is_zero()) continue;
    total += balance;
    items.push_back(Json{{"relation_id", relation},
                         {"relation_name", r.name},
                         {"debit", r.debit.to_string()},
                         {"credit", r.credit.to_string()},
                         {"balance", balance.to_string()}});
  }
  return Json{{"type", side == RelationSide::Debtors ? "debtors" : "creditors"},
              {"fiscal_year", year},
              {"items", std::move(items)},
              {"total_open", total.to_string()}};
}

Json ageing(storage::Lease& lease, const std::string& company, std::int32_t year, const std::string& kind,
            core::Date today) {
  const RelationSide side = kind == "creditors" ? RelationSide::Creditors : RelationSide::Debtors;
  struct Entry {
    Json name;
    std::array<Decimal, 4> bands{};
    Decimal total;
  };
  std::map<std::string, Entry> entries;
  for (const auto& item : relation_items(lease, company, year, side, std::nullopt, today)) {
    auto& e = entries[*item.relation_id];
    e.name = name_or_null(item.relation_name);
    const Decimal signed_amount = side == RelationSide::Debtors ? item.balance() : -item.balance();
    // The band's value is the index, so its order must match the names in kBands. Band and total
    // receive the same signed amount, which keeps the four bands adding up to the total.
    e.bands[static_cast<std::size_t>(item.band)] += signed_amount;
    e.total += signed_amount;
  }
  static constexpr std::array<const char*, 4> kBands{"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus"};
  Json items = Json::array();
  std::array<Decimal, 4> totals{};
  Decimal total;
  for (const auto& [relation, e] : entries) {
    // The test is on the total, not on the bands: a relation with 100 in the first band and -100
    // in the last is left out, and neither amount reaches the column totals.
    if (e.total.is_zero()) continue;
    Json item{{"relation_id", relation}, {"relation_name", e.name}};
    for (std::size_t i = 0; i < 4; ++i) {
      item[kBands[i]] = e.bands[i].to_string();
      totals[i] += e.bands[i];
    }
    item["total"] = e.total.to_string();
    total += e.total;
    items.push_back(std::move(item));
  }
  Json sums;
  // Written after the loop and for every band, so an answer without items still carries all its
  // totals.
  for (std::size_t i = 0; i < 4; ++i) sums[kBands[i]] = totals[i].to_string();
  sums["total"] = total.to_string();
  return Json{{"type", kind},
              {"fiscal_year", year},
              {"date", today.to_string()},
              {"items", std::move(items)},
              {"totals", std::move(sums)}};
}

}  // namespace morvinta::reports
