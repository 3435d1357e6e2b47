#include "modules/reports/relation_reports.hpp"

#include <array>
#include <map>

#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

std::string pattern_of(storage::Lease& lease, const std::string& company, RelationSide side) {
  return side == RelationSide::Creditors ? storage::get_setting(lease, company, "creditor_account_pattern", "160%")
                                         : storage::get_setting(lease, company, "debtor_account_pattern", "130%");
}

Json name_or_null(const SQLite::Column& c) { return c.isNull() ? Json(nullptr) : Json(c.getString()); }

// The year's posted lines with a relation on the accounts of ?3; the year's
// bookings drive the join.
constexpr const char* kRelationLines =
    " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
    "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND tl.relation_id IS NOT NULL "
    "AND tl.account_id LIKE ?3 ";

constexpr const char* kSides =
    "decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END), "
    "decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END)";

}  // namespace

Json open_balances(storage::Lease& lease, const std::string& company, std::int32_t year, RelationSide side,
                   std::optional<core::Date> as_of) {
  storage::CachedQuery q(lease, std::string("SELECT tl.relation_id, MAX(r.name), ") + kSides + kRelationLines +
                                    (as_of ? "AND t.date <= ?4 " : "") +
                                    "GROUP BY tl.relation_id ORDER BY tl.relation_id");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, pattern_of(lease, company, side));
  if (as_of) q->bind(4, as_of->to_string());
  Json items = Json::array();
  Decimal total;
  while (q->executeStep()) {
    const Decimal debit = Decimal::parse(q->getColumn(2).getString());
    const Decimal credit = Decimal::parse(q->getColumn(3).getString());
    const Decimal balance = side == RelationSide::Debtors ? debit - credit : credit - debit;
    if (balance.is_zero()) continue;
    total += balance;
    items.push_back(Json{{"relation_id", q->getColumn(0).getString()},
                         {"relation_name", name_or_null(q->getColumn(1))},
                         {"debit", debit.to_string()},
                         {"credit", credit.to_string()},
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
  // Age in whole days against ?4 (today); a date that does not read ages 0.
  storage::CachedQuery q(
      lease, std::string("SELECT tl.relation_id, MAX(r.name), "
                         "CASE WHEN age <= 30 THEN 0 WHEN age <= 60 THEN 1 WHEN age <= 90 THEN 2 ELSE 3 END AS band, ") +
                 kSides +
                 " FROM (SELECT t.company_id, t.id, COALESCE(CAST(julianday(?4) - julianday(t.date) AS INTEGER), 0) "
                 "AS age FROM transactions t WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1) t "
                 "CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
                 "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
                 "WHERE tl.relation_id IS NOT NULL AND tl.account_id LIKE ?3 "
                 "GROUP BY tl.relation_id, band ORDER BY tl.relation_id, band");
  q->bind(1, company);
  q->bind(2, year);
  q->bind(3, pattern_of(lease, company, side));
  q->bind(4, today.to_string());
  struct Entry {
    Json name;
    std::array<Decimal, 4> bands{};
    Decimal total;
  };
  std::map<std::string, Entry> entries;
  while (q->executeStep()) {
    auto& e = entries[q->getColumn(0).getString()];
    e.name = name_or_null(q->getColumn(1));
    const Decimal debit = Decimal::parse(q->getColumn(3).getString());
    const Decimal credit = Decimal::parse(q->getColumn(4).getString());
    const Decimal signed_amount = side == RelationSide::Debtors ? debit - credit : credit - debit;
    e.bands[static_cast<std::size_t>(q->getColumn(2).getInt())] += signed_amount;
    e.total += signed_amount;
  }
  static constexpr std::array<const char*, 4> kBands{"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus"};
  Json items = Json::array();
  std::array<Decimal, 4> totals{};
  Decimal total;
  for (const auto& [relation, e] : entries) {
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
  for (std::size_t i = 0; i < 4; ++i) sums[kBands[i]] = totals[i].to_string();
  sums["total"] = total.to_string();
  return Json{{"type", kind},
              {"fiscal_year", year},
              {"date", today.to_string()},
              {"items", std::move(items)},
              {"totals", std::move(sums)}};
}

}  // namespace morvinta::reports
